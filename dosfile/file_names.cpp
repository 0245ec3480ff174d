// DOS file names taken apart and completed, and the directory services on the host layer.
#include "dosfile/file_names.h"

#include <algorithm>

#include "dosfile/buffered_file.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/files.h"
#include "host/process.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

String255 WithoutSpaces(std::string_view text) {
  String255 out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

String255 Upper(std::string_view text) {
  String255 s(text);
  UpperCase(s);
  return s;
}

}  // namespace

bool IsDeviceName(std::string_view name) {
  for (std::string_view device : DeviceNames) {
    if (device == name) return true;
  }
  return false;
}

String255 SplitName(std::string_view name, std::uint16_t mask) {
  // 1-based positions; 0 means "none".
  std::size_t colon = name.find(':');
  std::size_t c = colon == std::string_view::npos ? 0 : colon + 1;
  std::size_t slash = name.rfind('\\');
  std::size_t b = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t s = b != 0 ? b : c;
  std::size_t d = 0;
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 > s) d = dot + 1;

  std::string_view drive = c > 0 ? name.substr(0, c) : std::string_view();
  std::string_view directory = b > c ? name.substr(c, b - c) : std::string_view();
  std::string_view base = d > 0 ? name.substr(s, d - 1 - s) : name.substr(s);
  std::string_view extension = d > 0 ? name.substr(d - 1) : std::string_view();

  String255 joined;
  if ((mask & kDrivePart) != 0) joined += drive;
  if ((mask & kDirectoryPart) != 0) joined += directory;
  if ((mask & kBasePart) != 0) joined += base;
  if ((mask & kExtensionPart) != 0) joined += extension;
  return WithoutSpaces(joined);
}

String255 CurrentDrivePart() {
  String255 drive;
  drive += static_cast<char>('A' + host::DosCurrentDrive());
  drive += ':';
  return drive;
}

String255 ReservedDeviceOf(std::string_view name) {
  // A colon names a drive only as the second character; elsewhere it is part
  // of the name, as the host reads it ("AUX.=:" reaches AUX).
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  const std::size_t separator = name.find_last_of("\\/");
  std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
  const String255 device = Upper(last.substr(0, last.find('.')));
  // COM3 and COM4 are devices on DOS too, though the host has no port for them.
  if (IsDeviceName(device.view()) || device == "COM3" || device == "COM4") return device;
  return String255();
}

String255 CompleteName(std::string_view name, std::string_view defaults) {
  String255 base = Upper(SplitName(name, kBasePart));
  if (IsDeviceName(base)) return base;
  return CompleteFileName(name, defaults);
}

String255 CompleteFileName(std::string_view name, std::string_view defaults) {
  String255 drive = SplitName(name, kDrivePart);
  if (drive.empty()) drive = SplitName(defaults, kDrivePart);
  if (drive.empty()) drive = CurrentDrivePart();
  UpperCase(drive);

  String255 directory = SplitName(name, kDirectoryPart);
  if (directory.empty()) directory = SplitName(defaults, kDirectoryPart);
  if (directory.empty()) {
    String255 current;
    auto driveNumber = static_cast<std::uint8_t>(drive.byte(0) - 64);
    std::uint8_t code = host::DosCurrentDirectory(driveNumber, current);
    LastDosError = code;
    if (code == 0) {
      directory += '\\';
      directory += current;
      if (directory.back() != '\\') directory += '\\';
    }
  }

  String255 fileBase = SplitName(name, kBasePart);
  if (fileBase.empty()) fileBase = SplitName(defaults, kBasePart);
  String255 extension = SplitName(name, kExtensionPart);
  if (extension.empty()) extension = SplitName(defaults, kExtensionPart);

  String255 result = drive + directory + fileBase + extension;
  UpperCase(result);
  return result;
}

String255 NameVariant(std::string_view name, char character) {
  String255 e = SplitName(name, kExtensionPart);
  String255 result;
  if (e.empty()) {
    result = name;
    result += '.';
  } else if (e.size() <= 3) {
    result = name;
  } else {
    result = SplitName(name, kDrivePart | kDirectoryPart | kBasePart);
    result += e.view().substr(0, e.size() - 1);
  }
  result += character;
  return result;
}

String255 ReadProgramPath() {
  const std::string path = host::ProgramFilePath();
  if (path.empty()) return String255();
  return host::DosFormOfHostPath(path);
}

String255 EnvironmentValue(std::string_view variable) {
  String255 wanted = Upper(variable);
  for (std::string_view raw : host::EnvironmentEntries()) {
    // The DOS view of the environment: code page 866 from the locale's code
    // set, blanks in paths as code 255 like those of host names, so that a
    // TMP such as "/tmp/my dir" survives the program's removal of blanks.
    String255 text(host::Cp866OfHost(raw, true));
    std::size_t equals = text.view().find('=');
    if (equals == std::string_view::npos) continue;
    if (Upper(text.view().substr(0, equals)) == wanted) {
      return String255(text.view().substr(equals + 1));
    }
  }
  return String255();
}

String255 SystemName(std::string_view name) {
  String255 copy;
  std::size_t backslashes = 0;
  for (char c : name) {
    if (c == ' ') continue;
    if (c == '\\') ++backslashes;
    copy += c;
  }
  if (backslashes > 1 && !copy.empty() && copy.back() == '\\') copy.truncate(copy.size() - 1);
  return copy;
}

std::uint8_t DriveOfName(std::string_view systemName) {
  auto current = static_cast<std::uint8_t>(host::DosCurrentDrive() + 1);
  if (systemName.empty() || systemName[0] == ':') return current;
  if (systemName.size() >= 2 && systemName[1] == ':') {
    char letter = systemName[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter >= 'A' && letter <= 'Z') return static_cast<std::uint8_t>(letter - 'A' + 1);
    LastDosError = host::kInvalidDrive;
    return 0;
  }
  return current;
}

void FindFile(std::string_view name, std::uint8_t mask, FileInfo& info) {
  host::DosFoundEntry entry;
  std::uint8_t code = host::DosFindFirst(SystemName(name), mask, entry);
  LastDosError = code;
  if (code != 0) return;
  info.name = entry.name;
  info.size = entry.size;
  info.attributes = entry.attributes;
  info.day = static_cast<std::uint8_t>(entry.date & 0x1F);
  info.month = static_cast<std::uint8_t>((entry.date >> 5) & 0x0F);
  info.year = static_cast<std::uint8_t>((entry.date >> 9) + 80);
  info.hour = static_cast<std::uint8_t>(entry.time >> 11);
  info.minute = static_cast<std::uint8_t>((entry.time >> 5) & 0x3F);
  info.second = static_cast<std::uint8_t>(2 * (entry.time & 0x1F));
}

std::uint8_t GetAttributes(std::string_view name) {
  std::uint8_t attributes = 0;
  LastDosError = host::DosGetAttributes(SystemName(name), attributes);
  return attributes;
}

void SetAttributes(std::string_view name, std::uint8_t attributes) {
  LastDosError = host::DosSetAttributes(SystemName(name), attributes);
}

bool FileExists(std::string_view name, std::uint8_t mask) {
  std::uint8_t attributes = GetAttributes(name);
  if (LastDosError == host::kFileNotFound || LastDosError == host::kPathNotFound) {
    LastDosError = 0;
    return false;
  }
  if (LastDosError != 0) return false;
  return (attributes & mask & 0x3F) != 0;
}

namespace {

// The checks of a rename: the old file meets the mask, both names on one drive.
bool RenameAllowed(std::string_view oldName, std::string_view newName, std::uint8_t mask) {
  if (!FileExists(oldName, mask)) {
    if (LastDosError == 0) LastDosError = host::kFileNotFound;
    return false;
  }
  std::uint8_t newDrive = DriveOfName(SystemName(newName));
  if (newDrive == 0) return false;
  std::uint8_t oldDrive = DriveOfName(SystemName(oldName));
  if (oldDrive == 0) return false;
  if (newDrive != oldDrive) {
    LastDosError = host::kNotSameDevice;
    return false;
  }
  return true;
}

}  // namespace

void RenameFile(std::string_view oldName, std::string_view newName, std::uint8_t mask) {
  if (!RenameAllowed(oldName, newName, mask)) return;
  LastDosError = host::DosRename(SystemName(oldName), SystemName(newName));
}

void ReplaceFile(std::string_view oldName, std::string_view newName, std::uint8_t mask) {
  if (!RenameAllowed(oldName, newName, mask)) return;
  // DOS cannot delete a read-only file, so a drill file or log backup that
  // the user made read-only is never replaced: the replacement fails with 5.
  std::uint8_t present = GetAttributes(newName);
  if (LastDosError == 0 && (present & 0x01) != 0) {
    LastDosError = host::kAccessDenied;
    return;
  }
  LastDosError = host::DosReplace(SystemName(oldName), SystemName(newName));
}

void DeleteFile(std::string_view name, std::uint8_t mask) {
  std::uint8_t attributes = GetAttributes(name);
  if (LastDosError != 0) return;
  if ((attributes & mask & 0x3F) == 0) {
    LastDosError = host::kFileNotFound;
    return;
  }
  LastDosError = host::DosDelete(SystemName(name));
}

}  // namespace tavrin
