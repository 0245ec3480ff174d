// The run log: rotation to the "$" backup, creation with banner and title, day headers.
#include "report/run_log.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/messages.h"
#include "base/run_end.h"
#include "dosfile/buffered_file.h"
#include "dosfile/dos_services.h"
#include "dosfile/file_names.h"
#include "host/files.h"
#include "options/option_set.h"
#include "textnum/number_text.h"
#include "textnum/short_string.h"

namespace tavrin {

namespace {

// The title under the banner of a new log: three tabs, seven blanks, the
// words and CR LF, 20 bytes.
constexpr std::string_view kLogTitle = "\t\t\t       LOG FILE\r\n";
constexpr std::string_view kBlockPair = "  \xDB\xDB";  // full blocks, code 219
constexpr std::string_view kUpperPair = "  \xDF\xDF";  // upper half blocks, code 223
constexpr int kHeaderIndent = 31;
// Attempts at opening a log that another run may be creating at this moment.
constexpr int kOpenAttempts = 3;
// How long a run waits for the log's lock while other runs add their texts;
// a log not had by then is lost, as a log that cannot be written is.
constexpr int kLockWaitMilliseconds = 10'000;

// The open log's own record beside LogFile, process-wide as the console's
// copy into it is: its name and limit from the settings, the line end of its
// own lines, and the date it was opened on (its day headers carry it, and the
// question whether the log is from today is asked against it). OpenRunLog
// sets it whole.
struct RunLogRecord {
  String255 name;
  std::int32_t sizeLimit = 0;
  std::uint8_t lineEnd = kLineEndCrLf;
  CalendarDate today;
  bool textPending = false;  // opened, its text not yet handed to the log
};
RunLogRecord runLog;

const String255& LogName() {
  return runLog.name;
}

void CheckLog(AccessKind kind) {
  CheckDosError(LogName(), kind);
}

// The line end of the log's own lines: that of the last line read from the
// aperture or configuration file, but CR LF when that line had none, so the
// day header and the run's empty line never run into the next text.
std::uint8_t LogLineEnd() {
  return runLog.lineEnd == kNoLineEnd ? kLineEndCrLf : runLog.lineEnd;
}

ShortString<2> TwoDigits(std::uint8_t value) {
  ScopedNumberFormat plain(0, NumberFormat.decimals);
  String255 digits = NumberText(value);
  if (digits.size() == 1) digits.insert(0, "0");
  return digits;
}

// A log grown beyond the limit is set aside under its "$" name, replacing an
// older backup in one rename, so there is no moment without a backup. The
// outcome is ignored: a log that cannot be set aside is appended to.
void RotateOversizedLog() {
  FileInfo info;
  // Whatever its attributes: a hidden log (".RUNLOG" on this host) is found too.
  FindFile(LogName(), kAnyFileMask, info);
  if (LastDosError != 0) return;
  // Compared in 64 bits, so that a log beyond 2 GB still counts as too big.
  if (static_cast<std::int64_t>(info.size) <= runLog.sizeLimit) return;
  ReplaceFile(LogName(), NameVariant(LogName(), '$'), kArchiveMask);
}

void PrepareLogRecord(std::uint8_t mode) {
  InitFile(LogFile, mode);
  LogFile.buffer = &LogBuffer;
  LogBuffer.position = 0;
  LogBuffer.length = 0;
  AssignName(LogFile, LogName().view());
}

// Opens the log for update; a missing log is created first. The creation
// never truncates: when another run has just created the log, this one
// opens that file and appends to it.
void OpenOrCreateLog() {
  for (int attempt = 1;; ++attempt) {
    PrepareLogRecord(kUpdateMode);
    // Appending: two runs that share the log never write over each other.
    OpenFileAppending(LogFile);
    if (LastDosError != 2 || attempt == kOpenAttempts) return;
    PrepareLogRecord(kWriteMode);
    OpenNewFile(LogFile);
    std::uint8_t created = LastDosError;
    CloseFile(LogFile);
    // Taken by now (80) means another run created it: open that one.
    LastDosError = created == 80 ? 0 : created;
    CheckLog(AccessKind::Write);
  }
}

// The exclusive lock of the runs that add to logs in the log's directory
// (the rotation renames within it), held for one scope; waited for at most
// kLockWaitMilliseconds, then the log is lost. Where the system gives no
// lock at all, the log is used without one.
class LogLock {
 public:
  explicit LogLock(const String255& name)
      : lock_(host::DosLockDirectoryOf(name.view(), kLockWaitMilliseconds)) {
    if (lock_ != host::kLockTimedOut) return;
    LastDosError = host::LastHostFailure().code;
    CheckLog(AccessKind::Write);
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
  ~LogLock() { host::DosUnlockDirectory(lock_); }
  bool Had() const { return lock_ != host::kLockTimedOut; }

 private:
  int lock_;
};

void WriteLogBlock(std::string_view bytes) {
  WriteBlock(LogFile, static_cast<std::uint16_t>(bytes.size()), bytes.data());
  CheckLog(AccessKind::Write);
}

}  // namespace

void OpenRunLog(const RunSettings& settings) {
  runLog = RunLogRecord{};
  runLog.name = settings.options.logFile;
  runLog.sizeLimit = settings.config.logSizeLimit;
  runLog.lineEnd = settings.lineEnd;
  CurrentDate(runLog.today);
  {
    // Opened now, so that a log that cannot be had is reported before the
    // conversion; the run's text gathers in the log's block until the close.
    const LogLock lock(LogName());
    if (lock.Had()) {
      RotateOversizedLog();
      OpenOrCreateLog();
      CheckLog(AccessKind::Write);
    }
  }
  runLog.textPending = LogFile.open != 0;
  SetRunLogClose(&CloseRunLog);
  LogOpen = true;
  LogMirror = true;
  WriteLine(LogFile, "", LogLineEnd());
  CheckLog(AccessKind::Write);
}

void CloseRunLog() {
  if (!runLog.textPending) {
    CloseFile(LogFile);
    return;
  }
  runLog.textPending = false;
  // The run's text is taken out of the block: the file opened at the start
  // may have been set aside by another run since, so the text goes to the
  // log found under the lock, behind the header a new log or a new day
  // needs. Under the lock no other run rotates the log or adds to it, so the
  // text lands once, in one piece.
  FileBuffer& block = *LogFile.buffer;
  std::string text;
  if (block.state == kBlockDirty && block.owner == LogFile.handle) {
    text.assign(reinterpret_cast<const char*>(block.data), block.position);
  }
  block.position = 0;
  block.length = 0;
  block.state = kBlockClean;
  CloseFile(LogFile);
  const LogLock lock(LogName());
  if (!lock.Had()) return;
  RotateOversizedLog();
  OpenOrCreateLog();
  CheckLog(AccessKind::Write);
  SeekToEnd(LogFile);
  CheckLog(AccessKind::Write);
  if (PhysicalPosition(LogFile) == 0) {
    std::string_view banner = BannerMessage();
    banner = banner.substr(0, banner.find('$'));
    WriteLogBlock(banner);
    WriteLogBlock(kLogTitle);
    WriteDayHeader();
  } else if (!LogIsFromToday()) {
    WriteDayHeader();
  }
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view piece = rest.substr(0, LogFile.buffer->capacity);
    WriteLogBlock(piece);
    rest.remove_prefix(piece.size());
  }
  // What is pending is written while the log is still open, so that the
  // message about a failure is copied to (or dropped by) the open log and
  // never sent towards a closed handle; the close then reports nothing new.
  SeekToEnd(LogFile);
  CheckLog(AccessKind::Write);
  CloseFile(LogFile);
  CheckLog(AccessKind::Write);
}

void WriteDayHeader() {
  String255 rule = "\r\n";
  for (int i = 0; i < 7; ++i) rule += kBlockPair;
  for (int i = 0; i < 3; ++i) rule += kUpperPair;
  for (int i = 0; i < 7; ++i) rule += kBlockPair;
  WriteLine(LogFile, rule.view(), LogLineEnd());
  CheckLog(AccessKind::Write);

  String255 date;
  for (int i = 0; i < kHeaderIndent; ++i) date += ' ';
  date += TwoDigits(runLog.today.day);
  date += '.';
  date += TwoDigits(runLog.today.month);
  date += '.';
  date += TwoDigits(runLog.today.year);
  WriteLine(LogFile, date.view(), LogLineEnd());
  CheckLog(AccessKind::Write);
}

bool LogIsFromToday() {
  FileInfo info;
  FindFile(LogName(), kAnyFileMask, info);
  CheckLog(AccessKind::Read);
  return info.day == runLog.today.day && info.month == runLog.today.month &&
         1900 + info.year == runLog.today.century * 100 + runLog.today.year;
}

void RoundedTimeOfDay(TimeOfDay& time) {
  RoundToSecond(time, CurrentTime(time));
}

void RoundToSecond(TimeOfDay& time, std::uint8_t hundredths) {
  if (hundredths < 50) return;
  if (++time.second < 60) return;
  time.second = 0;
  if (++time.minute < 60) return;
  time.minute = 0;
  if (++time.hour < 24) return;
  time.hour = 0;
}

}  // namespace tavrin
