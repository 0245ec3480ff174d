// The texts of file errors: what the user reads for a DOS error code and the file it met.
#pragma once

#include <cstdint>
#include <string>

#include "textnum/short_string.h"

namespace tavrin {

enum class AccessKind : std::uint8_t { Read, Write };

// The file error text for LastDosError, without bell or line end: "File
// C:BOARD.GBR not found!", "Disk C: full!", "Can't write C:BOARD.DRL. Error DOS: 5!".
String255 DosErrorMessage(const String255& name, AccessKind kind);

// The line after a file error whose code came from the system: two blanks,
// the host path the call concerned, ": " and the system's own reason
// ("  /home/ann/cam/board1: Permission denied"). Empty when the code is the
// program's own, or is not the one the last failed call answered.
std::string HostReasonLine();

}  // namespace tavrin
