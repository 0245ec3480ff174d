// Host paths on the command line: "/" between directories is not a word separator there.
#include "options/path_words.h"

#include <string>
#include <string_view>

#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/files.h"

namespace tavrin {

namespace {

// The options whose argument names a file.
bool TakesFileName(char letter) {
  return letter == 'A' || letter == 'G' || letter == 'C' || letter == 'R' || letter == 'W';
}

// The name names an existing directory; the look-up leaves no code behind.
bool IsExistingDirectory(const std::string& name) {
  const std::uint8_t attributes = GetAttributes(name);
  const bool directory = LastDosError == 0 && (attributes & host::kDirectory) != 0;
  LastDosError = 0;
  return directory;
}

// A file-name part of a word: its "/" become "\" when it is a host path.
void MarkPath(std::string& word, std::size_t start) {
  const std::size_t slash = word.rfind('/');
  if (slash == std::string::npos || slash <= start) return;
  std::string path = word.substr(start);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (!IsExistingDirectory(path.substr(0, slash - start))) return;
  word.replace(start, std::string::npos, path);
}

}  // namespace

String255 MarkPathWords(const String255& line) {
  std::string text(line.view());
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    if (!word.empty() && word.front() != '-') {
      MarkPath(word, 0);
    } else if (word.size() > 2 && TakesFileName(word[1])) {
      MarkPath(word, 2);
    }
    text.replace(i, end - i, word);
    i = end;
  }
  return String255(text);
}

}  // namespace tavrin
