// Positioned reads and writes on Linux: pread and pwrite, retried on interruption and short counts.
#include "host/positioned_io.h"

#include <unistd.h>

#include <cerrno>

#include "host/files.h"
#include "host/signals.h"

namespace tavrin::host {

DosCode DosReadAt(DosHandle handle, std::uint32_t offset, void* memory, std::uint32_t count,
                  std::uint32_t& got) {
  BeginHandleCall(handle);
  got = 0;
  char* p = static_cast<char*>(memory);
  // The system may hand a read over in parts; only a read of nothing is the end.
  while (got < count) {
    CheckBreak();
    const ssize_t n = pread(handle, p + got, count - got, static_cast<off_t>(offset) + got);
    if (n > 0) {
      got += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    return DosCodeOfErrno(errno);
  }
  return kDosOk;
}

DosCode DosWriteAt(DosHandle handle, std::uint32_t offset, const void* memory,
                   std::uint32_t count) {
  BeginHandleCall(handle);
  const char* p = static_cast<const char*>(memory);
  std::uint32_t written = 0;
  while (written < count) {
    CheckBreak();
    const ssize_t n =
        pwrite(handle, p + written, count - written, static_cast<off_t>(offset) + written);
    if (n > 0) {
      written += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Some bytes then nothing, or nothing at all: a full disk.
    if (written > 0 || n == 0) return kDiskFull;
    return DosCodeOfErrno(errno);
  }
  return kDosOk;
}

}  // namespace tavrin::host
