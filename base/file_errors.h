// The texts of file errors: what the user reads for a DOS error code and the file it met.
#pragma once

#include <cstdint>

#include "textnum/short_string.h"

namespace tavrin {

enum class AccessKind : std::uint8_t { Read, Write };

// The file error text for LastDosError, without bell or line end: "File
// C:BOARD.GBR not found!", "Disk C: full!", "Can't write C:BOARD.DRL. Error DOS: 5!".
String255 DosErrorMessage(const String255& name, AccessKind kind);

}  // namespace tavrin
