// The shell's arguments as one command line: names kept whole, the DOS form split as before.
#include "options/shell_words.h"

#include <string_view>

#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/files.h"
#include "options/path_words.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

// A name stands in the line as this code and one digit: neither is a word
// delimiter, and no option reads them.
constexpr char kNameMarker = '\x01';
constexpr std::size_t kMostNames = 10;

// The options whose argument names a file, and the extension each adds.
std::string_view DefaultExtensionOf(char letter) {
  switch (letter) {
    case 'A':
      return ".GAP";
    case 'C':
      return ".CFG";
    case 'G':
    case 'W':
      return "";
    default:
      return "-";  // no file name option
  }
}

bool TakesFileName(char letter) {
  return DefaultExtensionOf(letter) != "-";
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  UpperCase(upper.data(), upper.size());
  return upper;
}

// The name as the program spells it: upper case, "\" between directories,
// code 255 for a blank.
std::string DosViewOf(std::string_view argument) {
  std::string name = Upper(argument);
  for (char& c : name) {
    if (c == '/') c = '\\';
    if (c == ' ') c = '\xFF';
  }
  return name;
}

// The look-ups leave no code behind.
bool Exists(const std::string& name, bool directory) {
  if (name.empty() || name.size() > String255::kCapacity) return false;
  const std::uint8_t attributes = GetAttributes(name);
  const bool found = LastDosError == 0 && ((attributes & host::kDirectory) != 0) == directory;
  LastDosError = 0;
  return found;
}

bool IsName(std::string_view argument, std::string_view extension) {
  const std::string name = DosViewOf(argument);
  const std::size_t slash = argument.rfind('/');
  if (slash != std::string_view::npos && slash > 0 && Exists(name.substr(0, slash), true)) {
    return true;
  }
  if (Exists(name, false)) return true;
  const bool hasExtension = !SplitName(name, kExtensionPart).empty();
  return !extension.empty() && !hasExtension && Exists(name + std::string(extension), false);
}

// Whether a piece after a "/", read as a DOS option, names an input file
// that is not there: "RUN.LOG" is -R with the rack file UN.LOG. (The log and
// the drill file are made by the run, so "BOARD/GRUN" stays DOS's form.)
bool NamesAMissingFile(std::string_view piece) {
  if (piece.size() < 2) return false;
  const char letter = Upper(piece.substr(0, 1))[0];
  if (letter != 'A' && letter != 'C' && letter != 'R') return false;
  const std::string extension = letter == 'R' ? ".RCK" : std::string(DefaultExtensionOf(letter));
  const std::string name = DosViewOf(piece.substr(1));
  const bool hasExtension = !SplitName(name, kExtensionPart).empty();
  return !Exists(name, false) && (hasExtension || !Exists(name + extension, false));
}

// A would-be path whose directory is not there: remembered for the message
// of a rejected line. The DOS form with blanks ("BOARD /MA") is no path.
void NoteMissingDirectory(std::string_view argument, std::string_view part,
                          ShellCommandLine& result) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || part.find(' ') != std::string_view::npos) {
    return;
  }
  bool misread = false;
  for (std::size_t at = part.find('/'); at != std::string_view::npos && !misread;
       at = part.find('/', at + 1)) {
    const std::size_t next = part.find('/', at + 1);
    misread = NamesAMissingFile(
        part.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
  }
  result.missingDirectories.push_back(
      {String255(Upper(argument)), String255(Upper(part.substr(0, slash))), misread});
}

}  // namespace

ShellCommandLine CommandLineOfArguments(const std::vector<std::string>& arguments) {
  ShellCommandLine result;
  std::string line;
  auto addName = [&result, &line](std::string_view prefix, std::string_view argument) {
    line += ' ';
    line += Upper(prefix);
    line += kNameMarker;
    line += static_cast<char>('0' + result.names.size());
    result.names.emplace_back(DosViewOf(argument));
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool room = result.names.size() < kMostNames;
    const bool optionWord = argument.size() >= 2 && argument[0] == '-' &&
                            TakesFileName(static_cast<char>(Upper(argument.substr(1, 1))[0]));
    const std::string_view extension =
        optionWord ? DefaultExtensionOf(Upper(argument.substr(1, 1))[0]) : ".GBR";
    if (i == 0 && !argument.empty() && argument[0] != '-') {
      if (room && IsName(argument, extension)) {
        addName("", argument);
        continue;
      }
      NoteMissingDirectory(argument, argument, result);
    } else if (optionWord && argument.size() > 2) {
      const std::string_view part = std::string_view(argument).substr(2);
      if (room && IsName(part, extension)) {
        addName(argument.substr(0, 2), part);
        continue;
      }
      NoteMissingDirectory(argument, part, result);
    } else if (optionWord && i + 1 < arguments.size()) {
      const std::string& next = arguments[i + 1];
      if (room && !next.empty() && next[0] != '-' && IsName(next, extension)) {
        addName(argument, next);
        ++i;
        continue;
      }
    }
    line += ' ';
    line += Upper(argument);
  }
  result.tooLong = line.size() > String255::kCapacity;
  result.line = MarkPathWords(String255(line));
  return result;
}

String255 WithShellNames(const String255& text, const std::vector<String255>& names) {
  std::string out;
  const std::string_view view = text.view();
  for (std::size_t i = 0; i < view.size(); ++i) {
    if (view[i] == kNameMarker && i + 1 < view.size()) {
      const std::size_t index = static_cast<unsigned char>(view[i + 1]) - '0';
      if (index < names.size()) {
        out += names[index].view();
        ++i;
        continue;
      }
    }
    out += view[i];
  }
  return String255(out);
}

void PutShellNames(OptionSet& options, const std::vector<String255>& names) {
  options.apertureFile = WithShellNames(options.apertureFile, names);
  options.logFile = WithShellNames(options.logFile, names);
  options.configFile = WithShellNames(options.configFile, names);
  options.drillFile = WithShellNames(options.drillFile, names);
}

}  // namespace tavrin
