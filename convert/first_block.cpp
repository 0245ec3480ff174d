// A look at the input's first block: shared by the readers that claim an input by its start.
#include "convert/first_block.h"

#include "base/errors.h"
#include "dosfile/buffered_file.h"
#include "host/files.h"

namespace tavrin {

bool FirstBlockSays(const String255& inputName, bool (*look)(std::string_view firstBlock)) {
  if (!host::DosIsPlainFile(inputName.view())) return false;
  OpenOnBuffer(ReadChannel, ReadChannelBlock, kReadMode, inputName.view());
  // A missing input is reported by the usual steps; any other failure to
  // open it is the input's read error, here and now.
  if (LastDosError == host::kFileNotFound || LastDosError == host::kPathNotFound) {
    LastDosError = 0;
    return false;
  }
  CheckDosError(inputName, AccessKind::Read);
  bool says = false;
  if (PeekBlock(ReadChannel, 1) != nullptr) {
    const FileBuffer& block = ReadChannelBlock;
    says = look(std::string_view(reinterpret_cast<const char*>(block.data + block.position),
                                 block.length - block.position));
  }
  // A file that opened and then failed to read is a read error of the
  // input, not a file of another kind.
  if (LastDosError != 0) {
    const std::uint8_t readError = LastDosError;
    CloseFile(ReadChannel);
    LastDosError = readError;
    CheckDosError(inputName, AccessKind::Read);
  }
  CloseFile(ReadChannel);
  LastDosError = 0;
  return says;
}

}  // namespace tavrin
