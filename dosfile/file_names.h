// DOS file names taken apart and completed, the environment, and the directory services.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "textnum/short_string.h"

namespace tavrin {

// Contract: names are DOS path texts of at most 255 characters in code page
// 866 ("C:\CAM\BOARD.GBR"). No operation prints or ends the program; the
// directory services leave their outcome in LastDosError (buffered_file.h).

// Part masks of SplitName: a group that is not zero selects its part.
inline constexpr std::uint16_t kDrivePart = 0x1000;      // "C:"
inline constexpr std::uint16_t kDirectoryPart = 0x0100;  // "\CAM\"
inline constexpr std::uint16_t kBasePart = 0x0010;       // "BOARD"
inline constexpr std::uint16_t kExtensionPart = 0x0001;  // ".GBR"

// Attribute masks the program passes.
inline constexpr std::uint8_t kArchiveMask = 0x20;
inline constexpr std::uint8_t kAnyFileMask = 0x27;  // read-only, hidden, system, archive

// The reserved device names, in this order.
inline constexpr std::array<std::string_view, 10> DeviceNames = {
    "PRN", "LPT1", "LPT2", "LPT3", "LPT4", "AUX", "COM1", "COM2", "CON", "NUL"};
// True when name (compared as it stands) is one of DeviceNames.
bool IsDeviceName(std::string_view name);
// The device a file name would reach on DOS, whatever its directory, letter
// case and extension ("c:\cam\aux.gbr" is "AUX"): DeviceNames and COM3, COM4;
// empty when it names none. As on DOS, the device part ends at the first dot.
String255 ReservedDeviceOf(std::string_view name);

// What FindFile reports of a file.
struct FileInfo {
  ShortString<12> name;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  std::uint8_t day = 0;    // 1..31
  std::uint8_t month = 0;  // 1..12
  std::uint8_t year = 0;   // year - 1900, 80..207
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;  // even, 0..58
};

// The parts of name that mask selects, in the order drive, directory, base
// name, extension, with every space removed.
String255 SplitName(std::string_view name, std::uint16_t mask);
// The current drive as a drive part: "C:".
String255 CurrentDrivePart();
// The full upper-case name, each missing part taken from defaults, else from
// the system (current drive and directory; a refusal leaves the directory
// empty and its code in LastDosError). A device name stays bare.
String255 CompleteName(std::string_view name, std::string_view defaults);
// CompleteName for a name taken as a file's, a device name too: what a file
// of that name would be called.
String255 CompleteFileName(std::string_view name, std::string_view defaults);
// A sibling name whose extension carries character: "BOARD.DRL" with '~'
// gives "BOARD.DR~", "BOARD" gives "BOARD.~".
String255 NameVariant(std::string_view name, char character);
// The running program's full file name in DOS form ("C:\USR\LOCAL\BIN\TAVRIN"),
// empty when it cannot be found.
String255 ReadProgramPath();
// The value of the environment variable (names compare in upper case), or empty.
String255 EnvironmentValue(std::string_view variable);

// Looks the file up with the attribute mask and fills info on success
// (LastDosError 0, else 2, 3 or 18 and info untouched).
void FindFile(std::string_view name, std::uint8_t mask, FileInfo& info);
// The attribute byte (meaningless when LastDosError is not 0).
std::uint8_t GetAttributes(std::string_view name);
void SetAttributes(std::string_view name, std::uint8_t attributes);
// True when the file's attributes AND mask AND 0x3F are not 0; a missing file
// or path is false with LastDosError 0, any other failure false with its code.
bool FileExists(std::string_view name, std::uint8_t mask);
// Renames when FileExists (old, mask); 2 when it does not, 15 for an invalid
// drive, 17 across drives.
void RenameFile(std::string_view oldName, std::string_view newName, std::uint8_t mask);
// RenameFile's checks, then the rename replaces a file at the new name in
// one step (the drill file, a log's backup); a read-only file there is kept
// and the answer is 5.
void ReplaceFile(std::string_view oldName, std::string_view newName, std::uint8_t mask);
// Deletes when the file's attributes meet the mask, else 2.
void DeleteFile(std::string_view name, std::uint8_t mask);

// The name handed to the system: without spaces, and without a trailing
// backslash when it holds more than one ("C:\TEMP\" is "C:\TEMP", "C:\" stays).
String255 SystemName(std::string_view name);
// The drive a system name starts with, 1 for A: to 26 for Z:, the current
// drive when it names none; 0 with LastDosError 15 for any other character
// before ":".
std::uint8_t DriveOfName(std::string_view systemName);

}  // namespace tavrin
