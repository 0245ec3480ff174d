// The program's file layer: DOS handles with a shared block for read-ahead and gathered output.
#pragma once

#include <cstdint>
#include <string_view>

#include "textnum/short_string.h"

namespace tavrin {

// Contract: no operation prints or ends the program. Every operation that
// touches the system leaves its outcome in LastDosError (0, a DOS code, or 14
// for a short write); AtEnd leaves it alone unless it fails. Text passes
// unchanged (code page 866, Ctrl-Z is an ordinary byte). A record is paired
// with one FileBuffer for the whole run and reused for another file only
// after CloseFile. Streams (pipes, FIFOs, devices: host::DosIsStream) are read
// to the read that returns no byte, never by moving their pointer back.

// The largest block any channel gets.
inline constexpr std::uint16_t kMaxBufferCapacity = 63994;
// The smallest block start-up accepts for the second and third channel.
inline constexpr std::uint16_t kMinBufferCapacity = 512;

// Access modes of a BufferedFile.
inline constexpr std::uint8_t kReadMode = 0;    // read an existing file
inline constexpr std::uint8_t kWriteMode = 1;   // create, or truncate an existing file
inline constexpr std::uint8_t kUpdateMode = 2;  // read and write an existing file

// Buffer states.
inline constexpr std::uint8_t kBlockClean = 0;  // input, or nothing
inline constexpr std::uint8_t kBlockDirty = 1;  // bytes that still have to be written

// Line-end codes: low four bits the first line-end character, high four
// bits the second (0 = none).
inline constexpr std::uint8_t kNoLineEnd = 0x00;
inline constexpr std::uint8_t kLineEndCr = 0x0D;
inline constexpr std::uint8_t kLineEndLf = 0x0A;
inline constexpr std::uint8_t kLineEndCrLf = 0xAD;
inline constexpr std::uint8_t kLineEndLfCr = 0xDA;

// The control record of a memory block. Callers use the fields directly:
// after PeekBlock they add what they consumed to position; after changing
// bytes in place they set state to kBlockDirty; when they open a file on the
// record they set position and length to 0. For input the logical position
// of the next unread byte is PhysicalPosition - (length - position), also
// when position lies beyond length (the next refill then skips forward).
struct FileBuffer {
  std::uint8_t* data = nullptr;
  std::uint16_t position = 0;  // next byte to hand out (input) or to fill (output)
  std::uint16_t length = 0;    // valid input bytes in the block
  std::uint16_t capacity = 0;  // size of the block
  std::uint8_t state = kBlockClean;
  std::uint16_t owner = 0;  // handle of the file whose data the block holds
};

// A file of the program. While it is not open, handle names a console
// stream: 0, 1 or 2 after InitFile for modes 0, 1, 2; 0 or 1 after CloseFile.
struct BufferedFile {
  std::uint16_t handle = 0;
  std::uint8_t mode = kReadMode;
  std::uint8_t open = 0;  // 1 while open
  FileBuffer* buffer = nullptr;
  String255 name;  // whole, up to 255 characters: the file FindFile and DeleteFile see
  // A failure of AtEnd that stays with the file until it is closed: every
  // later operation on it answers this code in LastDosError instead of
  // touching the system, so that the failure reaches the caller's next check.
  std::uint8_t pendingError = 0;
};

// 0 after a successful operation, else the code of the failure.
extern std::uint8_t LastDosError;

// The program's three channels, the DOS program's three memory blocks with a
// file record each: process-wide tables, as DOS keeps them. StartUp allocates
// the blocks (AllocateMemory, dosfile/dos_services.h) and pairs them; EndRun
// closes whatever is open on them. ReadChannel carries the file a stage reads
// (the input, the hit records, the drill file read back, the configuration
// file), WriteChannel the file it writes (the hit records, the drill text, a
// side file); two stages use them the other way round, each for a reason of
// its own: the aperture file is read on WriteChannel because every shape
// file it names is read on ReadChannel meanwhile, and the path pass sorts
// large tools through the spent hit records on ReadChannel.
extern BufferedFile ReadChannel;
extern FileBuffer ReadChannelBlock;
extern BufferedFile WriteChannel;
extern FileBuffer WriteChannelBlock;
extern BufferedFile LogFile;
extern FileBuffer LogBuffer;

// handle := console stream of the mode, mode := mode, closed, no buffer, no name.
void InitFile(BufferedFile& file, std::uint8_t mode);
// Stores the name; does nothing while the file is open.
void AssignName(BufferedFile& file, std::string_view name);
// Mode 1 creates (archive attribute) or truncates; modes 0 and 2 open an
// existing file read-only or read-write. The buffer is not touched.
void OpenFile(BufferedFile& file);
// The usual opening on a channel: InitFile in mode, paired with buffer, which
// is emptied (position and length 0), the name assigned, then OpenFile.
void OpenOnBuffer(BufferedFile& file, FileBuffer& buffer, std::uint8_t mode, std::string_view name);
// Like OpenFile in mode 1, but for the work files: creates the file only if
// nothing is at its name, never through a symbolic link, never truncating;
// LastDosError 80 when the name is taken, so the caller can pick another.
void OpenNewFile(BufferedFile& file);
// OpenNewFile for a work file: where the file system allows it the file has
// no name on disk until ReplaceFile gives it one, and DeleteFile or the end
// of the process discards it (host::DosCreateWork); OpenFile, GetAttributes,
// ReplaceFile and DeleteFile given the same name reach it.
void OpenNewWorkFile(BufferedFile& file);
// Like OpenFile in mode 2 (an existing file for reading and writing), but
// every write lands at the end of the file, also while another run appends
// to it: the run log.
void OpenFileAppending(BufferedFile& file);
// Writes what is pending (in update mode changed input goes back to its own
// place, the whole block), closes, and gives the handle back to a console
// stream; a pendingError is the answer unless writing failed. Closing a file
// that is not open does nothing and reports 0.
void CloseFile(BufferedFile& file);
// No unread input in the block and the file pointer at or past the end. On
// a stream the end is found by reading into the block, which the file takes
// over as ReadLine does. When the end cannot be found (a failed move, a file
// beyond a 32-bit pointer) the answer is false with the code in LastDosError
// and in pendingError, so that the caller's next operation on the file
// reports it however the pointer was left: never an empty file by mistake.
bool AtEnd(BufferedFile& file);
// One read straight into memory, bypassing the buffer.
void ReadRaw(BufferedFile& file, void* memory, std::uint16_t count, std::uint16_t& got);
// One write straight from memory; 14 when fewer bytes were written.
void WriteRaw(BufferedFile& file, const void* memory, std::uint16_t count);
// The file pointer as the system holds it, not corrected for the block.
std::uint32_t PhysicalPosition(BufferedFile& file);
// Settles the block (update mode writes changed input back in place, else
// buffered input is dropped), then moves to position from the start.
void SeekTo(BufferedFile& file, std::uint32_t position);
// Settles the block and moves to the end of the file.
void SeekToEnd(BufferedFile& file);
// One line of at most 255 characters and its line-end code; an empty text
// and code 0 on failure and at the end of the file.
void ReadLine(BufferedFile& file, String255& text, std::uint8_t& endCode);
// Appends the text and the line end that endCode describes (0: none).
void WriteLine(BufferedFile& file, std::string_view text, std::uint8_t endCode);
// Appends count bytes (at most the capacity) to the block.
void WriteBlock(BufferedFile& file, std::uint16_t count, const void* memory);
// Writes the first position bytes of the block to its owner; on failure the
// block stays as it was.
void FlushBuffer(FileBuffer& buffer);
// Hands unread input back to its owner by moving the owner's file pointer.
void GiveBack(FileBuffer& buffer);

// The refill behind PeekBlock.
std::uint8_t* PeekBlockRefill(BufferedFile& file, std::uint16_t count);

// count contiguous bytes at the logical position, inside the block, or
// nullptr at the end of the data (LastDosError 0, a short rest stays in the
// block) or on an error (the block emptied). Does not advance; valid until
// the next operation on the same buffer. The fast path is a few compares. On
// a stream a short rest moves to the block's start and the reads go on behind
// it, so the file pointer still stands just after the length bytes.
inline std::uint8_t* PeekBlock(BufferedFile& file, std::uint16_t count) {
  FileBuffer& b = *file.buffer;
  if (b.owner == file.handle && b.position < b.length && b.length - b.position >= count) {
    // A block read afresh holds input only; a later in-place change stays marked.
    if (file.mode != kUpdateMode && b.position == 0) b.state = kBlockClean;
    return b.data + b.position;
  }
  return PeekBlockRefill(file, count);
}

}  // namespace tavrin
