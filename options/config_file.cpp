// Finding and reading TAVRIN.CFG, line by line, into the run's settings.
#include "options/config_file.h"

#include <cmath>

#include "base/errors.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/code_page.h"
#include "options/dialogs.h"
#include "options/option_set.h"
#include "textnum/number_text.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

// A file counts as present when its attributes can be read, whatever they
// are: a read-only, hidden or system configuration file is used like any other.
bool AttributesReadable(const String255& name) {
  GetAttributes(name);
  const bool readable = LastDosError == 0;
  LastDosError = 0;
  return readable;
}

// The format version: 1.1, written as "1.10"; "1" and "1.0" are accepted as
// well. The fraction is judged in hundredths, rounded half to even.
bool VersionAccepted(std::string_view word) {
  Real6 version;
  if (ParseNumber(word, version) != 0) return false;
  const long double value = Real6ToLongDouble(version);
  const long double whole = std::trunc(value);
  if (whole != 1.0L) return false;
  const long double hundredths = std::nearbyint((value - whole) * 100.0L);
  return hundredths == 10.0L || hundredths == 0.0L;
}

constexpr std::string_view kCommentKeyword = "COMMENT";

// The comment is the text behind the keyword and the one delimiter after it,
// wherever the keyword starts on the line, at most 60 characters.
ShortString<60> CommentOf(const String255& line) {
  const WordRange keyword = WordBounds(line, 1);
  ShortString<60> comment;
  CopyText(line, keyword.start + kCommentKeyword.size() + 1, 60, comment);
  TrimLeadingBlanks(comment);
  return comment;
}

// Applies one upper-cased line; false when the line is bad.
bool ApplyConfigLine(const String255& line, bool& versionSeen, RunSettings& settings) {
  ConfigValueSet& values = settings.config;
  const String255 keyword = ExtractWord(line, 1);
  if (keyword == "CONFIGURE") {
    if (!(ExtractWord(line, 2) == "TAVRIN")) return false;
    if (!VersionAccepted(ExtractWord(line, 3))) return false;
    versionSeen = true;
    return true;
  }
  if (keyword == kCommentKeyword) {
    values.comment = CommentOf(line);
    return true;
  }
  if (keyword == "METALLIZATION") {
    return ParseNumber(ExtractWord(line, 2), values.metallization) == 0;
  }
  if (keyword == "EXTENDED") {
    if (!(ExtractWord(line, 2) == "FILE")) return false;
    String255 extension = ExtractWord(line, 3);
    TrimLeadingBlanks(extension);
    const ShortString<4> normalized = NormalizeExtension(extension);
    if (!normalized.empty()) values.defaultExtension = normalized;
    return true;
  }
  if (keyword == "OPTIONS") return ParseOptions(line, settings.options, false);
  if (keyword == "LOG") {
    if (!(ExtractWord(line, 2) == "SIZE")) return false;
    return ParseNumber(ExtractWord(line, 3), values.logSizeLimit) == 0;
  }
  return false;
}

}  // namespace

String255 ExistingConfigFile(const String255& name, const String255& programPath) {
  if (AttributesReadable(name)) return name;
  const String255 besideProgram = CompleteName(name, programPath);
  if (AttributesReadable(besideProgram)) return besideProgram;
  return String255();
}

String255 FindConfigFile(const String255& name, RunSettings& settings) {
  const String255 existing = ExistingConfigFile(name, settings.programPath);
  if (!existing.empty()) return existing;
  return ConfigDialog(name, settings);
}

String255 ReadConfigFile(String255& configFile, RunSettings& settings) {
  const String255 path = FindConfigFile(configFile, settings);
  configFile = path;

  OpenOnBuffer(ReadChannel, ReadChannelBlock, kReadMode, path);
  CheckDosError(path, AccessKind::Read);

  bool versionSeen = false;
  String255 error;
  while (!AtEnd(ReadChannel)) {
    String255 line;
    ReadLine(ReadChannel, line, settings.lineEnd);
    CheckDosError(path, AccessKind::Read);
    if (line.empty()) continue;
    // A file written by an editor of today holds UTF-8; the program reads
    // code page 866, as it writes it.
    if (host::IsNonAsciiUtf8(line.view())) line = String255(host::Cp866OfUtf8(line.view()));
    UpperCase(line);
    // Words are never separated by tabs, so a tab counts as eight blanks; a
    // Ctrl-Z left by an old editor is no part of the text.
    ReplaceAll("\t", "        ", line);
    ReplaceAll("\x1A", "", line);
    if (!ApplyConfigLine(line, versionSeen, settings)) {
      error = path + " (" + ExtractWord(line, 1) + "...)!";
      break;
    }
  }
  CloseFile(ReadChannel);
  if (error.empty() && !versionSeen) error = path + " (CONFIGURE...)!";
  return error;
}

}  // namespace tavrin
