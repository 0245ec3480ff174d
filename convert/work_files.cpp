// Work file creation: exclusive, with a fresh name when another run holds the usual one.
#include "convert/work_files.h"

#include <string>

#include "base/run_end.h"
#include "dosfile/file_names.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kFileExists = 80;
constexpr int kNameAttempts = 1000;

// The k-th sibling: the base name cut so that base and number fit eight characters.
String255 Sibling(const String255& name, int k) {
  const std::string number = std::to_string(k);
  String255 base = SplitName(name.view(), kBasePart);
  base.truncate(8 - number.size());
  return SplitName(name.view(), kDrivePart | kDirectoryPart) + base + number +
         SplitName(name.view(), kExtensionPart);
}

void CreateWorkFile(BufferedFile& file, String255& name) {
  const String255 usual = name;
  for (int k = 0; k < kNameAttempts; ++k) {
    String255 candidate = k == 0 ? usual : Sibling(usual, k);
    AssignName(file, candidate.view());
    OpenNewWorkFile(file);
    if (LastDosError != kFileExists) {
      name = candidate;
      return;
    }
  }
  name = usual;
}

}  // namespace

void CreateWorkFileOnBuffer(BufferedFile& file, FileBuffer& buffer, String255& name) {
  InitFile(file, kWriteMode);
  file.buffer = &buffer;
  buffer.position = 0;
  buffer.length = 0;
  CreateWorkFile(file, name);
  if (file.open) OwnRunFile(name);
}

void PublishWorkFile(const String255& workName, const String255& finalName) {
  ReplaceFile(workName.view(), finalName.view(), kArchiveMask);
  if (LastDosError == 0) DisownRunFile(workName);
}

void DiscardWorkFile(const String255& workName) {
  if (!OwnsRunFile(workName)) return;
  DisownRunFile(workName);
  DeleteFile(workName.view(), kArchiveMask);
}

}  // namespace tavrin
