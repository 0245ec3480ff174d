// The end of a run: what it closes and deletes, in which order, and the status it ends with.
#include "base/run_end.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/file_errors.h"
#include "dosfile/buffered_file.h"
#include "dosfile/dos_services.h"
#include "dosfile/file_names.h"
#include "host/console.h"
#include "host/files.h"
#include "host/run_terminal.h"
#include "host/signals.h"
#include "screen/screen.h"

namespace tavrin {

namespace {

// The status the next EndRun ends with: what the process answers.
ExitStatus RunExitStatus = ExitStatus::Success;
// The first file error was reported: the run log's own failures stay silent.
bool ErrorBeingReported = false;

// Function-local lists: parts may join from their own set-up, whatever the
// order in which the program's pieces were initialised.
std::vector<void (*)()>& EndOfRunSteps() {
  static std::vector<void (*)()> steps;
  return steps;
}

// The run log's own close, when its owner set one.
void (*runLogClose)() = nullptr;

std::vector<String255>& OwnedFiles() {
  static std::vector<String255> files;
  return files;
}

}  // namespace

void OwnRunFile(const String255& name) {
  std::vector<String255>& files = OwnedFiles();
  if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
}

void DisownRunFile(const String255& name) {
  std::vector<String255>& files = OwnedFiles();
  files.erase(std::remove(files.begin(), files.end(), name), files.end());
}

bool OwnsRunFile(const String255& name) {
  const std::vector<String255>& files = OwnedFiles();
  return std::find(files.begin(), files.end(), name) != files.end();
}

namespace {

// A named work file that stays after its run is the run's own clutter beside
// the user's files: the user must learn it is there and the caller that the
// run did not end clean. The console only (with its copy to standard error):
// the run log is closed by now.
void ReportFailedDelete(const String255& name) {
  const std::string reason = HostReasonLine();
  const String255 message = DosErrorMessage(name, AccessKind::Write);
  {
    host::ConsoleErrorCopy copy;
    WriteText(message.view());
    WriteText("\a\r\n");
    if (!reason.empty()) {
      WriteText(reason);
      WriteText("\r\n");
    }
  }
  if (RunExitStatus == ExitStatus::Success) RunExitStatus = ExitStatus::Failure;
}

// The host deletes a work file by what this run created under the name. A
// claimed side file the run never wrote is not there to delete: no failure.
void DeleteOwnedFiles(bool report) {
  std::vector<String255>& owned = OwnedFiles();
  for (const String255& name : owned) {
    DeleteFile(name.view(), kArchiveMask);
    const bool missing = LastDosError == host::kFileNotFound || LastDosError == host::kPathNotFound;
    if (report && LastDosError != 0 && !missing) ReportFailedDelete(name);
  }
  owned.clear();
  LastDosError = 0;
}

}  // namespace

void DiscardRunFiles() {
  DeleteOwnedFiles(false);
}

void EndRun() {
  // A break that arrives while the end is under way is not acted on here: the
  // end is already the one it would take, and the process then dies by it.
  host::WriteBreakHook(nullptr);
  host::HoldBreakSignals();
  SetCursorVisible(true);
  host::ReleaseTerminalForRun();
  CloseFile(ReadChannel);
  CloseFile(WriteChannel);
  if (runLogClose != nullptr) {
    // Silent: the end of a run reports nothing new of its log.
    const bool reporting = ErrorBeingReported;
    ErrorBeingReported = true;
    runLogClose();
    ErrorBeingReported = reporting;
  }
  CloseFile(LogFile);
  DeleteOwnedFiles(true);
  const std::vector<void (*)()>& steps = EndOfRunSteps();
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
  // After a signal the process ends by it with the others still held.
  if (host::RecordedSignal() == 0) host::ReleaseBreakSignals();
  throw RunEnded{static_cast<int>(RunExitStatus), host::RecordedSignal()};
}

void EndRun(ExitStatus status) {
  RunExitStatus = status;
  EndRun();
}

void FailRun() {
  RunExitStatus = ExitStatus::Failure;
}

bool RunFailing() {
  return RunExitStatus != ExitStatus::Success;
}

bool FileErrorReported() {
  return ErrorBeingReported;
}

void MarkFileErrorReported() {
  ErrorBeingReported = true;
}

void JoinEndOfRun(void (*step)()) {
  std::vector<void (*)()>& steps = EndOfRunSteps();
  if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
}

void SetRunLogClose(void (*close)()) {
  runLogClose = close;
}

void DirectExit(ExitStatus status) {
  RunExitStatus = status;
  throw RunEnded{static_cast<int>(status), host::RecordedSignal()};
}

int ProcessExitCode(const RunEnded& end) {
  // Last of all, so that a lost screen text changes nothing else of the run:
  // its files are made and its log written, but a caller that kept its
  // output must learn that the output is not whole.
  const bool outputWhole = host::ConsoleCloseOutput();
  if (!outputWhole) host::ConsoleReportWriteError("tavrin: write error on standard output\n");
  host::ReraiseRecordedSignal();
  return outputWhole || end.status != 0 ? end.status : static_cast<int>(ExitStatus::Failure);
}

void ResetRunEnd() {
  RunExitStatus = ExitStatus::Success;
  ErrorBeingReported = false;
  OwnedFiles().clear();
  runLogClose = nullptr;
}

}  // namespace tavrin
