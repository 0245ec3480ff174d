// The option language: one parser for the command line, the dialog start line
// and the options line of the configuration file.
#include "options/option_set.h"

#include "base/messages.h"
#include "dosfile/file_names.h"
#include "textnum/number_text.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

// A scale or drill scale: it must read as a number, and a negative one is
// refused (it stays in the field, as the parser wrote it there).
bool ReadScale(std::string_view text, Real6& field) {
  if (ParseNumber(text, field) != 0) return false;
  return !(field < kReal6Zero);
}

// A switch written as the letter alone (on) or with "N" behind it (off).
bool ReadSwitch(std::string_view argument, bool& field) {
  if (argument.empty()) {
    field = true;
  } else if (argument == "N") {
    field = false;
  } else {
    return false;
  }
  return true;
}

bool StartsWithDash(std::string_view word) {
  return !word.empty() && word.front() == '-';
}

// One option word without its dash; false when it is not accepted.
bool ApplyOption(std::string_view word, OptionSet& options) {
  if (word.empty()) return false;  // a lone "-"
  char letter = word.front();
  std::string_view argument = word.substr(1);
  switch (letter) {
    case 'M':
      if (argument == "A") {
        options.mode = kAbsoluteMode;
      } else if (argument == "I") {
        options.mode = kIncrementalMode;
      } else if (argument == "M") {
        options.metallize = true;
      } else if (argument == "N") {
        options.metallize = false;
      } else {
        return false;
      }
      return true;
    case 'C':
      options.configFile = argument;
      return true;
    case 'A':
      options.apertureFile = argument;
      return true;
    case 'G':
      options.logFile = argument;
      return true;
    case 'S':
      if (!argument.empty() && argument.front() == 'X') {
        return ReadScale(argument.substr(1), options.scaleX);
      }
      if (!argument.empty() && argument.front() == 'Y') {
        return ReadScale(argument.substr(1), options.scaleY);
      }
      if (!ReadScale(argument, options.scaleX)) return false;
      options.scaleY = options.scaleX;
      return true;
    case 'D':
      if (argument == "A") {
        options.sortOrder = kAscendingOrder;
      } else if (argument == "D") {
        options.sortOrder = kDescendingOrder;
      } else if (argument == "C") {
        options.sortOrder = kChaoticOrder;
      } else {
        return ReadScale(argument, options.scaleDrill);
      }
      return true;
    case 'O':
      return ReadSwitch(argument, options.optimizePath);
    case 'V':
      return ReadSwitch(argument, options.drillMap);
    case 'E':
      return ReadSwitch(argument, options.excellonCopy);
    case 'W':
      options.drillFile = argument;
      return true;
    case 'X':
      return ParseExcellonFormat(argument, options.excellonFormat);
    case 'L':
      return ReadSwitch(argument, options.drillSlots);
    case 'R':
      // "-RN" is the default, no rack; any other word names the rack file.
      options.rackFile = argument == "N" ? std::string_view() : argument;
      return true;
    case '?':
      if (!argument.empty()) return false;
      options.dialogStart = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ParseExcellonFormat(std::string_view text, ExcellonFormat& format) {
  ExcellonFormat read;
  read.given = true;
  auto field = [&text]() {
    const std::size_t comma = text.find(',');
    const std::string_view head = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    return head;
  };
  const bool more = text.find(',') != std::string_view::npos;
  const std::string_view unit = field();
  if (unit == "INCH") {
    read.unit = ExcellonUnit::Inch;
  } else if (unit == "METRIC") {
    read.unit = ExcellonUnit::Metric;
  } else {
    return false;
  }
  if (more && text.empty()) return false;  // a comma with nothing behind it
  std::string_view next = text.empty() ? std::string_view() : field();
  if (next == "LZ" || next == "TZ") {
    read.zeros = next == "LZ" ? ExcellonZeros::Leading : ExcellonZeros::Trailing;
    const bool digitsFollow = !text.empty();
    next = digitsFollow ? field() : std::string_view();
    if (digitsFollow && next.empty()) return false;
  }
  if (!next.empty()) {
    if (next.size() != 3 || next[1] != '.' || next[0] < '1' || next[0] > '6' || next[2] < '1' ||
        next[2] > '6') {
      return false;
    }
    read.integers = static_cast<std::uint8_t>(next[0] - '0');
    read.decimals = static_cast<std::uint8_t>(next[2] - '0');
  }
  if (!text.empty()) return false;
  format = read;
  return true;
}

bool ParseOptions(std::string_view line, OptionSet& options, bool commandLine, String255* rejected,
                  bool* manual) {
  const std::size_t words = WordCount(line);
  for (std::size_t n = 1; n <= words; ++n) {
    String255 word = ExtractWord(line, n);
    // Word 1 of a configuration line is the keyword OPTIONS; word 1 of a
    // command line is the input file name unless it is an option itself.
    if (n == 1 && (!commandLine || !StartsWithDash(word))) continue;
    // A file name written behind OPTIONS is ignored.
    if (n == 2 && !commandLine && !StartsWithDash(word)) continue;
    std::string_view option = word.view();
    if (StartsWithDash(option)) option.remove_prefix(1);
    if (option == "DOC") {
      if (commandLine && manual != nullptr) *manual = true;
      continue;
    }
    if (!ApplyOption(option, options)) {
      if (rejected != nullptr) *rejected = word;
      return false;
    }
  }
  return true;
}

void ShowOptionList() {
  for (std::string_view line : kOptionListLines) PrintMessage(line);
}

String255 ProgramNameOf(const String255& programPath) {
  String255 name = SplitName(programPath, kBasePart);
  name.truncate(8);
  LowerCase(name);
  return name;
}

void ShowUsage(const String255& programPath) {
  PrintMessage(kUsageTitle);
  PrintMessage(kUsageCall);
  PrintText(ProgramNameOf(programPath));
  PrintMessage(kUsageArguments);
  ShowOptionList();
}

ShortString<4> NormalizeExtension(std::string_view extension) {
  ShortString<4> result;
  if (extension.empty()) return result;
  if (extension.front() != '.') result += '.';
  result += extension;
  return result;
}

}  // namespace tavrin
