// The buffered file layer: one block per channel, settled by the rules of its owner and state.
#include "dosfile/buffered_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "host/files.h"

namespace tavrin {

std::uint8_t LastDosError = 0;

BufferedFile ReadChannel;
FileBuffer ReadChannelBlock;
BufferedFile WriteChannel;
FileBuffer WriteChannelBlock;
BufferedFile LogFile;
FileBuffer LogBuffer;

namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;

bool OwnsBuffer(const BufferedFile& file) {
  return file.buffer != nullptr && file.buffer->owner == file.handle;
}

// One write of count bytes from the block start to handle: 14 for a short one.
std::uint8_t WriteWhole(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  std::uint16_t written = 0;
  std::uint8_t code = host::DosWrite(handle, data, count, written);
  if (code != 0) return code;
  return written < count ? host::kDiskFull : 0;
}

// A failure AtEnd left with the file, answered instead of the operation.
bool AnswerPending(const BufferedFile& file) {
  if (file.pendingError == 0) return false;
  LastDosError = file.pendingError;
  return true;
}

// The file pointer moved by delta from where it stands: one move from the
// current position, which the host refuses below 0 and beyond 32 bits.
std::uint8_t MovePointerBy(std::uint16_t handle, std::int64_t delta) {
  if (delta >= INT32_MIN && delta <= INT32_MAX) {
    std::uint32_t ignored = 0;
    return host::DosSeek(handle, static_cast<std::int32_t>(delta), host::kFromCurrent, ignored);
  }
  std::uint32_t now = 0;
  std::uint8_t code = host::DosSeek(handle, 0, host::kFromCurrent, now);
  if (code != 0) return code;
  std::int64_t target = static_cast<std::int64_t>(now) + delta;
  if (target < 0 || target > static_cast<std::int64_t>(UINT32_MAX)) return host::kOtherFailure;
  std::uint32_t ignored = 0;
  return host::DosSeek(handle, static_cast<std::int32_t>(static_cast<std::uint32_t>(target)),
                       host::kFromStart, ignored);
}

// Update mode: changed input in the block goes back over the bytes it was
// read from, the whole block. Output gathered behind an empty block (the run
// log's appends) is left as it is and written at the pointer.
std::uint8_t PrepareWriteBack(BufferedFile& file) {
  FileBuffer& b = *file.buffer;
  if (file.mode != kUpdateMode || b.length == 0) return 0;
  // The bytes moved back over are those the block holds, or the pointer
  // would land before the data the block was read from.
  assert(b.length <= b.capacity && "the write-back region lies inside the block");
  if (std::uint8_t code = MovePointerBy(file.handle, -std::int64_t{b.length})) return code;
  b.position = b.length;
  return 0;
}

// A changed block written out, in update mode over the bytes it was read
// from: 0, or the code of the failure.
std::uint8_t WriteBackBlock(BufferedFile& file) {
  if (std::uint8_t code = PrepareWriteBack(file)) return code;
  FlushBuffer(*file.buffer);
  return LastDosError;
}

// A stream's bytes pass once, so its block is never read again from a
// position: what is left unread moves to the block's start and the reads go
// on behind it until count bytes are there or a read returns none (the end).
// Bytes skipped over (position beyond length) are read and dropped. The file
// pointer keeps standing just after the length bytes of the block. A changed
// block goes out first, as before any refill; changed input of a stream has no
// place to go back to, which the host answers with a seek error.
std::uint8_t FillFromStream(BufferedFile& file, std::uint16_t count) {
  FileBuffer& b = *file.buffer;
  if (b.state == kBlockDirty) {
    if (std::uint8_t code = WriteBackBlock(file)) return code;
  }
  if (b.position > b.length) {
    if (std::uint8_t code = MovePointerBy(file.handle, b.position - b.length)) return code;
    b.position = 0;
    b.length = 0;
  }
  // The unread rest is what the block holds beyond position, or the move
  // would copy bytes from outside it.
  assert(b.position <= b.length && b.length <= b.capacity && "unread rest inside the block");
  const std::uint16_t rest = static_cast<std::uint16_t>(b.length - b.position);
  std::memmove(b.data, b.data + b.position, rest);
  b.position = 0;
  b.length = rest;
  while (b.length < count && b.length < b.capacity) {
    std::uint16_t got = 0;
    const std::uint8_t code = host::DosRead(file.handle, b.data + b.length,
                                            static_cast<std::uint16_t>(b.capacity - b.length), got);
    if (code != 0) return code;
    if (got == 0) break;
    b.length = static_cast<std::uint16_t>(b.length + got);
  }
  return 0;
}

// The end of a stream is found by reading, into the block, which the file
// takes over as a line operation does; the input read stays there for the
// next ReadLine or PeekBlock. 0 and atEnd, or the code of the failure (the
// block then emptied).
std::uint8_t FindStreamEnd(BufferedFile& file, bool& atEnd) {
  FileBuffer& b = *file.buffer;
  const std::uint8_t kept = LastDosError;
  if (b.owner != file.handle) {
    if (b.state == kBlockDirty) {
      FlushBuffer(b);
    } else {
      GiveBack(b);
    }
    const std::uint8_t code = LastDosError;
    LastDosError = kept;
    if (code != 0) return code;
    b.owner = file.handle;
    b.state = kBlockClean;
  }
  const std::uint8_t code = FillFromStream(file, 1);
  LastDosError = kept;
  if (code != 0) {
    b.position = 0;
    b.length = 0;
    return code;
  }
  atEnd = b.length == 0;
  return 0;
}

// The end of a file: its pointer against its size, which the host reads
// without moving the pointer, so that no failed move back can leave it at
// the end.
std::uint8_t FindFileEnd(BufferedFile& file, bool& atEnd) {
  std::uint32_t here = 0;
  std::uint32_t end = 0;
  std::uint8_t code = host::DosSeek(file.handle, 0, host::kFromCurrent, here);
  if (code == 0) code = host::DosFileSize(file.handle, end);
  atEnd = here >= end;
  return code;
}

// Every way of opening ends alike: the file holds the handle it got, or is
// closed, and the code is the one the caller reads.
void TakeOpenResult(BufferedFile& file, std::uint8_t code, host::DosHandle handle) {
  if (code == 0) {
    file.handle = handle;
    file.open = 1;
  } else {
    file.open = 0;
  }
  file.pendingError = 0;
  LastDosError = code;
}

}  // namespace

void InitFile(BufferedFile& file, std::uint8_t mode) {
  file.handle = mode;  // the console stream of the mode: input, output, error
  file.mode = mode;
  file.open = 0;
  file.buffer = nullptr;
  file.name.clear();
  file.pendingError = 0;
}

void AssignName(BufferedFile& file, std::string_view name) {
  if (file.open != 0) return;
  file.name.assign(name);
}

void OpenFile(BufferedFile& file) {
  host::DosHandle handle = 0;
  const std::uint8_t code =
      file.mode == kWriteMode
          ? host::DosCreate(file.name, handle)
          : host::DosOpen(file.name,
                          file.mode == kUpdateMode ? host::kOpenReadWrite : host::kOpenRead,
                          handle);
  TakeOpenResult(file, code, handle);
}

void OpenOnBuffer(BufferedFile& file, FileBuffer& buffer, std::uint8_t mode,
                  std::string_view name) {
  InitFile(file, mode);
  file.buffer = &buffer;
  buffer.position = 0;
  buffer.length = 0;
  AssignName(file, name);
  OpenFile(file);
}

void OpenNewFile(BufferedFile& file) {
  host::DosHandle handle = 0;
  const std::uint8_t code = host::DosCreateNew(file.name, handle);
  TakeOpenResult(file, code, handle);
}

void OpenNewWorkFile(BufferedFile& file) {
  host::DosHandle handle = 0;
  const std::uint8_t code = host::DosCreateWork(file.name, handle);
  TakeOpenResult(file, code, handle);
}

void OpenFileAppending(BufferedFile& file) {
  host::DosHandle handle = 0;
  const std::uint8_t code = host::DosOpenAppending(file.name, handle);
  TakeOpenResult(file, code, handle);
}

void FlushBuffer(FileBuffer& buffer) {
  if (buffer.position == 0) {
    LastDosError = 0;
    return;
  }
  // The bytes written are the block's first position bytes: beyond the
  // capacity they would be memory the block does not own.
  assert(buffer.position <= buffer.capacity && "the write-back region lies inside the block");
  std::uint8_t code = WriteWhole(buffer.owner, buffer.data, buffer.position);
  LastDosError = code;
  if (code != 0) return;  // the block keeps its bytes and counters
  buffer.position = 0;
  buffer.length = 0;
  buffer.state = kBlockClean;
}

void GiveBack(FileBuffer& buffer) {
  LastDosError = 0;
  if (buffer.position == buffer.length) {
    // Nothing unread to give back, but the consumed input must not stay
    // either: a file that takes the block over next would find it at the
    // front of its own output.
    if (buffer.state == kBlockClean) buffer.position = buffer.length = 0;
    return;
  }
  std::int64_t unread = std::int64_t{buffer.length} - std::int64_t{buffer.position};
  if (std::uint8_t code = MovePointerBy(buffer.owner, -unread)) {
    LastDosError = code;
    return;
  }
  buffer.position = 0;
  buffer.length = 0;
}

void CloseFile(BufferedFile& file) {
  if (file.open == 0) {
    LastDosError = 0;
    return;
  }
  std::uint8_t pending = 0;
  if (OwnsBuffer(file) && file.buffer->state == kBlockDirty) {
    pending = WriteBackBlock(file);
  }
  std::uint8_t closed = host::DosClose(file.handle);
  file.handle = file.mode == kReadMode ? 0 : 1;
  file.open = 0;
  if (pending == 0) pending = file.pendingError;
  file.pendingError = 0;
  LastDosError = pending != 0 ? pending : closed;
}

bool AtEnd(BufferedFile& file) {
  if (AnswerPending(file)) return false;
  if (OwnsBuffer(file) && file.buffer->position < file.buffer->length) return false;
  bool atEnd = false;
  const std::uint8_t code = host::DosIsStream(file.handle) && file.buffer != nullptr
                                ? FindStreamEnd(file, atEnd)
                                : FindFileEnd(file, atEnd);
  // A file whose end cannot be found is not at its end: the failure is left
  // for the caller's next read to report, never taken for an empty file.
  if (code != 0) {
    LastDosError = code;
    file.pendingError = code;
    return false;
  }
  return atEnd;
}

void ReadRaw(BufferedFile& file, void* memory, std::uint16_t count, std::uint16_t& got) {
  if (AnswerPending(file)) return;
  std::uint16_t n = 0;
  std::uint8_t code = host::DosRead(file.handle, memory, count, n);
  if (code == 0) got = n;
  LastDosError = code;
}

void WriteRaw(BufferedFile& file, const void* memory, std::uint16_t count) {
  if (AnswerPending(file)) return;
  std::uint16_t written = 0;
  std::uint8_t code = host::DosWrite(file.handle, memory, count, written);
  if (code == 0 && written < count) code = host::kDiskFull;
  LastDosError = code;
}

std::uint32_t PhysicalPosition(BufferedFile& file) {
  if (AnswerPending(file)) return 0;
  std::uint32_t position = 0;
  LastDosError = host::DosSeek(file.handle, 0, host::kFromCurrent, position);
  return position;
}

void SeekTo(BufferedFile& file, std::uint32_t position) {
  if (AnswerPending(file)) return;
  if (OwnsBuffer(file)) {
    FileBuffer& b = *file.buffer;
    if (b.state == kBlockDirty) {
      if (std::uint8_t code = WriteBackBlock(file)) {
        LastDosError = code;
        return;
      }
    } else {
      b.position = 0;
      b.length = 0;
    }
  }
  std::uint32_t ignored = 0;
  LastDosError =
      host::DosSeek(file.handle, static_cast<std::int32_t>(position), host::kFromStart, ignored);
}

void SeekToEnd(BufferedFile& file) {
  if (AnswerPending(file)) return;
  if (OwnsBuffer(file)) {
    FileBuffer& b = *file.buffer;
    if (b.state == kBlockDirty) {
      // Changed input goes back to its own place first, as for SeekTo.
      if (std::uint8_t code = WriteBackBlock(file)) {
        LastDosError = code;
        return;
      }
    }
    GiveBack(b);
    if (LastDosError != 0) return;
  }
  std::uint32_t ignored = 0;
  LastDosError = host::DosSeek(file.handle, 0, host::kFromEnd, ignored);
}

void ReadLine(BufferedFile& file, String255& text, std::uint8_t& endCode) {
  FileBuffer& b = *file.buffer;
  text.clear();
  endCode = 0;
  if (AnswerPending(file)) return;
  if (b.state == kBlockDirty) {
    FlushBuffer(b);
    if (LastDosError != 0) return;
  }
  if (b.owner != file.handle) {
    GiveBack(b);
    if (LastDosError != 0) return;
    b.owner = file.handle;
  }
  b.state = kBlockClean;
  char first = 0;  // the CR or LF seen, 0 while none
  for (;;) {
    if (b.position >= b.length) {
      std::uint16_t got = 0;
      std::uint8_t code = host::DosRead(file.handle, b.data, b.capacity, got);
      if (code != 0) {
        text.clear();
        endCode = 0;
        LastDosError = code;
        return;
      }
      b.position = 0;
      b.length = got;
      if (got == 0) break;
    }
    // A read never hands out more than the block's capacity, and a line
    // takes only bytes before length.
    assert(b.position < b.length && b.length <= b.capacity && "a line is read from valid input");
    if (first == 0) {
      // The text up to the next line end, in one sweep over the block.
      const char* start = reinterpret_cast<const char*>(b.data) + b.position;
      std::size_t available = b.length - b.position;
      std::size_t room = String255::kCapacity - text.size();
      std::size_t n = 0;
      while (n < available && start[n] != kCr && start[n] != kLf) ++n;
      if (n > room) {
        // 255 characters: the next byte starts the next line's text.
        text.append(std::string_view(start, room));
        b.position = static_cast<std::uint16_t>(b.position + room);
        break;
      }
      text.append(std::string_view(start, n));
      b.position = static_cast<std::uint16_t>(b.position + n);
      if (n == available) continue;  // refill and go on
      first = start[n];
      endCode = static_cast<std::uint8_t>(first);
      ++b.position;
      continue;
    }
    char next = static_cast<char>(b.data[b.position]);
    if ((first == kCr && next == kLf) || (first == kLf && next == kCr)) {
      endCode = static_cast<std::uint8_t>(first + 16 * next);
      ++b.position;
    }
    break;  // any other byte belongs to the next line
  }
  LastDosError = 0;
}

void WriteLine(BufferedFile& file, std::string_view text, std::uint8_t endCode) {
  if (AnswerPending(file)) return;
  FileBuffer& b = *file.buffer;
  if (b.state == kBlockDirty && b.position >= b.capacity) {
    FlushBuffer(b);
    if (LastDosError != 0) return;
  }
  if (b.owner != file.handle) {
    if (b.state == kBlockDirty) {
      FlushBuffer(b);
    } else {
      GiveBack(b);
    }
    if (LastDosError != 0) return;
    b.owner = file.handle;
  }
  b.state = kBlockDirty;
  if (text.size() > String255::kCapacity) text = text.substr(0, String255::kCapacity);
  char ends[2];
  std::size_t endCount = 0;
  if ((endCode & 0x0F) != 0) ends[endCount++] = static_cast<char>(endCode & 0x0F);
  if ((endCode >> 4) != 0) ends[endCount++] = static_cast<char>(endCode >> 4);
  for (std::string_view part : {text, std::string_view(ends, endCount)}) {
    while (!part.empty()) {
      if (b.position >= b.capacity) {
        // The block is full: all of it goes out, capacity bytes.
        std::uint8_t code = WriteWhole(file.handle, b.data, b.capacity);
        if (code != 0) {
          LastDosError = code;
          return;
        }
        b.position = 0;
        b.length = 0;
      }
      // A full block went out just above, so the copy stays inside it.
      assert(b.position < b.capacity && "output is gathered inside the block");
      std::size_t n = std::min<std::size_t>(part.size(), b.capacity - b.position);
      std::memcpy(b.data + b.position, part.data(), n);
      b.position = static_cast<std::uint16_t>(b.position + n);
      part.remove_prefix(n);
    }
  }
  LastDosError = 0;
}

std::uint8_t* PeekBlockRefill(BufferedFile& file, std::uint16_t count) {
  FileBuffer& b = *file.buffer;
  if (AnswerPending(file)) return nullptr;
  b.owner = file.handle;
  if (file.mode == kUpdateMode) {
    if (b.length == 0) b.state = kBlockClean;
  } else if (b.position == 0) {
    b.state = kBlockClean;
  }
  if (b.position < b.length && b.length - b.position >= count) return b.data + b.position;
  if (host::DosIsStream(file.handle)) {
    const std::uint8_t code = FillFromStream(file, count);
    LastDosError = code;
    if (code != 0) {
      b.position = 0;
      b.length = 0;
      return nullptr;
    }
    // Fewer than count bytes: the end, and the short rest stays in the block.
    return b.length - b.position >= count ? b.data + b.position : nullptr;
  }
  // A file is read again from the logical position, which the pointer
  // reaches by one move relative to the end of the block (none when the block
  // was used up); the end is the read that returns no byte, so no move is
  // spent on finding it.
  std::int64_t delta = std::int64_t{b.position} - b.length;
  if (b.state == kBlockDirty) {
    // Changed input goes back over its own bytes, which leaves the pointer
    // where it was; gathered output goes out at the pointer and moves it.
    if (file.mode != kUpdateMode || b.length == 0) delta -= b.position;
    if (std::uint8_t code = WriteBackBlock(file)) {
      LastDosError = code;
      b.position = 0;
      b.length = 0;
      return nullptr;
    }
  }
  b.position = 0;
  b.length = 0;
  b.state = kBlockClean;
  std::uint8_t code = delta != 0 ? MovePointerBy(file.handle, delta) : 0;
  // A read may bring fewer bytes than asked for before the end (a network or
  // FUSE file system, an interrupted read): the reads go on until the block is
  // full or one brings none, so that a block holds whole records as on a disk.
  while (code == 0 && b.length < b.capacity) {
    std::uint16_t got = 0;
    code = host::DosRead(file.handle, b.data + b.length,
                         static_cast<std::uint16_t>(b.capacity - b.length), got);
    if (got == 0) break;
    b.length = static_cast<std::uint16_t>(b.length + got);
  }
  assert(b.length <= b.capacity && "a refill reads at most the block's capacity");
  LastDosError = code;
  if (code != 0) {
    b.length = 0;
    return nullptr;
  }
  return b.length >= count ? b.data : nullptr;  // a short rest stays in the block
}

void WriteBlock(BufferedFile& file, std::uint16_t count, const void* memory) {
  if (AnswerPending(file)) return;
  FileBuffer& b = *file.buffer;
  if (count > b.capacity) {
    // No flush could ever make room: refused instead of waiting forever.
    LastDosError = host::kOtherFailure;
    return;
  }
  b.owner = file.handle;
  b.state = kBlockDirty;
  while (b.position >= b.capacity || b.capacity - b.position < count) {
    FlushBuffer(b);
    if (LastDosError != 0) return;
    b.state = kBlockDirty;
  }
  // The flushes above made room: the record fits behind position.
  assert(b.position + count <= b.capacity && "a block write stays inside the block");
  std::memcpy(b.data + b.position, memory, count);
  b.position = static_cast<std::uint16_t>(b.position + count);
  LastDosError = 0;
}

}  // namespace tavrin
