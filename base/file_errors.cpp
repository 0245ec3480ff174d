// The file error texts, by DOS error code.
#include "base/file_errors.h"

#include <string_view>
#include <vector>

#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/files.h"
#include "textnum/number_text.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kFileNotFound = 2;
constexpr std::uint8_t kPathNotFound = 3;
constexpr std::uint8_t kDiskFull = 14;
constexpr std::uint8_t kWriteProtected = 150;
constexpr std::uint8_t kDriveNotReady = 152;
constexpr std::uint8_t kSectorNotFound = 158;

// "\\A\\B\\..\\.\\C\\" as "\\A\\C\\": the directory a user can find.
String255 WithoutDotSteps(const String255& directory) {
  std::vector<std::string_view> steps;
  std::string_view rest = directory.view();
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    const std::string_view step = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
      continue;
    }
    steps.push_back(step);
  }
  String255 result = "\\";
  for (std::string_view step : steps) {
    result += step;
    result += '\\';
  }
  return result;
}

// The name as a message shows it: "C:BOARD.GBR" for a file of the current
// directory, as always; with its directory when it is elsewhere, which
// "C:NOSUCH.GBR" would hide. The look-up of the current directory leaves
// the code of the error being reported alone.
String255 ShownName(const String255& name) {
  const std::uint8_t code = LastDosError;
  String255 directory = SplitName(name.view(), kDirectoryPart);
  const String255 drive = SplitName(name.view(), kDrivePart);
  const String255 base = SplitName(name.view(), kDrivePart | kBasePart | kExtensionPart);
  if (directory.empty() || IsDeviceName(SplitName(name.view(), kBasePart).view())) return base;
  const String255 current = SplitName(CompleteName(drive + "X", "").view(), kDirectoryPart);
  LastDosError = code;
  // A directory relative to the current one is shown from the root, its
  // "." and ".." steps taken.
  if (directory[0] != '\\') directory = current + directory;
  directory = WithoutDotSteps(directory);
  if (directory == current) return base;
  return (drive.empty() ? CurrentDrivePart() : drive) + directory +
         SplitName(name.view(), kBasePart | kExtensionPart);
}

}  // namespace

String255 DosErrorMessage(const String255& name, AccessKind kind) {
  const std::uint8_t code = LastDosError;
  const String255 shortName = ShownName(name);
  // A name without a drive is on the current one, and the texts that name
  // the drive say so rather than leave a gap.
  String255 drive = SplitName(name.view(), kDrivePart);
  if (drive.empty()) drive = CurrentDrivePart();
  const std::string_view access = kind == AccessKind::Read ? " read " : " write ";
  String255 text;
  switch (code) {
    case kFileNotFound:
    case kPathNotFound:
      text = "File " + shortName + " not found" + "!";
      break;
    case kDiskFull:
      text = "Disk " + drive + " full" + "!";
      break;
    case kDriveNotReady: {
      String255 upper = name;
      UpperCase(upper);
      text = "Device " + (IsDeviceName(upper.view()) ? name : drive) + " not ready" + "!";
      break;
    }
    case kWriteProtected:
      text = "Can't" + (access + shortName) + "." + " Disk is write-protected" + "!";
      break;
    case kSectorNotFound:
      text = "Can't" + (access + shortName) + "." + " Sector not found" + "!";
      break;
    default: {
      String255 number;
      {
        ScopedNumberFormat plain(0, NumberFormat.decimals);
        number = NumberText(code, 3);
      }
      text = "Can't" + (access + shortName) + "." + " Error DOS: " + number + "!";
      break;
    }
  }
  return text;
}

std::string HostReasonLine() {
  const host::HostFailure& failure = host::LastHostFailure();
  if (failure.reason.empty() || failure.code != LastDosError) return {};
  std::string line = "  ";
  if (!failure.path.empty()) line += failure.path + ": ";
  return line + failure.reason;
}

}  // namespace tavrin
