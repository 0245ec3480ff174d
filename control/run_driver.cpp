// The fixed order of a run: every step of start-up, settings and conversion, and the driver's
// texts.
#include "control/run_driver.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "base/progress.h"
#include "base/run_names.h"
#include "convert/aperture_file.h"
#include "convert/conversion.h"
#include "convert/drill_rack.h"
#include "convert/extended_gerber.h"
#include "convert/lookalike.h"
#include "convert/work_files.h"
#include "dosfile/buffered_file.h"
#include "dosfile/dos_services.h"
#include "dosfile/file_names.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/file_identity.h"
#include "host/files.h"
#include "host/run_terminal.h"
#include "host/signals.h"
#include "options/config_file.h"
#include "options/dialogs.h"
#include "options/manual.h"
#include "options/manual_text.h"
#include "options/option_set.h"
#include "options/path_words.h"
#include "options/shell_words.h"
#include "outputs/drill_map.h"
#include "outputs/excellon_copy.h"
#include "outputs/side_files.h"
#include "report/run_log.h"
#include "report/screen_clock.h"
#include "report/summary.h"
#include "screen/screen.h"
#include "textnum/words.h"

namespace tavrin {

std::uint32_t ReadChannelCapacity = 0;
std::uint32_t WriteChannelCapacity = 0;
std::uint32_t LogBufferCapacity = 0;

namespace {

constexpr std::string_view kOldDos = "Version DOS 3.0 or above expected!\a\r\n$";
constexpr std::string_view kBadConfigure = "Bad configure file $";
constexpr std::string_view kBadApertures = "Bad apertures file $";
constexpr std::string_view kBadRack = "Bad rack file $";
constexpr std::string_view kBellLfCr = "\a\n\r$";
constexpr std::string_view kIsCreated = " is created$";
constexpr std::string_view kTwoBells = "\a\a$";
constexpr std::string_view kWithin = " within $";
constexpr std::string_view kNoConfigFile = "No TAVRIN.CFG: built-in defaults used (-C).\r\n$";
constexpr std::string_view kTooLong = "Command line longer than 255 characters.\r\n$";
constexpr std::string_view kNoDirectory = "No directory $";
constexpr std::string_view kNoDirectoryEnd = "/ here.\r\n$";
constexpr std::string_view kNeedsApertures =
    "An RS-274-D board needs its aperture file: name it with -A (an extended Gerber or "
    "Excellon file needs none).\r\n$";
constexpr std::string_view kVersion = "TAVRIN 1.10 (Linux)\r\n$";
constexpr std::string_view kBuild = "Build $";
constexpr std::string_view kBuildVersion = TAVRIN_BUILD_VERSION;
constexpr std::string_view kIsDeviceName = " is a device name: rename the file.\r\n$";
constexpr std::string_view kNameTheDrillFile = "Use option -W to name the drill file.\r\n$";
constexpr std::string_view kDamaged =
    "TAVRIN: the program file is damaged (built-in texts changed). Install it again.\a\r\n$";

// The texts the integrity check covers, besides the banner and the manual.
constexpr std::string_view kCheckedTexts[] = {
    kOldDos,       kBadConfigure, kBadApertures, kBellLfCr,       kIsCreated,
    kTwoBells,     kWithin,       kUsageTitle,   kUsageCall,      kUsageArguments,
    kNoConfigFile, kTooLong,      kNoDirectory,  kNoDirectoryEnd, kNeedsApertures,
    kVersion,      kBuild,        kIsDeviceName, kBadRack,        kNameTheDrillFile,
};

// FNV-1a over the bytes and the lengths of the texts. At compile time it
// gives the value the texts had when the program was built; at run time it
// is computed again from the program's memory, read through a volatile view
// so that the compiler cannot fold it into the same constant.
constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

constexpr std::uint32_t MixByte(std::uint32_t hash, std::uint8_t byte) {
  return (hash ^ byte) * kFnvPrime;
}

constexpr std::uint32_t MixLength(std::uint32_t hash, std::size_t length) {
  for (int shift = 0; shift < 32; shift += 8) {
    hash = MixByte(hash, static_cast<std::uint8_t>(length >> shift));
  }
  return hash;
}

constexpr std::uint32_t BuildTimeChecksum() {
  std::uint32_t hash = MixLength(kFnvOffset, kBanner.size());
  for (char c : kBanner) hash = MixByte(hash, static_cast<std::uint8_t>(c));
  for (std::string_view text : kCheckedTexts) {
    hash = MixLength(hash, text.size());
    for (char c : text) hash = MixByte(hash, static_cast<std::uint8_t>(c));
  }
  for (std::string_view text : kOptionListLines) {
    hash = MixLength(hash, text.size());
    for (char c : text) hash = MixByte(hash, static_cast<std::uint8_t>(c));
  }
  return hash;
}

constexpr std::uint32_t kBuiltChecksum = BuildTimeChecksum();

std::uint32_t MixText(std::uint32_t hash, std::string_view text) {
  hash = MixLength(hash, text.size());
  const volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    hash = MixByte(hash, static_cast<std::uint8_t>(bytes[i]));
  }
  return hash;
}

std::uint32_t RunTimeChecksum() {
  std::uint32_t hash = kFnvOffset;
  // The banner as the program shows it: its one copy is the messages' own.
  hash = MixText(hash, BannerMessage());
  for (std::string_view text : kCheckedTexts) hash = MixText(hash, text);
  for (std::string_view text : kOptionListLines) hash = MixText(hash, text);
  return hash;
}

// The manual is kept with its length; the text must still have it, and every
// one of its lines ends with CR LF.
bool ManualIntact() {
  const std::string_view manual = ManualText();
  if (manual.size() != ManualLength) return false;
  return manual.size() >= 2 && manual.substr(manual.size() - 2) == "\r\n";
}

constexpr std::string_view kBadOption = "Bad option: $";

// The usage screen and the manual offer, then the end of the run. A rejected
// line first names its first rejected word, so that a long line need not be
// searched for it, and then what to do about it (a "$"-terminated message),
// when there is something to say.
[[noreturn]] void EndWithUsage(const String255& programPath, ExitStatus status,
                               const String255& rejectedWord = String255(),
                               std::string_view reason = std::string_view(),
                               const String255& reasonText = String255()) {
  {
    host::ConsoleErrorCopy copy;
    if (!rejectedWord.empty()) {
      PrintMessage(kBadOption);
      PrintText(rejectedWord);
      PrintMessage("\r\n$");
    }
    if (!reason.empty()) {
      PrintMessage(reason);
      if (!reasonText.empty()) {
        PrintText(reasonText);
        PrintMessage(kNoDirectoryEnd);
      }
    }
  }
  ShowUsage(programPath);
  OfferManual(programPath);
  DirectExit(status);
}

// A configuration, aperture or rack file that did not read ends the run at once,
// naming the file and what was wrong with it; an empty error goes on.
void EndIfFileRejected(std::string_view kind, const String255& error) {
  if (error.empty()) return;
  host::ConsoleErrorCopy copy;
  PrintMessage(kind);
  PrintText(error);
  PrintMessage(kBellLfCr);
  DirectExit(ExitStatus::Failure);
}

// A name that reaches a device on DOS (AUX, COM1, PRN...) is no file of the
// run: reading a board from a serial port would wait for ever, a printer
// that is not there would say "not found" of a file that is. Such a name is
// refused before anything is opened, with what a missing file of that name
// gives, and why. name is as the run would open a file of that name.
void RefuseDeviceName(const String255& name) {
  const String255 device = ReservedDeviceOf(name.view());
  if (device.empty()) return;
  LastDosError = host::kFileNotFound;
  const String255 missing = DosErrorMessage(name, AccessKind::Read);
  host::ConsoleErrorCopy copy;
  PrintText(missing);
  PrintMessage("\a\r\n$");
  PrintText(device);
  PrintMessage(kIsDeviceName);
  DirectExit(ExitStatus::Failure);
}

String255 InputNameOf(const String255& line) {
  String255 word = ExtractWord(line, 1);
  if (!word.empty() && word[0] == '-') word.clear();
  return word;
}

// A rejected word of the command line. When it is a piece of an argument
// whose directory is not there, that whole argument is named, and the
// missing directory after it: "nosub/board" was meant as a path.
[[noreturn]] void RejectCommandLine(const ProgramStart& start, const String255& rejectedWord) {
  const String255 word = WithShellNames(rejectedWord, start.names);
  for (const MissingDirectory& missing : start.missingDirectories) {
    const std::string_view argument = missing.argument.view();
    std::size_t piece = argument.find('/');
    while (piece != std::string_view::npos) {
      const std::size_t next = argument.find('/', piece + 1);
      if (argument.substr(piece + 1, next - piece - 1) == word.view()) {
        EndWithUsage(start.programPath, ExitStatus::Rejected, missing.argument, kNoDirectory,
                     missing.directory);
      }
      piece = next;
    }
  }
  EndWithUsage(start.programPath, ExitStatus::Rejected, word);
}

// Whether the command line names a configuration file ("-Cname", or "-C"
// for none) rather than leaving TAVRIN.CFG to be looked for.
bool NamesConfigFile(const String255& line) {
  const std::size_t words = WordCount(line);
  for (std::size_t n = 1; n <= words; ++n) {
    const String255 word = ExtractWord(line, n);
    std::string_view option = word.view();
    if (n == 1 && (option.empty() || option.front() != '-')) continue;
    if (!option.empty() && option.front() == '-') option.remove_prefix(1);
    if (!option.empty() && option.front() == 'C') return true;
  }
  return false;
}

// Whether an argument asks for the usage screen or the version instead of
// a run; the first such argument counts.
enum class InfoRequest : std::uint8_t { None, Help, Version };
InfoRequest InfoRequestOf(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    std::string word = argument;
    UpperCase(word.data(), word.size());
    if (word == "--HELP" || word == "-H") return InfoRequest::Help;
    if (word == "--VERSION") return InfoRequest::Version;
  }
  return InfoRequest::None;
}

// An RS-274-D board without an aperture file named: the file looked for is
// ".GAP" alone, and a missing one is explained.
void RequireApertureFile(const String255& apertureFile, const String255& lookalike) {
  GetAttributes(apertureFile);
  if (LastDosError != 2 && LastDosError != 3) {
    LastDosError = 0;
    return;
  }
  CheckDosError(apertureFile, AccessKind::Read, kNeedsApertures, lookalike);
}

// The run log is appended to and, grown too big, set aside under another
// name: on a file that the run reads or writes it would spoil that file for
// this run and the next. Such a log is refused before anything is written,
// naming the file it would overwrite; names count by the file they lead to.
void RefuseLogOnRunFiles(const RunPlan& run) {
  const OptionSet& options = run.settings.options;
  const String255& input = run.board.names.input;
  const String255 log = options.logFile;
  if (log.empty()) return;
  auto refuse = [&log](const String255& name) {
    if (name.empty() || !host::DosSameFile(log.view(), name.view())) return;
    LastDosError = host::kAccessDenied;
    CheckDosError(name, AccessKind::Write);
  };
  refuse(input);
  refuse(options.apertureFile);
  refuse(options.rackFile);
  for (const String255& shapeFile : run.board.apertures.shapeFiles) refuse(shapeFile);
  refuse(options.configFile);
  refuse(run.board.names.drill);
  // The side files replace whatever stands at their names, a log there too.
  if (options.drillMap) refuse(SideFileNameOf(run.board.names.drill, ".SVG"));
  if (options.excellonCopy) refuse(SideFileNameOf(run.board.names.drill, ".XNC"));
}

// The drill file, and the drill map and the Excellon copy when asked for,
// replace whatever stands at their names: an input of such a name would be
// replaced by its own conversion, and a drill file named with -W must not
// take the name of a file the run reads or of its log. Refused before
// anything is written, naming that file; -W gives the drill file a name of
// its own. Without -W only the input's own name is compared, as ever.
void RefuseOutputsOnRunFiles(const RunPlan& run) {
  const OptionSet& options = run.settings.options;
  const RunNames& names = run.board.names;
  const bool named = !names.drillNamed.empty();
  std::vector<String255> outputs{names.drill};
  if (options.drillMap) outputs.push_back(SideFileNameOf(names.drill, ".SVG"));
  if (options.excellonCopy) outputs.push_back(SideFileNameOf(names.drill, ".XNC"));
  auto refuse = [&outputs, named](const String255& name) {
    if (name.empty()) return;
    for (const String255& output : outputs) {
      if (output == name || (named && host::DosSameFile(output.view(), name.view()))) {
        LastDosError = host::kAccessDenied;
        CheckDosError(name, AccessKind::Write, kNameTheDrillFile);
      }
    }
  };
  refuse(names.input);
  if (!named) return;
  refuse(options.apertureFile);
  refuse(options.rackFile);
  for (const String255& shapeFile : run.board.apertures.shapeFiles) refuse(shapeFile);
  refuse(options.configFile);
  refuse(options.logFile);
}

// Takes one work buffer of the given size and pairs it with its channel.
void TakeBuffer(FileBuffer& buffer, BufferedFile& file, std::uint32_t size,
                std::uint32_t& capacity) {
  buffer.data = AllocateMemory(size);
  CheckMemory(false);
  buffer.capacity = static_cast<std::uint16_t>(size);
  buffer.position = 0;
  buffer.length = 0;
  file.buffer = &buffer;
  capacity = size;
}

}  // namespace

bool BuiltInTextsIntact() {
  return RunTimeChecksum() == kBuiltChecksum && ManualIntact();
}

void ReportDamagedProgram() {
  host::ConsoleErrorCopy copy;
  PrintMessage(kDamaged);
}

ProgramStart StartUp() {
  ProgramStart start;
  const std::uint32_t secondaryRequest = LargestFreeBlock();

  host::InstallBreakRecording();
  InstallCtrlBreakHandler();

  if (SystemVersion().major < 3) {
    PrintMessage(kOldDos);
    DirectExit(ExitStatus::Failure);
  }

  const std::vector<std::string> arguments = CommandArguments();
  const InfoRequest request = InfoRequestOf(arguments);
  if (request == InfoRequest::Version) {
    PrintMessage(kVersion);
    PrintMessage(kBuild);
    PrintText(String255(kBuildVersion));
    PrintMessage("\r\n$");
    DirectExit(ExitStatus::Success);
  }
  start.helpAsked = request == InfoRequest::Help;

  PrintMessage(BannerMessage());

  if (LargestFreeBlock() < kMaxBufferCapacity) CheckMemory(true);
  TakeBuffer(ReadChannelBlock, ReadChannel, kMaxBufferCapacity, ReadChannelCapacity);

  if (secondaryRequest < kMinBufferCapacity) CheckMemory(true);
  TakeBuffer(WriteChannelBlock, WriteChannel,
             std::min<std::uint32_t>(secondaryRequest, kMaxBufferCapacity), WriteChannelCapacity);

  const std::uint32_t logRequest = LargestFreeBlock();
  if (logRequest < kMinBufferCapacity) CheckMemory(true);
  TakeBuffer(LogBuffer, LogFile, std::min<std::uint32_t>(logRequest, kMaxBufferCapacity),
             LogBufferCapacity);

  ShellCommandLine shell = CommandLineOfArguments(arguments);
  start.commandLine = shell.line;
  start.commandLineTooLong = shell.tooLong;
  start.names = std::move(shell.names);
  start.missingDirectories = std::move(shell.missingDirectories);

  start.programPath = ReadProgramPath();
  UpperCase(start.programPath);

  // TMP, then TEMP, then TMPDIR as Linux programs look for it. A host path
  // such as /tmp/x is written with backslashes, so that the work file's name
  // compares equal to the same name given for the input.
  String255& temp = start.tempDirectory;
  temp = EnvironmentValue("TMP");
  if (temp.empty()) temp = EnvironmentValue("TEMP");
  if (temp.empty()) temp = EnvironmentValue("TMPDIR");
  std::replace(temp.begin(), temp.end(), '/', '\\');
  if (!temp.empty() && temp.back() != '\\') temp += '\\';
  UpperCase(temp);

  SetWordDelimiters(kRunDelimiters);
  return start;
}

RunPlan GatherRunSettings(const ProgramStart& start) {
  RunPlan run;
  RunSettings& settings = run.settings;
  settings.programPath = start.programPath;
  const String255& programPath = settings.programPath;
  RunNames& names = run.board.names;
  const String255& commandLine = start.commandLine;
  names.input = WithShellNames(InputNameOf(commandLine), start.names);

  // Asked for as a Linux program is: the usage screen on standard output.
  if (start.helpAsked) {
    ShowUsage(programPath);
    DirectExit(ExitStatus::Success);
  }
  if (WordCount(commandLine) == 0) EndWithUsage(programPath, ExitStatus::Success);
  // A longer command line would be cut at 255 characters and read as
  // something else than what was typed.
  if (start.commandLineTooLong)
    EndWithUsage(programPath, ExitStatus::Rejected, String255(), kTooLong);
  // The command line alone, before the configuration file.
  OptionSet commandLineOptions;
  String255 rejectedWord;
  if (!ParseOptions(commandLine, commandLineOptions, true, &rejectedWord,
                    &settings.manualRequested)) {
    RejectCommandLine(start, rejectedWord);
  }
  // A line that reads as options may still hold a path through a directory
  // that is not there, which DOS's reading turned into an option naming a
  // file that is not there either.
  for (const MissingDirectory& missing : start.missingDirectories) {
    if (missing.misread) {
      EndWithUsage(programPath, ExitStatus::Rejected, missing.argument, kNoDirectory,
                   missing.directory);
    }
  }
  PutShellNames(commandLineOptions, start.names);

  String255 configFile = commandLineOptions.configFile;
  if (!configFile.empty() && SplitName(configFile, kExtensionPart).empty()) configFile += ".CFG";
  if (!configFile.empty()) RefuseDeviceName(configFile);
  // Where no question can be asked (a script, a pipe, make), a missing
  // TAVRIN.CFG is what -C says: the built-in defaults. A file named with -C
  // must be there.
  if (!configFile.empty() && !NamesConfigFile(commandLine) && !host::TerminalOwned() &&
      ExistingConfigFile(configFile, programPath).empty()) {
    PrintMessage(kNoConfigFile);
    configFile.clear();
  }
  if (!configFile.empty()) {
    EndIfFileRejected(kBadConfigure, ReadConfigFile(configFile, settings));
    // The command line overrides the configuration file; it was accepted once.
    ParseOptions(commandLine, settings.options, true);
    PutShellNames(settings.options, start.names);
    settings.options.configFile = configFile;
  } else {
    settings.options = commandLineOptions;
    settings.options.configFile = configFile;
  }

  if (settings.options.dialogStart) {
    const String255 answer = MarkPathWords(StartDialog());
    PrintMessage(kLineFeed);
    if (WordCount(answer) == 0) EndWithUsage(programPath, ExitStatus::Success);
    names.input = InputNameOf(answer);
    if (!ParseOptions(answer, settings.options, true, &rejectedWord, &settings.manualRequested)) {
      EndWithUsage(programPath, ExitStatus::Rejected, rejectedWord);
    }
  }

  // The run's other named files, as the command line, the configuration
  // file and the dialog left them; the drill file and the side files take
  // the board's name unless -W names the drill file.
  const String255 defaultExtension = settings.config.defaultExtension;
  if (!names.input.empty()) RefuseDeviceName(CompleteFileName(names.input, defaultExtension));
  if (!settings.options.apertureFile.empty()) {
    RefuseDeviceName(CompleteFileName(settings.options.apertureFile, ".GAP"));
  }
  RefuseDeviceName(settings.options.logFile);
  if (!settings.options.drillFile.empty()) {
    RefuseDeviceName(CompleteFileName(settings.options.drillFile, ".DRL"));
  }
  if (!settings.options.rackFile.empty()) {
    RefuseDeviceName(CompleteFileName(settings.options.rackFile, ".RCK"));
  }

  OfferManual(programPath);

  // The manual alone needs no aperture file: "tavrin -DOC" writes it.
  if (settings.manualRequested && names.input.empty() && settings.options.apertureFile.empty()) {
    WriteManual(programPath);
    EndRun();
  }

  // An extended Gerber or Excellon input carries its own apertures; no
  // aperture file is read. -X says the input is Excellon.
  if (!names.input.empty()) {
    const String255 input = CompleteName(names.input, defaultExtension);
    // Excellon first: its header ends with a "%", but no "*" stands before
    // its first coordinate, as one always does in Gerber.
    if (settings.options.excellonFormat.given || InputIsExcellon(input)) {
      run.board.kind = InputKind::Excellon;
    } else if (InputIsExtendedGerber(input)) {
      run.board.kind = InputKind::ExtendedGerber;
    }
    if (run.board.kind == InputKind::Excellon) {
      run.excellonFacts = LookAtExcellonFormat(input, settings);
      // -A names the sizes of tools the drill file leaves undefined.
      if (!settings.options.apertureFile.empty()) {
        settings.options.apertureFile = CompleteName(settings.options.apertureFile, ".GAP");
        run.board.toolList = LoadExcellonToolList(settings.options.apertureFile);
      }
    }
  }
  String255 lookalike;
  if (run.board.kind == InputKind::Gerber) {
    // A picture, an archive or another drill file given by mistake: whatever
    // stops its reading says what it looks like.
    lookalike = names.input.empty() ? String255()
                                    : LookalikeOfFile(CompleteName(names.input, defaultExtension));
    const bool apertureFileNamed = !settings.options.apertureFile.empty();
    settings.options.apertureFile = CompleteName(settings.options.apertureFile, ".GAP");
    if (!apertureFileNamed && !names.input.empty()) {
      RequireApertureFile(settings.options.apertureFile, lookalike);
    }
    EndIfFileRejected(kBadApertures, LoadApertureFile(settings.options.apertureFile,
                                                      run.board.apertures, settings));
    DeriveDiameters(run.board.apertures);
  }
  // From here on an input error is the board's (the shape files are read).
  SetInputErrorHint(lookalike);
  // The rack is read as the aperture file is: a bad one ends the run before
  // anything is written.
  if (!settings.options.rackFile.empty()) {
    settings.options.rackFile = CompleteName(settings.options.rackFile, ".RCK");
    EndIfFileRejected(kBadRack, LoadRackFile(settings.options.rackFile, run.board.rack));
  }

  if (settings.manualRequested) WriteManual(programPath);

  if (names.input.empty()) EndRun();

  SetProgressPhases(3, 1);

  names.input = CompleteName(names.input, defaultExtension);
  names.hits = CompleteName("TAVRIN.TMP", start.tempDirectory);
  names.drillNamed = settings.options.drillFile;
  names.drill = DrillFileNameOf(names);
  // Beside the drill file, where it is renamed from: a rename does not cross
  // from one file system to another.
  names.drillText = SplitName(names.drill, kDrivePart | kDirectoryPart) + "TAVRIN.TM2";

  FileInfo inputInfo;
  FindFile(names.input, kAnyFileMask, inputInfo);
  CheckDosError(names.input, AccessKind::Read);
  run.board.inputSize = inputInfo.size;

  RefuseOutputsOnRunFiles(run);
  RefuseLogOnRunFiles(run);

  if (names.input == names.hits) names.hits = NameVariant(names.hits, '~');
  if (names.input == names.drillText) names.drillText = NameVariant(names.drillText, '#');

  SetCursorVisible(false);
  host::HoldTerminalForRun();
  return run;
}

namespace {

// The board's name as the user typed it (its first argument that is no
// option), in code page 866; empty when the dialog gave it.
String255 GivenBoardName() {
  for (const std::string& argument : CommandArguments()) {
    if (argument.empty() || argument.front() == '-' || argument.front() == '/') continue;
    return String255(host::Cp866OfHost(argument));
  }
  return String255();
}

// The work files of the side files, beside the drill text they are drawn
// from; each creation takes the next free sibling of its name.
struct SideWork {
  String255 map;
  String255 copy;
};

// The drill map and the Excellon copy are drawn from the drill text as it was
// written, before it takes the drill file's name: a refusal or a failure
// while they are drawn changes nothing outside the run.
void MakeSideFiles(const RunPlan& run, const Conversion& made, SideWork& work) {
  const OptionSet& options = run.settings.options;
  const RunNames& names = run.board.names;
  if (options.excellonCopy && !ExcellonCopyPossible(made.drill)) RefuseTooManyExcellonTools();
  // With no hole there is no copy: a viewer does not take an empty one.
  const bool copyMade = options.excellonCopy && made.drill.holes > 0;
  if (options.drillMap) {
    work.map = names.drillText;
    const std::vector<String255> slotDrills =
        UndrilledSlotDrills(made.hits, run.board.apertures, run.settings);
    SideFileRun side{names.drillText, names.input, made.drill, work.map, made.hits, slotDrills};
    WriteDrillMap(side, options.optimizePath);
  }
  if (copyMade) {
    work.copy = names.drillText;
    const std::vector<String255> noSlotDrills;  // the copy draws no slots
    SideFileRun side{names.drillText, names.input,  made.drill,      work.copy,
                     made.hits,       noSlotDrills, GivenBoardName()};
    WriteExcellonCopy(side);
  }
}

// The drill file's closing line: its name, that it is made, the run's time.
void ShowDrillFileLine(const RunNames& names, const TimeOfDay& start) {
  TimeOfDay end;
  RoundedTimeOfDay(end);
  PrintFileName(names.drill);
  PrintMessage(kIsCreated);
  PrintMessage(kTwoBells);
  PrintMessage(kWithin);
  ShowElapsedTime(LongintToReal6(static_cast<std::int32_t>(ElapsedSeconds(start, end))));
  PrintMessage("\r\n$");
}

// A side file given its name once the new drill file is in place: a failure
// now leaves the new drill file, and the last lines say so before the error.
void PublishAfterDrillFile(const RunNames& names, const TimeOfDay& start, const String255& workName,
                           const String255& name) {
  PublishWorkFile(workName, name);
  if (LastDosError == 0) return;
  const std::uint8_t code = LastDosError;
  ClearStatusLine();
  ShowDrillFileLine(names, start);
  LastDosError = code;
  CheckDosError(name, AccessKind::Write);
}

// The directory's install lock, held for one scope (also when the run ends
// inside it).
class InstallLock {
 public:
  explicit InstallLock(const String255& drill) : lock_(host::DosLockDirectoryOf(drill.view())) {}
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock() { host::DosUnlockDirectory(lock_); }

 private:
  int lock_;
};

// The drill file takes its name; with side files the set is installed so that
// no moment shows an older map or copy beside the new drill file: the older
// ones removed first, then the drill file, the map and the copy, each in one
// rename. From the removal on, both names are the run's: a failure removes
// whatever stands at them.
void InstallRunFiles(const RunPlan& run, const SideWork& work, const TimeOfDay& start) {
  const OptionSet& options = run.settings.options;
  const RunNames& names = run.board.names;
  const String255 map = SideFileNameOf(names.drill, ".SVG");
  const String255 copy = SideFileNameOf(names.drill, ".XNC");
  std::vector<String255> sideNames;
  if (options.drillMap) sideNames.push_back(map);
  if (options.excellonCopy) sideNames.push_back(copy);
  if (sideNames.empty()) {
    PublishDrillFile(names);
    return;
  }
  // Another run on the same board installs its set before or after this
  // one, never in between: the files left always belong together.
  const InstallLock lock(names.drill);
  RemoveOlderSideFiles(sideNames, names.drill);
  if (options.drillMap) ClaimSideFile(SideFile::DrillMap, map);
  if (!work.copy.empty()) ClaimSideFile(SideFile::ExcellonCopy, copy);
  PublishDrillFile(names);
  if (options.drillMap) PublishAfterDrillFile(names, start, work.map, map);
  if (!work.copy.empty()) PublishAfterDrillFile(names, start, work.copy, copy);
}

}  // namespace

void RunConversion(RunPlan& run) {
  const RunSettings& settings = run.settings;
  const OptionSet& options = settings.options;
  if (!options.logFile.empty()) OpenRunLog(settings);

  PrintFileName(run.board.names.input);
  if (run.board.kind == InputKind::Excellon) {
    ShowOptions(settings, run.excellonFacts);
  } else {
    ShowOptions(settings, run.board.kind == InputKind::ExtendedGerber);
  }

  LogMirror = false;
  DrawProgressLine();
  LogMirror = LogOpen;

  TimeOfDay start;
  RoundedTimeOfDay(start);

  if (InstallClock(ProgramScreenClock, 63, CursorRow())) {
    ProgramScreenClock.visible = 1;
    StartClock(ProgramScreenClock);
  }

  SwitchProgressOn();
  const Conversion made = ConvertBoardText(run.board, settings);
  SideWork work;
  MakeSideFiles(run, made, work);
  InstallRunFiles(run, work, start);

  ClearStatusLine();
  ShowToolTable(made.drill);
  ShowRackChanges(made.drill);
  ShowSizeWarnings(run.board.apertures, made.drill,
                   made.hits.excellon ? &made.hits.sourceTools : nullptr);
  ShowReaderWarnings(made.hits, settings);
  ShowUnitWarnings(made.hits, made.drill);
  if (options.excellonCopy && work.copy.empty())
    ShowWarning("Warning: no holes, no Excellon copy written!");
  ShowTravel(made.drill);

  ShowDrillFileLine(run.board.names, start);
  if (!work.copy.empty()) {
    PrintFileName(SideFileNameOf(run.board.names.drill, ".XNC"));
    PrintMessage(kIsCreated);
    PrintMessage("\r\n$");
  }

  if (!options.logFile.empty()) CloseRunLog();
}

}  // namespace tavrin
