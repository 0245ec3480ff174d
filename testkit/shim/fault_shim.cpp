// A preloaded library for the fault-injection test: counts the program's file calls, fails one.
//
// Contract (environment of the program it is preloaded into):
//   TAVRIN_FAULT_DIR   only calls on paths under this directory (and on
//                      /proc/self/fd/N, the program's unnamed work files),
//                      and on the descriptors and directory streams opened
//                      there, count
//   TAVRIN_FAULT_AT    the 1-based number of the counted call to fail (0 or
//                      unset: none fails)
//   TAVRIN_FAULT_KIND  eio (the call fails with EIO), enospc (with ENOSPC) or
//                      short (a read or write moves half the bytes)
//   TAVRIN_FAULT_LOG   a file that receives one line per counted call,
//                      "N op path": the path the call names, or the one its
//                      descriptor or directory stream was opened under
// Every other call passes straight to the C library. The library holds no
// lock: the program makes its file calls from one thread.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kMaxDescriptors = 1024;
constexpr int kMaxStreams = 64;

bool trackedFd[kMaxDescriptors];
DIR* trackedStreams[kMaxStreams];
// The paths the tracked descriptors and streams were opened under, kept only
// while a log is written, so that the log tells which file a call was on.
char* fdPaths[kMaxDescriptors];
char* streamPaths[kMaxStreams];
long counted = 0;
bool configured = false;
const char* faultDir = nullptr;
size_t faultDirLength = 0;
long faultAt = 0;
int faultErrno = EIO;
bool faultShort = false;
int logFd = -1;

void Configure() {
  if (configured) return;
  configured = true;
  faultDir = getenv("TAVRIN_FAULT_DIR");
  faultDirLength = faultDir != nullptr ? strlen(faultDir) : 0;
  if (const char* at = getenv("TAVRIN_FAULT_AT")) faultAt = strtol(at, nullptr, 10);
  if (const char* kind = getenv("TAVRIN_FAULT_KIND")) {
    if (strcmp(kind, "enospc") == 0) faultErrno = ENOSPC;
    if (strcmp(kind, "short") == 0) faultShort = true;
  }
  if (const char* log = getenv("TAVRIN_FAULT_LOG")) {
    logFd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  }
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool UnderDir(const char* path) {
  Configure();
  if (faultDirLength == 0 || path == nullptr) return false;
  // The program reopens its unnamed work files through /proc.
  if (strncmp(path, "/proc/self/fd/", 14) == 0) return true;
  if (path[0] != '/') {
    // A relative name: the program works in the test directory.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    return strncmp(cwd, faultDir, faultDirLength) == 0 &&
           (cwd[faultDirLength] == '\0' || cwd[faultDirLength] == '/');
  }
  return strncmp(path, faultDir, faultDirLength) == 0 &&
         (path[faultDirLength] == '\0' || path[faultDirLength] == '/');
}

bool Tracked(int fd) {
  return fd >= 0 && fd < kMaxDescriptors && trackedFd[fd];
}

// Replaces a kept path by a copy of path (nullptr: none), while a log is written.
void KeepPath(char*& slot, const char* path) {
  free(slot);
  slot = logFd >= 0 && path != nullptr ? strdup(path) : nullptr;
}

void Track(int fd, bool on, const char* path = nullptr) {
  if (fd < 0 || fd >= kMaxDescriptors) return;
  trackedFd[fd] = on;
  KeepPath(fdPaths[fd], on ? path : nullptr);
}

const char* PathOf(int fd) {
  const char* path = fd >= 0 && fd < kMaxDescriptors ? fdPaths[fd] : nullptr;
  return path != nullptr ? path : "?";
}

// Counts one call on path and tells whether it is the one to fail.
bool Hit(const char* op, const char* path) {
  ++counted;
  if (logFd >= 0) {
    char line[4160];
    int n = snprintf(line, sizeof line, "%ld %s %.4096s\n", counted, op, path);
    if (n > 0) syscall(SYS_write, logFd, line, static_cast<size_t>(n));
  }
  return counted == faultAt;
}

// A call chosen to fail: -1 with the fault's errno.
int Fail() {
  errno = faultErrno;
  return -1;
}

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

int OpenCommon(const char* op, int dirfd, const char* path, int flags, mode_t mode, bool at) {
  const bool counts = (at && dirfd != AT_FDCWD && path[0] != '/') ? false : UnderDir(path);
  if (counts && Hit(op, path) && !faultShort) return Fail();
  int fd = at ? Next<OpenatFn>("openat")(dirfd, path, flags, mode)
              : Next<OpenFn>("open")(path, flags, mode);
  if (counts) Track(fd, true, path);
  return fd;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(args, int))
             : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("open", AT_FDCWD, path, flags, mode, false);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("open", AT_FDCWD, path, flags, mode, false);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("open", dirfd, path, flags, mode, true);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenCommon("open", dirfd, path, flags, mode, true);
}

ssize_t read(int fd, void* memory, size_t count) {
  using Fn = ssize_t (*)(int, void*, size_t);
  if (Tracked(fd) && Hit("read", PathOf(fd))) {
    if (!faultShort) return Fail();
    if (count > 1) count /= 2;
  }
  return Next<Fn>("read")(fd, memory, count);
}

ssize_t write(int fd, const void* memory, size_t count) {
  using Fn = ssize_t (*)(int, const void*, size_t);
  if (Tracked(fd) && Hit("write", PathOf(fd))) {
    if (!faultShort) return Fail();
    if (count > 1) count /= 2;
  }
  return Next<Fn>("write")(fd, memory, count);
}

ssize_t pread(int fd, void* memory, size_t count, off_t offset) {
  using Fn = ssize_t (*)(int, void*, size_t, off_t);
  if (Tracked(fd) && Hit("read", PathOf(fd))) {
    if (!faultShort) return Fail();
    if (count > 1) count /= 2;
  }
  return Next<Fn>("pread")(fd, memory, count, offset);
}
ssize_t pread64(int fd, void* memory, size_t count, off_t offset) {
  return pread(fd, memory, count, offset);
}

ssize_t pwrite(int fd, const void* memory, size_t count, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  if (Tracked(fd) && Hit("write", PathOf(fd))) {
    if (!faultShort) return Fail();
    if (count > 1) count /= 2;
  }
  return Next<Fn>("pwrite")(fd, memory, count, offset);
}
ssize_t pwrite64(int fd, const void* memory, size_t count, off_t offset) {
  return pwrite(fd, memory, count, offset);
}

off_t lseek(int fd, off_t offset, int whence) {
  using Fn = off_t (*)(int, off_t, int);
  if (Tracked(fd) && Hit("lseek", PathOf(fd)) && !faultShort) return Fail();
  return Next<Fn>("lseek")(fd, offset, whence);
}
off_t lseek64(int fd, off_t offset, int whence) {
  return lseek(fd, offset, whence);
}

int close(int fd) {
  using Fn = int (*)(int);
  const bool tracked = Tracked(fd);
  const bool failed = tracked && Hit("close", PathOf(fd)) && !faultShort;
  Track(fd, false);
  int result = Next<Fn>("close")(fd);
  // The descriptor is gone either way, as Linux closes it also on failure.
  if (failed) return Fail();
  return result;
}

int rename(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  if ((UnderDir(from) || UnderDir(to)) && Hit("rename", to) && !faultShort) return Fail();
  return Next<Fn>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  using Fn = int (*)(int, const char*, int, const char*);
  if ((UnderDir(from) || UnderDir(to)) && Hit("rename", to) && !faultShort) return Fail();
  return Next<Fn>("renameat")(fromDir, from, toDir, to);
}

int unlink(const char* path) {
  using Fn = int (*)(const char*);
  if (UnderDir(path) && Hit("unlink", path) && !faultShort) return Fail();
  return Next<Fn>("unlink")(path);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  using Fn = int (*)(int, const char*, int, const char*, int);
  if (UnderDir(to) && Hit("link", to) && !faultShort) return Fail();
  return Next<Fn>("linkat")(fromDir, from, toDir, to, flags);
}

DIR* opendir(const char* path) {
  using Fn = DIR* (*)(const char*);
  const bool counts = UnderDir(path);
  if (counts && Hit("opendir", path) && !faultShort) {
    errno = faultErrno;
    return nullptr;
  }
  DIR* d = Next<Fn>("opendir")(path);
  if (counts && d != nullptr) {
    for (int i = 0; i < kMaxStreams; ++i) {
      if (trackedStreams[i] == nullptr) {
        trackedStreams[i] = d;
        KeepPath(streamPaths[i], path);
        break;
      }
    }
  }
  return d;
}

struct dirent* readdir(DIR* d) {
  using Fn = struct dirent* (*)(DIR*);
  for (int i = 0; i < kMaxStreams; ++i) {
    if (trackedStreams[i] == d) {
      if (Hit("readdir", streamPaths[i] != nullptr ? streamPaths[i] : "?") && !faultShort) {
        errno = faultErrno;
        return nullptr;
      }
      break;
    }
  }
  return Next<Fn>("readdir")(d);
}
struct dirent64* readdir64(DIR* d) {
  using Fn = struct dirent64* (*)(DIR*);
  for (int i = 0; i < kMaxStreams; ++i) {
    if (trackedStreams[i] == d) {
      if (Hit("readdir", streamPaths[i] != nullptr ? streamPaths[i] : "?") && !faultShort) {
        errno = faultErrno;
        return nullptr;
      }
      break;
    }
  }
  return Next<Fn>("readdir64")(d);
}

int closedir(DIR* d) {
  using Fn = int (*)(DIR*);
  for (int i = 0; i < kMaxStreams; ++i) {
    if (trackedStreams[i] == d) {
      trackedStreams[i] = nullptr;
      KeepPath(streamPaths[i], nullptr);
    }
  }
  return Next<Fn>("closedir")(d);
}

}  // extern "C"
