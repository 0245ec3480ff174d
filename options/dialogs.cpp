// The console dialogs: the configuration file created by questions, and the "-?" start line.
#include "options/dialogs.h"

#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "base/messages.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "options/option_set.h"
#include "screen/keyboard.h"
#include "textnum/number_text.h"
#include "textnum/real6.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

// The version the written file declares: 1.1, shown as "1.10".
constexpr Real6 kConfigVersion = Real6::FromBytes(0x81, 0xCD, 0xCC, 0xCC, 0xCC, 0x0C);

// A dialog the user declined, by answering no or because no answer can come
// any more: the run ends with nothing written.
[[noreturn]] void DeclineConfiguration(bool clearLine = true) {
  if (clearLine) ClearStatusLine();
  PrintMessage("Use option -C to ignore configure.\r\n$");
  EndRun(ExitStatus::Failure);
}

// Waits for one of two keys; other keys are ignored. False when the keyboard has ended.
bool WaitForEither(std::uint8_t first, std::uint8_t second) {
  for (;;) {
    if (!WaitKey()) return false;
    if (LastScanCode == first || LastScanCode == second) return true;
  }
}

// One answer line; the end of input declines the dialog.
String255 ReadAnswer(std::uint8_t maximum) {
  String255 answer;
  if (!ReadKeyboardLine(maximum, answer)) DeclineConfiguration();
  return answer;
}

// A wrong answer: the typed line is blanked, the bell rings, the question comes again.
void RejectAnswer() {
  ClearStatusLine();
  PrintMessage(kBell);
  PrintMessage(kCarriageReturn);
}

// The fixed options, asked for until the whole line is accepted. A line is
// tried on a copy of the live record, so that the words before a rejected
// one (or a rejected negative scale) never reach the run.
String255 AskFixedOptions(OptionSet& options) {
  for (;;) {
    PrintMessage(kCarriageReturn);
    PrintMessage(kLineFeed);
    PrintMessage("Enter fixed options> $");
    String255 answer = ReadAnswer(254);
    UpperCase(answer);
    String255 line = "OPTIONS " + answer;
    OptionSet tried = options;
    if (ParseOptions(line, tried, false)) {
      options = tried;
      return line;
    }
    RejectAnswer();
  }
}

void AskComment(ConfigValueSet& values) {
  PrintMessage(kLineFeed);
  PrintMessage("Enter comment> $");
  String255 answer = ReadAnswer(61);
  values.comment = answer;
  TrimLeadingBlanks(values.comment);
}

// A number asked for until it reads or the answer is empty, which keeps the
// value it had. The answer is read into a copy: a failed reading leaves zero
// behind, and the value must keep its own for the next try.
template <typename T>
void AskNumber(std::string_view question, T& value) {
  for (;;) {
    PrintMessage(kLineFeed);
    PrintMessage(question);
    String255 answer = ReadAnswer(10);
    TrimLeadingBlanks(answer);
    if (answer.empty()) return;
    T read{};
    if (ParseNumber(answer, read) == 0) {
      value = read;
      return;
    }
    RejectAnswer();
  }
}

void AskMetallization(ConfigValueSet& values) {
  AskNumber("Enter correction for metallization (default - 0.1 mm)> $", values.metallization);
}

void AskExtension(ConfigValueSet& values) {
  PrintMessage(kLineFeed);
  PrintMessage("Enter extended file (default - .GBR)> $");
  String255 answer = ReadAnswer(5);
  TrimLeadingBlanks(answer);
  UpperCase(answer);
  if (answer.empty()) return;
  if (answer[0] != '.') {
    answer.truncate(3);
    answer.insert(0, ".");
  }
  values.defaultExtension = answer;  // cut to 4 characters
}

void AskLogSize(ConfigValueSet& values) {
  AskNumber("Enter log size (default - 15000 bytes)> $", values.logSizeLimit);
}

// Local: the name as given, relative to the current directory. Global: beside the program.
String255 AskPlace(const String255& configFile, const String255& programPath) {
  PrintMessage(kLineFeed);
  PrintMessage("Local or Global configure? (L/G)\b\b\b$");
  if (!WaitForEither(kScanL, kScanG)) DeclineConfiguration();
  String255 path = LastScanCode == kScanL ? configFile : CompleteName(configFile, programPath);
  ClearStatusLine();
  return path;
}

// The file being written; a file that did not reach its end is deleted
// again, on a file error and on any other way out, so that a cut options
// line never steers a later run.
class ConfigFileWriter {
 public:
  ConfigFileWriter(const String255& path, std::uint8_t lineEnd) : path_(path), lineEnd_(lineEnd) {}
  ConfigFileWriter(const ConfigFileWriter&) = delete;
  ConfigFileWriter& operator=(const ConfigFileWriter&) = delete;
  ~ConfigFileWriter() {
    if (!created_ || complete_) return;
    // Only reached while another end of the run (Ctrl-Break) unwinds: that
    // end goes on, whatever the deletion meets.
    try {
      RemovePartialFile();
    } catch (...) {
    }
  }

  void Create() {
    // Only a file this dialog brought into being is ever deleted again.
    GetAttributes(path_);
    bool existed = LastDosError == 0;
    LastDosError = 0;
    OpenOnBuffer(ReadChannel, ReadChannelBlock, kWriteMode, path_);
    created_ = ReadChannel.open != 0 && !existed;
    Check();
  }

  void Line(std::string_view text) {
    // The configuration file keeps the line ends of what was read before;
    // before any line was read, or after one that ended at the end of its
    // file, that is CR LF.
    std::uint8_t lineEnd = lineEnd_ == kNoLineEnd ? kLineEndCrLf : lineEnd_;
    WriteLine(ReadChannel, text, lineEnd);
    Check();
  }

  void Close() {
    CloseFile(ReadChannel);
    Check();
    complete_ = true;
  }

 private:
  void Check() {
    std::uint8_t code = LastDosError;
    if (code != 0 && code != 18 && created_) {
      RemovePartialFile();
      LastDosError = code;
    }
    CheckDosError(path_, AccessKind::Write);
  }

  void RemovePartialFile() {
    std::uint8_t code = LastDosError;
    CloseFile(ReadChannel);
    DeleteFile(path_, kArchiveMask);
    created_ = false;
    LastDosError = code;
  }

  String255 path_;
  std::uint8_t lineEnd_;
  bool created_ = false;
  bool complete_ = false;
};

void WriteConfigFile(const String255& path, const String255& optionsLine,
                     const RunSettings& settings) {
  const ConfigValueSet& values = settings.config;
  ConfigFileWriter file(path, settings.lineEnd);
  file.Create();
  // Numbers without padding; the format is put back when the file is written.
  ScopedNumberFormat format(0, 2);
  file.Line("CONFIGURE TAVRIN " + NumberText(kConfigVersion, 4));
  file.Line(optionsLine);
  NumberFormat.decimals = 3;
  file.Line("METALLIZATION " + NumberText(values.metallization));
  file.Line("EXTENDED FILE " + values.defaultExtension);
  file.Line("LOG SIZE " + NumberText(values.logSizeLimit));
  file.Line("COMMENT " + values.comment);
  file.Close();
}

}  // namespace

String255 ConfigDialog(const String255& configFile, RunSettings& settings) {
  PrintMessage("File $");
  PrintText(SplitName(configFile, kDrivePart | kBasePart | kExtensionPart));
  PrintMessage(" not found. Create? (Y/N)\b\b\b$");
  if (!WaitForEither(kScanY, kScanN)) DeclineConfiguration();
  ClearStatusLine();
  if (LastScanCode == kScanN) DeclineConfiguration(false);

  ShowOptionList();
  String255 optionsLine = AskFixedOptions(settings.options);
  AskComment(settings.config);
  AskMetallization(settings.config);
  AskExtension(settings.config);
  AskLogSize(settings.config);
  String255 path = AskPlace(configFile, settings.programPath);
  WriteConfigFile(path, optionsLine, settings);
  return path;
}

String255 StartDialog() {
  PrintMessage("File name & Options> $");
  String255 line;
  if (!ReadKeyboardLine(255, line)) {
    // No answer can come: the run ends declined, on a line of its own.
    NewLine();
    EndRun(ExitStatus::Failure);
  }
  UpperCase(line);
  return line;
}

}  // namespace tavrin
