// DOS file services on Linux: DOS names resolved case-insensitively, fds as handles, errno as
// codes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/files.h"
#include "host/signals.h"
#include "textnum/words.h"

namespace tavrin::host {

namespace {

// Archive and system have no place in a Unix inode; they live in this
// extended attribute as one byte holding the two bits.
constexpr const char* kAttributeXattr = "user.tavrin.dosattrib";
constexpr std::uint8_t kXattrBits = kArchive | kSystem;

constexpr std::uint8_t kDriveC = 2;  // 0-based, as DOS function 19h counts

struct DeviceEntry {
  std::string_view dosName;
  const char* hostPath;
};
constexpr DeviceEntry kDevices[] = {
    {"PRN", "/dev/lp0"},  {"LPT1", "/dev/lp0"},  {"LPT2", "/dev/lp1"},   {"LPT3", "/dev/lp2"},
    {"LPT4", "/dev/lp3"}, {"AUX", "/dev/ttyS0"}, {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"},
    {"CON", "/dev/tty"},  {"NUL", "/dev/null"},
};

// What the layer knows of each handle it opened, by descriptor.
struct HandleState {
  bool device = false;               // a reserved device name: any failure on it is "not ready"
  bool stream = false;               // the bytes pass once; the position is counted here
  bool endAtPointer = false;         // opened for writing: the end of a stream is where writes land
  std::uint64_t streamPosition = 0;  // bytes read from or written to the stream so far
  std::string path;                  // the host path it was opened under, for a failure's report
};
std::vector<HandleState> handleStates;

// The state of a handle; descriptors the layer did not open have the plain one.
HandleState* StateOf(int fd) {
  auto index = static_cast<std::size_t>(fd);
  return fd >= 0 && index < handleStates.size() ? &handleStates[index] : nullptr;
}

void RememberHandle(int fd, const HandleState& state) {
  if (fd < 0) return;
  auto index = static_cast<std::size_t>(fd);
  if (index >= handleStates.size()) handleStates.resize(index + 1);
  handleStates[index] = state;
}

// DOS's extended error information on this host: the system's reason of the
// last call that failed by a system error, the host path it concerned, the
// code it was answered with. Every call clears it first; callPath is the
// path the running call concerns, once known.
HostFailure lastFailure;
std::string callPath;

// The start of a DOS call: no failure yet, no path known.
void StartCall() {
  lastFailure = HostFailure{};
  callPath.clear();
}

// The call concerns this host path (a file, or the directory a new file goes into).
void CallOn(std::string_view path) {
  callPath = path;
}

// The call concerns the file open on fd.
void CallOnHandle(int fd) {
  const HandleState* state = StateOf(fd);
  callPath = state != nullptr ? state->path : std::string();
}

bool IsDeviceHandle(int fd) {
  const HandleState* state = StateOf(fd);
  return state != nullptr && state->device;
}

std::string Upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = UpperChar(c);
  return s;
}

// The host name for a new entry: the DOS name in lower case, in UTF-8; code
// 255 is the blank that the DOS view of host names uses.
std::string NewHostName(std::string_view dosComponent) {
  std::string out;
  for (char c : dosComponent) {
    char lower = LowerChar(c);
    if (static_cast<unsigned char>(lower) == 0xFF) {
      out += ' ';
    } else {
      out += HostOfCp866(std::string_view(&lower, 1));
    }
  }
  return out;
}

// The part of a name before its last "." (all of it without one).
std::string_view BaseOf(std::string_view name) {
  return name.substr(0, name.rfind('.'));
}

// Whether the letter at position i of a name part is upper case, taken from
// the nearest letter at or before it (the last one past its end); a part
// without letters counts as lower case.
bool UpperCaseAt(std::string_view part, std::size_t i) {
  if (part.empty()) return false;
  for (std::size_t k = std::min(i, part.size() - 1) + 1; k > 0; --k) {
    char c = part[k - 1];
    if (LowerChar(c) != c) return true;
    if (UpperChar(c) != c) return false;
  }
  return false;
}

// The host name of an existing file in dir with the same base name as the
// DOS name (case-insensitively), the first in byte order; "" when none is
// there or dir cannot be listed.
std::string SiblingWithBase(const std::string& dir, std::string_view dosBase) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  const std::string wanted = Upper(dosBase);
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || e->d_type == DT_DIR) continue;
    std::string view = Cp866OfHost(name, true);
    if (Upper(BaseOf(view)) != wanted) continue;
    if (best.empty() || name < std::string_view(best)) best = std::string(name);
  }
  closedir(d);
  return best;
}

// The host name for a new entry in dir: beside a file with the same base name
// it takes that file's spelling of the base and its extension's case
// (B01.GBR gives B01.DRL, Board.Gbr gives Board.Drl), so that make's
// "%.DRL: %.GBR" rules see their targets; otherwise lower case.
std::string NewHostNameBeside(const std::string& dir, std::string_view dosComponent) {
  const std::string_view base = BaseOf(dosComponent);
  if (base.empty()) return NewHostName(dosComponent);
  const std::string sibling = SiblingWithBase(dir, base);
  if (sibling.empty()) return NewHostName(dosComponent);
  std::string out(BaseOf(sibling));
  if (base.size() == dosComponent.size()) return out;
  const std::string view = Cp866OfHost(sibling, true);
  const std::size_t dot = view.rfind('.');
  // The case of the sibling's extension, or of its base when it has none.
  const std::string_view model =
      dot == std::string::npos ? std::string_view(view) : std::string_view(view).substr(dot + 1);
  const std::string_view extension = dosComponent.substr(base.size() + 1);
  std::string cased;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    cased += UpperCaseAt(model, i) ? UpperChar(extension[i]) : LowerChar(extension[i]);
  }
  out += '.';
  for (char c : cased) {
    out += static_cast<unsigned char>(c) == 0xFF ? std::string(" ")
                                                 : HostOfCp866(std::string_view(&c, 1));
  }
  return out;
}

// Where a DOS name leads on the host.
struct Resolved {
  std::string path;            // the host path
  std::string hostName;        // the host name of the last component ("" for the root)
  bool exists = false;         // the last component matched an entry
  bool device = false;         // a reserved device name
  bool directoryForm = false;  // the name ends in a separator: it names a directory
};

bool EntryExists(const std::string& dir, const std::string& name) {
  struct stat st;
  const std::string path = dir.empty() ? name : dir + "/" + name;
  return lstat(path.c_str(), &st) == 0;
}

// A component of printable ASCII other than "?" is its own DOS view and is
// the view of no other host name, so looking it up needs no listing.
bool PlainAscii(std::string_view component) {
  return std::all_of(component.begin(), component.end(),
                     [](char c) { return c > ' ' && c < 0x7F && c != '?'; });
}

// Finds the entry of directory dir whose DOS view is component: an exact view
// wins, then the name in lower case (as the program creates names), else the
// first case-insensitive match in byte order of the host names. The first
// two are looked up directly, so most names cost no directory listing.
// A directory that could not be read to its end leaves its errno in
// readError: such a name is neither found nor free.
bool MatchEntry(const std::string& dir, std::string_view component, std::string& hostName,
                int& readError) {
  readError = 0;
  if (PlainAscii(component)) {
    for (const std::string& candidate : {std::string(component), NewHostName(component)}) {
      if (EntryExists(dir, candidate)) {
        hostName = candidate;
        return true;
      }
    }
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    // A directory that may be searched but not listed: try the name itself,
    // then in lower case, as it would have been created.
    for (const std::string& candidate : {HostOfCp866(component), NewHostName(component)}) {
      if (EntryExists(dir, candidate)) {
        hostName = candidate;
        return true;
      }
    }
    return false;
  }
  std::string wanted = Upper(component);
  bool found = false;
  std::string best;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (e == nullptr) {
      readError = errno;
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string view = Cp866OfHost(name, true);
    if (view == component) {
      best = std::string(name);
      found = true;
      break;
    }
    if (Upper(view) == wanted && (!found || name < std::string_view(best))) {
      best = std::string(name);
      found = true;
    }
  }
  closedir(d);
  // A match before the failure need not be the first one in byte order.
  if (readError != 0) return false;
  if (found) hostName = best;
  return found;
}

// Splits a DOS name into drive check, root flag and components, and resolves
// every component but the last to an existing directory entry.
DosCode Resolve(std::string_view name, Resolved& out) {
  out = Resolved{};
  if (name.size() >= 2 && name[1] == ':') {
    char drive = static_cast<char>(UpperChar(name[0]));
    if (drive != 'C') return kInvalidDrive;
    name.remove_prefix(2);
  }
  if (name.empty()) return kFileNotFound;
  bool absolute = name.front() == '\\' || name.front() == '/';
  out.directoryForm = name.back() == '\\' || name.back() == '/';
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      if (i > start) components.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string path = absolute ? "/" : "";
  auto join = [&](const std::string& base, std::string_view part) {
    if (base.empty()) return std::string(part);
    if (base.back() == '/') return base + std::string(part);
    return base + "/" + std::string(part);
  };
  if (components.empty()) {
    out.path = absolute ? "/" : ".";
    out.exists = true;
    return kDosOk;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string_view c = components[i];
    bool last = i + 1 == components.size();
    if (c == "." || c == "..") {
      path = join(path, c);
      if (last) {
        out.exists = true;
        out.hostName = std::string(c);
      }
      continue;
    }
    if (last) {
      // A device name stays a device in any directory and with any extension.
      std::string base = Upper(c.substr(0, c.find('.')));
      for (const DeviceEntry& d : kDevices) {
        if (d.dosName == base) {
          out.path = d.hostPath;
          out.hostName = base;
          out.exists = true;
          out.device = true;
          return kDosOk;
        }
      }
    }
    std::string hostName;
    int readError = 0;
    if (MatchEntry(path, c, hostName, readError)) {
      path = join(path, hostName);
      if (last) {
        out.exists = true;
        out.hostName = hostName;
      }
    } else if (readError != 0) {
      return DosCodeOfErrno(readError);
    } else if (last) {
      out.hostName = NewHostNameBeside(path, c);
      path = join(path, out.hostName);
    } else {
      return kPathNotFound;
    }
  }
  out.path = path.empty() ? "." : path;
  return kDosOk;
}

// A missing last component is "file not found", a missing or wrong directory
// on the way "path not found".
DosCode CodeOfLookupErrno(int error) {
  if (error == ENOENT) return kFileNotFound;
  return DosCodeOfErrno(error);
}

std::uint8_t XattrBits(const char* path, bool directory) {
  unsigned char value = 0;
  ssize_t n = getxattr(path, kAttributeXattr, &value, 1);
  if (n == 1) return value & kXattrBits;
  return directory ? 0 : kArchive;
}

std::uint8_t AttributesOf(const Resolved& r, const struct stat& st) {
  bool directory = S_ISDIR(st.st_mode);
  std::uint8_t a = 0;
  if ((st.st_mode & S_IWUSR) == 0) a |= kReadOnly;
  if (!r.hostName.empty() && r.hostName.front() == '.' && r.hostName != "." && r.hostName != "..") {
    a |= kHidden;
  }
  if (directory) a |= kDirectory;
  a |= XattrBits(r.path.c_str(), directory);
  return a;
}

// Opens with EINTR retried; a recorded Ctrl-Break is acted on first.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    CheckBreak();
    int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Pipes, FIFOs, terminals, sockets and the character devices (NUL, the
// printer and serial ports) pass their bytes once and cannot move. So do the
// kernel's generated files: they report size 0 and refuse a move to the end,
// though they hold text up to the read that returns nothing.
bool IsStream(int fd, const struct stat& st) {
  if (S_ISREG(st.st_mode)) return st.st_size == 0 && lseek(fd, 0, SEEK_END) < 0;
  return !S_ISBLK(st.st_mode);
}

// Finishes an open: directories are not files, a file beyond a 32-bit file
// pointer is refused (read through such a pointer it would seem to end at
// once), streams and devices are remembered. writing: the handle was opened
// to write, so the end of a stream on it is where its writes land.
DosCode FinishOpen(int fd, const Resolved& r, bool writing, DosHandle& handle) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return DosCodeOfErrno(error);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  if (S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(UINT32_MAX)) {
    close(fd);
    return DosCodeOfErrno(EOVERFLOW);
  }
  if (fd > 0xFFFF) {
    close(fd);
    return kTooManyOpenFiles;
  }
  RememberHandle(fd, HandleState{r.device, IsStream(fd, st), writing, 0, r.path});
  handle = static_cast<DosHandle>(fd);
  return kDosOk;
}

// One read with EINTR retried; a recorded Ctrl-Break is acted on first.
ssize_t ReadRetrying(int fd, void* memory, std::size_t count) {
  for (;;) {
    CheckBreak();
    ssize_t n = read(fd, memory, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// A failed transfer's errno: a device is "not ready", whatever the cause.
DosCode CodeOfTransferErrno(int fd, int error) {
  return IsDeviceHandle(fd) ? kDriveNotReady : DosCodeOfErrno(error);
}

// A move on a stream, counted rather than made: see DosSeek in files.h.
DosCode SeekStream(int fd, std::int32_t offset, std::uint8_t origin, std::uint32_t& position) {
  HandleState& state = *StateOf(fd);
  const auto here = static_cast<std::int64_t>(state.streamPosition);
  std::int64_t target = here + offset;
  if (origin == kFromStart) target = static_cast<std::uint32_t>(offset);
  if (origin == kFromEnd && !state.endAtPointer) return kSeekError;
  if (target < here) return kSeekError;
  if (target > here) {
    // Forward, on a stream being read: the bytes in between are read and dropped.
    if (state.endAtPointer) return kSeekError;
    char scratch[4096];
    for (std::int64_t left = target - here; left > 0;) {
      ssize_t n =
          ReadRetrying(fd, scratch, static_cast<std::size_t>(std::min<std::int64_t>(left, 4096)));
      if (n < 0) return CodeOfTransferErrno(fd, errno);
      if (n == 0) break;  // past the end, the pointer stands beyond it as on a file
      left -= n;
    }
    StateOf(fd)->streamPosition = static_cast<std::uint64_t>(target);
  }
  if (target > static_cast<std::int64_t>(UINT32_MAX)) return kOtherFailure;
  position = static_cast<std::uint32_t>(target);
  return kDosOk;
}

std::uint16_t PackDate(const struct tm& t) {
  return static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}
std::uint16_t PackTime(const struct tm& t) {
  return static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// The DOS view of a host path, component by component.
std::string DosFormOf(std::string_view hostPath, bool upper) {
  std::string out("C:");
  std::size_t start = 0;
  bool any = false;
  for (std::size_t i = 0; i <= hostPath.size(); ++i) {
    if (i == hostPath.size() || hostPath[i] == '/') {
      if (i > start) {
        std::string view = Cp866OfHost(hostPath.substr(start, i - start), true);
        out += '\\';
        out += upper ? Upper(view) : view;
        any = true;
      }
      start = i + 1;
    }
  }
  if (!any) out += '\\';
  return out;
}

std::string AbsoluteHostPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return path;
  std::string cwd = buffer;
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

// A name that must name an existing entry: 2 when nothing is there.
DosCode ResolveExisting(std::string_view name, Resolved& r) {
  if (DosCode code = Resolve(name, r)) return code;
  return r.exists ? kDosOk : kFileNotFound;
}

// The two names of a rename: an existing entry, and a new name that can be
// reached; neither may be a device.
DosCode ResolveRename(std::string_view oldName, std::string_view newName, Resolved& from,
                      Resolved& to) {
  if (DosCode code = ResolveExisting(oldName, from)) return code;
  if (DosCode code = Resolve(newName, to)) return code;
  if (from.device || to.device) return kAccessDenied;
  return kDosOk;
}

// A failed rename's errno: another file system is 17, a name that has gone
// on the way is a path not found.
DosCode CodeOfRenameErrno(int error) {
  if (error == EXDEV) return kNotSameDevice;
  return error == ENOENT ? kPathNotFound : DosCodeOfErrno(error);
}

// The work files this process created with DosCreateWork, by the DOS name
// they were created under. An unnamed one (O_TMPFILE) lives only through its
// kept descriptor, so that nothing is left when the process dies; a named
// one (the file system has no unnamed files) is reached by the host path
// created, never by resolving the DOS name again.
struct WorkEntry {
  std::string dosName;  // upper case, as it was given
  int kept = -1;        // unnamed: the descriptor that keeps the file; -1 when named
  std::string path;     // named: the host path created; unnamed: its directory
};
std::vector<WorkEntry> workEntries;
bool unnamedWorkFiles = true;  // false: as on a file system without O_TMPFILE

WorkEntry* WorkEntryOf(std::string_view name) {
  const std::string wanted = Upper(name);
  for (WorkEntry& entry : workEntries) {
    if (entry.dosName == wanted) return &entry;
  }
  return nullptr;
}

void ForgetWorkEntry(const WorkEntry* entry) {
  workEntries.erase(workEntries.begin() + (entry - workEntries.data()));
}

std::string ProcPathOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A descriptor of its own on an unnamed work file, at position 0: through
// /proc, else (no /proc mounted) a duplicate of the kept one moved to the start.
int ReopenUnnamed(const WorkEntry& entry, int flags) {
  int fd = OpenRetrying(ProcPathOf(entry.kept).c_str(), flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = fcntl(entry.kept, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0 && lseek(fd, 0, SEEK_SET) < 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

DosCode ReopenWork(const WorkEntry& entry, std::uint8_t access, DosHandle& handle) {
  const int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  const int fd =
      entry.kept >= 0 ? ReopenUnnamed(entry, flags) : OpenRetrying(entry.path.c_str(), flags);
  if (fd < 0) return CodeOfLookupErrno(errno);
  Resolved r;
  r.path = entry.path;
  r.exists = true;
  return FinishOpen(fd, r, access == kOpenWrite, handle);
}

DosCode AttributesOfWork(const WorkEntry& entry, std::uint8_t& attributes) {
  struct stat st;
  const int result = entry.kept >= 0 ? fstat(entry.kept, &st) : lstat(entry.path.c_str(), &st);
  if (result != 0) return CodeOfLookupErrno(errno);
  attributes = kArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  return kDosOk;
}

// The process number of a hidden name ".tavrin-<pid>-<n>" this layer links a
// finished file under; 0 for any other name.
long HiddenNameOwner(const char* name) {
  constexpr std::string_view kPrefix = ".tavrin-";
  const std::string_view text(name);
  if (text.substr(0, kPrefix.size()) != kPrefix) return 0;
  std::string_view rest = text.substr(kPrefix.size());
  long pid = 0;
  std::size_t i = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 10; ++i) {
    pid = pid * 10 + (rest[i] - '0');
  }
  if (i == 0 || i >= rest.size() || rest[i] != '-' || i + 1 == rest.size()) return 0;
  for (std::size_t j = i + 1; j < rest.size(); ++j) {
    if (rest[j] < '0' || rest[j] > '9') return 0;
  }
  return pid;
}

// A process killed between the link under its hidden name and the rename
// left that name behind: beside the file it publishes, a run removes such a
// name of a process that no longer exists, never one of a live process.
void RemoveDeadHiddenNames(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const long pid = HiddenNameOwner(entry->d_name);
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// Gives an unnamed work file the name target in one step: a link under a
// fresh name beside the target, then one rename over whatever is there, so
// that an older file at the target stays whole until it is replaced.
DosCode PublishUnnamed(const WorkEntry& entry, const std::string& target) {
  const std::string directory = DirectoryOf(target);
  RemoveDeadHiddenNames(directory);
  std::string fresh;
  for (int k = 0;; ++k) {
    fresh = directory + "/.tavrin-" + std::to_string(getpid()) + "-" + std::to_string(k);
    if (linkat(AT_FDCWD, ProcPathOf(entry.kept).c_str(), AT_FDCWD, fresh.c_str(),
               AT_SYMLINK_FOLLOW) == 0) {
      break;
    }
    if (errno == ENOENT) {
      // No /proc: linking the descriptor itself needs a privilege, but may have it.
      if (linkat(entry.kept, "", AT_FDCWD, fresh.c_str(), AT_EMPTY_PATH) == 0) break;
    }
    if (errno != EEXIST || k >= 1000) return CodeOfRenameErrno(errno);
  }
  if (rename(fresh.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(fresh.c_str());
    return CodeOfRenameErrno(error);
  }
  return kDosOk;
}

}  // namespace

namespace {

// errno as a DOS code, without the record of the failure.
DosCode PlainCodeOfErrno(int error) {
  switch (error) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
      return kDriveNotReady;
    case EIO:
      return kGeneralFailure;
    default:
      return kOtherFailure;
  }
}

}  // namespace

void BeginHandleCall(DosHandle handle) {
  StartCall();
  CallOnHandle(handle);
}

DosCode DosCodeOfErrno(int error) {
  const DosCode code = PlainCodeOfErrno(error);
  if (code != kDosOk) {
    lastFailure.reason = std::strerror(error);
    lastFailure.path = callPath.empty() ? std::string() : AbsoluteHostPath(callPath);
    lastFailure.code = code;
  }
  return code;
}

const HostFailure& LastHostFailure() {
  return lastFailure;
}

DosCode DosCreate(std::string_view name, DosHandle& handle) {
  CheckBreak();
  StartCall();
  Resolved r;
  if (DosCode code = Resolve(name, r)) return code;
  CallOn(r.exists ? r.path : DirectoryOf(r.path));
  if (r.directoryForm) return kPathNotFound;  // "C:\TEMP\" names no file to create
  int flags = r.device ? O_WRONLY : O_RDWR | O_CREAT | O_TRUNC;
  int fd = OpenRetrying(r.path.c_str(), flags, 0666);
  if (fd < 0 && errno == EACCES && !r.device) {
    fd = OpenRetrying(r.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (fd < 0) return r.device ? kDriveNotReady : DosCodeOfErrno(errno);
  // A file created afresh carries the archive bit: drop a stored byte.
  if (!r.device) fremovexattr(fd, kAttributeXattr);
  return FinishOpen(fd, r, true, handle);
}

DosCode DosCreateNew(std::string_view name, DosHandle& handle, String255* createdName) {
  CheckBreak();
  StartCall();
  Resolved r;
  if (DosCode code = Resolve(name, r)) return code;
  CallOn(r.exists ? r.path : DirectoryOf(r.path));
  if (r.directoryForm) return kPathNotFound;
  // Any entry whose view matches, in any case, is taken: two runs never
  // share a work file, and a planted link is never followed.
  if (r.exists) return kFileExists;
  int fd = OpenRetrying(r.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return errno == EEXIST ? kFileExists : DosCodeOfErrno(errno);
  if (createdName != nullptr) *createdName = String255(DosFormOf(AbsoluteHostPath(r.path), false));
  return FinishOpen(fd, r, true, handle);
}

DosCode DosCreateWork(std::string_view name, DosHandle& handle, String255* createdName) {
  CheckBreak();
  StartCall();
  if (WorkEntryOf(name) != nullptr) return kFileExists;
  Resolved r;
  if (DosCode code = Resolve(name, r)) return code;
  CallOn(r.exists ? r.path : DirectoryOf(r.path));
  if (r.directoryForm) return kPathNotFound;
  if (r.exists) return kFileExists;
  WorkEntry entry{Upper(name), -1, DirectoryOf(r.path)};
  int fd = -1;
  errno = EOPNOTSUPP;
  if (unnamedWorkFiles) fd = OpenRetrying(entry.path.c_str(), O_TMPFILE | O_RDWR, 0666);
  if (fd >= 0) {
    entry.kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (entry.kept < 0) {
      const int error = errno;
      close(fd);
      return DosCodeOfErrno(error);
    }
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    // No unnamed files on this file system (or kernel): a named one, as DosCreateNew makes.
    entry.path = r.path;
    fd = OpenRetrying(r.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return errno == EEXIST ? kFileExists : DosCodeOfErrno(errno);
  } else {
    return DosCodeOfErrno(errno);
  }
  if (DosCode code = FinishOpen(fd, r, true, handle)) {
    if (entry.kept >= 0) {
      close(entry.kept);
    } else {
      unlink(entry.path.c_str());
    }
    return code;
  }
  if (createdName != nullptr) *createdName = String255(DosFormOf(AbsoluteHostPath(r.path), false));
  workEntries.push_back(std::move(entry));
  return kDosOk;
}

namespace {

// The directory locks this process holds, by the directory's identity: a
// second lock on a directory the run already holds (the run log's lock while
// the install lock is held, when a failure of the install ends the run) takes
// the same one, since a flock on a second descriptor would wait for the
// process itself.
struct HeldDirectoryLock {
  dev_t device = 0;
  ino_t inode = 0;
  int fd = -1;
  int holds = 0;
};
std::vector<HeldDirectoryLock> heldDirectoryLocks;

HeldDirectoryLock* HeldLockOf(const struct stat& directory) {
  for (HeldDirectoryLock& held : heldDirectoryLocks) {
    if (held.device == directory.st_dev && held.inode == directory.st_ino) return &held;
  }
  return nullptr;
}

HeldDirectoryLock* HeldLockByFd(int fd) {
  for (HeldDirectoryLock& held : heldDirectoryLocks) {
    if (held.fd == fd) return &held;
  }
  return nullptr;
}

// Waits for the lock: without end for a negative wait, else until the wait
// has passed (polled, so that a break is seen and the wait is bounded).
bool TakeFlock(int fd, int waitMilliseconds) {
  if (waitMilliseconds < 0) {
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return false;
      CheckBreak();
    }
    return true;
  }
  constexpr long kPollNanoseconds = 2'000'000;
  for (long waited = 0;; waited += kPollNanoseconds) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= static_cast<long>(waitMilliseconds) * 1'000'000) {
      errno = EWOULDBLOCK;
      return false;
    }
    CheckBreak();
    const timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

int DosLockDirectoryOf(std::string_view name, int waitMilliseconds) {
  CheckBreak();
  Resolved r;
  if (Resolve(name, r) != kDosOk) return -1;
  const int fd = OpenRetrying(DirectoryOf(r.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat directory {};
  if (fstat(fd, &directory) != 0) {
    close(fd);
    return -1;
  }
  if (HeldDirectoryLock* held = HeldLockOf(directory)) {
    close(fd);
    ++held->holds;
    return held->fd;
  }
  if (!TakeFlock(fd, waitMilliseconds)) {
    const bool timedOut = errno == EWOULDBLOCK;
    close(fd);
    if (!timedOut) return -1;
    // Reported as a failure on the file the lock was wanted for.
    StartCall();
    CallOn(r.path);
    DosCodeOfErrno(EWOULDBLOCK);
    return kLockTimedOut;
  }
  heldDirectoryLocks.push_back({directory.st_dev, directory.st_ino, fd, 1});
  return fd;
}

void DosUnlockDirectory(int lock) {
  if (lock < 0) return;
  HeldDirectoryLock* held = HeldLockByFd(lock);
  if (held != nullptr && --held->holds > 0) return;
  if (held != nullptr) {
    heldDirectoryLocks.erase(heldDirectoryLocks.begin() + (held - heldDirectoryLocks.data()));
  }
  close(lock);
}

std::size_t DosWorkFilesHeld() {
  return workEntries.size();
}

void AllowUnnamedWorkFiles(bool allowed) {
  unnamedWorkFiles = allowed;
}

DosCode DosOpen(std::string_view name, std::uint8_t access, DosHandle& handle) {
  CheckBreak();
  StartCall();
  if (const WorkEntry* work = WorkEntryOf(name)) return ReopenWork(*work, access, handle);
  Resolved r;
  if (DosCode code = ResolveExisting(name, r)) return code;
  CallOn(r.path);
  int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  int fd = OpenRetrying(r.path.c_str(), flags);
  if (fd < 0) return r.device ? kDriveNotReady : CodeOfLookupErrno(errno);
  return FinishOpen(fd, r, access == kOpenWrite, handle);
}

DosCode DosOpenAppending(std::string_view name, DosHandle& handle) {
  CheckBreak();
  StartCall();
  Resolved r;
  if (DosCode code = ResolveExisting(name, r)) return code;
  CallOn(r.path);
  int fd = OpenRetrying(r.path.c_str(), (r.device ? O_WRONLY : O_RDWR) | O_APPEND);
  if (fd < 0) return r.device ? kDriveNotReady : CodeOfLookupErrno(errno);
  return FinishOpen(fd, r, true, handle);
}

DosCode DosRead(DosHandle handle, void* memory, std::uint16_t count, std::uint16_t& got) {
  StartCall();
  CallOnHandle(handle);
  got = 0;
  const bool stream = DosIsStream(handle);
  if (stream) {
    // The count is a 32-bit position: at most what it can still hold is
    // read, and a byte that would pass it ends the reading with 31.
    const std::uint64_t room = UINT32_MAX - StateOf(handle)->streamPosition;
    if (room < count) count = static_cast<std::uint16_t>(std::max<std::uint64_t>(room, 1));
  }
  ssize_t n = ReadRetrying(handle, memory, count);
  if (n < 0) return CodeOfTransferErrno(handle, errno);
  if (stream) {
    HandleState& state = *StateOf(handle);
    state.streamPosition += static_cast<std::uint64_t>(n);
    if (state.streamPosition > UINT32_MAX) return kOtherFailure;
  }
  got = static_cast<std::uint16_t>(n);
  return kDosOk;
}

DosCode DosWrite(DosHandle handle, const void* memory, std::uint16_t count,
                 std::uint16_t& written) {
  StartCall();
  CallOnHandle(handle);
  written = 0;
  const char* p = static_cast<const char*>(memory);
  // The system may take a write in parts; only a failure after some bytes
  // makes a short write, which the caller reports as a full disk.
  while (written < count) {
    CheckBreak();
    ssize_t n = write(handle, p + written, count - written);
    if (n > 0) {
      written = static_cast<std::uint16_t>(written + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (written > 0 || n == 0) break;
    return CodeOfTransferErrno(handle, errno);
  }
  if (DosIsStream(handle)) StateOf(handle)->streamPosition += written;
  return kDosOk;
}

DosCode DosSeek(DosHandle handle, std::int32_t offset, std::uint8_t origin,
                std::uint32_t& position) {
  CheckBreak();
  StartCall();
  CallOnHandle(handle);
  if (DosIsStream(handle)) return SeekStream(handle, offset, origin, position);
  if (origin == kFromStart) {
    // An absolute 32-bit position always fits.
    off_t result = lseek(handle, static_cast<off_t>(static_cast<std::uint32_t>(offset)), SEEK_SET);
    if (result < 0) return CodeOfTransferErrno(handle, errno);
    position = static_cast<std::uint32_t>(result);
    return kDosOk;
  }
  if (origin == kFromCurrent) {
    // One call: the kernel refuses a move below 0 and leaves the pointer.
    off_t result = lseek(handle, offset, SEEK_CUR);
    if (result < 0) return CodeOfTransferErrno(handle, errno);
    if (result > static_cast<off_t>(UINT32_MAX)) {
      lseek(handle, result - offset, SEEK_SET);
      return DosCodeOfErrno(EOVERFLOW);
    }
    position = static_cast<std::uint32_t>(result);
    return kDosOk;
  }
  off_t before = lseek(handle, 0, SEEK_CUR);
  if (before < 0) return CodeOfTransferErrno(handle, errno);
  off_t result = lseek(handle, offset, SEEK_END);
  if (result < 0) return CodeOfTransferErrno(handle, errno);
  if (result > static_cast<off_t>(UINT32_MAX)) {
    // Beyond a 32-bit pointer (a file grown past 4 GiB while open): refused,
    // and the pointer goes back to where it stood.
    lseek(handle, before, SEEK_SET);
    return DosCodeOfErrno(EOVERFLOW);
  }
  position = static_cast<std::uint32_t>(result);
  return kDosOk;
}

DosCode DosFileSize(DosHandle handle, std::uint32_t& size) {
  CheckBreak();
  StartCall();
  CallOnHandle(handle);
  struct stat st;
  if (fstat(handle, &st) != 0) return CodeOfTransferErrno(handle, errno);
  if (st.st_size > static_cast<off_t>(UINT32_MAX)) return DosCodeOfErrno(EOVERFLOW);
  size = static_cast<std::uint32_t>(st.st_size);
  return kDosOk;
}

bool DosIsStream(DosHandle handle) {
  const HandleState* state = StateOf(handle);
  return state != nullptr && state->stream;
}

DosCode DosClose(DosHandle handle) {
  CheckBreak();
  StartCall();
  CallOnHandle(handle);
  bool device = IsDeviceHandle(handle);
  if (HandleState* state = StateOf(handle)) *state = HandleState{};
  // After EINTR the descriptor is gone on Linux; closing again could hit another file.
  if (close(handle) != 0 && errno != EINTR) {
    return device ? kDriveNotReady : DosCodeOfErrno(errno);
  }
  return kDosOk;
}

DosCode DosGetAttributes(std::string_view name, std::uint8_t& attributes) {
  CheckBreak();
  StartCall();
  if (const WorkEntry* work = WorkEntryOf(name)) return AttributesOfWork(*work, attributes);
  Resolved r;
  if (DosCode code = ResolveExisting(name, r)) return code;
  CallOn(r.path);
  if (r.device) {
    attributes = 0;
    return kDosOk;
  }
  struct stat st;
  if (stat(r.path.c_str(), &st) != 0) return CodeOfLookupErrno(errno);
  attributes = AttributesOf(r, st);
  return kDosOk;
}

bool DosIsPlainFile(std::string_view name) {
  CheckBreak();
  StartCall();
  Resolved r;
  if (ResolveExisting(name, r) != kDosOk || r.device) return false;
  struct stat st;
  return stat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

DosCode DosSetAttributes(std::string_view name, std::uint8_t attributes) {
  CheckBreak();
  StartCall();
  Resolved r;
  if (DosCode code = ResolveExisting(name, r)) return code;
  CallOn(r.path);
  if (r.device) return kAccessDenied;
  struct stat st;
  if (stat(r.path.c_str(), &st) != 0) return CodeOfLookupErrno(errno);
  bool directory = S_ISDIR(st.st_mode);
  if ((attributes & kVolumeLabel) != 0 || ((attributes & kDirectory) != 0) != directory) {
    return kAccessDenied;
  }
  bool readOnly = (attributes & kReadOnly) != 0;
  bool wasReadOnly = (st.st_mode & S_IWUSR) == 0;
  // The stored byte needs a writable file: it is written before the file
  // becomes read-only, and after it stops being so.
  auto storeBits = [&]() -> DosCode {
    unsigned char bits = attributes & kXattrBits;
    std::uint8_t standard = directory ? 0 : kArchive;
    if (bits == standard) {
      if (removexattr(r.path.c_str(), kAttributeXattr) != 0 && errno != ENODATA &&
          errno != ENOTSUP) {
        return DosCodeOfErrno(errno);
      }
      return kDosOk;
    }
    if (setxattr(r.path.c_str(), kAttributeXattr, &bits, 1, 0) != 0) return DosCodeOfErrno(errno);
    return kDosOk;
  };
  mode_t mode = st.st_mode & 07777;
  if (readOnly && !wasReadOnly) {
    if (DosCode code = storeBits()) return code;
    if (chmod(r.path.c_str(), mode & ~mode_t{0222}) != 0) return DosCodeOfErrno(errno);
    return kDosOk;
  }
  if (!readOnly && wasReadOnly) {
    if (chmod(r.path.c_str(), mode | S_IWUSR) != 0) return DosCodeOfErrno(errno);
  }
  return storeBits();
}

DosCode DosFindFirst(std::string_view name, std::uint8_t mask, DosFoundEntry& entry) {
  CheckBreak();
  StartCall();
  Resolved r;
  if (DosCode code = ResolveExisting(name, r)) return code;
  CallOn(r.path);
  struct stat st;
  if (stat(r.path.c_str(), &st) != 0) return CodeOfLookupErrno(errno);
  std::uint8_t attributes = r.device ? 0 : AttributesOf(r, st);
  // Ordinary files are always found; the special kinds only when asked for.
  if ((attributes & (kHidden | kSystem | kDirectory) & ~mask) != 0) return kNoMoreFiles;
  DosFoundEntry found;
  found.name = std::string_view(r.device ? r.hostName : Upper(Cp866OfHost(r.hostName, true)));
  found.size = r.device || S_ISDIR(st.st_mode)
                   ? 0
                   : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
  found.attributes = attributes;
  struct tm t {};
  time_t mtime = st.st_mtime;
  if (localtime_r(&mtime, &t) == nullptr || t.tm_year < 80) {
    t = tm{};
    t.tm_year = 80, t.tm_mon = 0, t.tm_mday = 1;
  } else if (t.tm_year > 207) {
    t = tm{};
    t.tm_year = 207, t.tm_mon = 11, t.tm_mday = 31, t.tm_hour = 23, t.tm_min = 59, t.tm_sec = 58;
  }
  found.date = PackDate(t);
  found.time = PackTime(t);
  entry = found;
  return kDosOk;
}

DosCode DosRename(std::string_view oldName, std::string_view newName) {
  CheckBreak();
  StartCall();
  Resolved from;
  Resolved to;
  if (DosCode code = ResolveRename(oldName, newName, from, to)) return code;
  CallOn(to.path);
  struct stat st;
  if (lstat(from.path.c_str(), &st) != 0) return CodeOfLookupErrno(errno);
  if (to.exists) {
    // Only the same entry under another spelling may take "its own" name.
    struct stat target;
    if (lstat(to.path.c_str(), &target) == 0 && target.st_ino == st.st_ino &&
        target.st_dev == st.st_dev && to.path == from.path) {
      return kDosOk;
    }
    return kAccessDenied;
  }
  if (renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.path.c_str(), RENAME_NOREPLACE) == 0) {
    return kDosOk;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: the name was free a moment ago.
    if (rename(from.path.c_str(), to.path.c_str()) == 0) return kDosOk;
  }
  if (errno == EEXIST) return kAccessDenied;
  return CodeOfRenameErrno(errno);
}

DosCode DosReplace(std::string_view oldName, std::string_view newName) {
  CheckBreak();
  StartCall();
  Resolved from;
  Resolved to;
  if (const WorkEntry* work = WorkEntryOf(oldName)) {
    if (DosCode code = Resolve(newName, to)) return code;
    struct stat st;
    if (to.device || (to.exists && lstat(to.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      return kAccessDenied;
    }
    if (work->kept >= 0) {
      if (DosCode code = PublishUnnamed(*work, to.path)) return code;
      close(work->kept);
    } else if (rename(work->path.c_str(), to.path.c_str()) != 0) {
      return CodeOfRenameErrno(errno);
    }
    // The file now belongs to its new name, no longer to the run.
    ForgetWorkEntry(work);
    return kDosOk;
  }
  if (DosCode code = ResolveRename(oldName, newName, from, to)) return code;
  CallOn(to.path);
  struct stat st;
  if (to.exists && lstat(to.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  if (rename(from.path.c_str(), to.path.c_str()) == 0) return kDosOk;
  return CodeOfRenameErrno(errno);
}

DosCode DosDelete(std::string_view name) {
  CheckBreak();
  StartCall();
  if (const WorkEntry* work = WorkEntryOf(name)) {
    // Closing the last descriptor discards an unnamed file, whatever close
    // answers: nothing of it is left to lose or to find. A named one goes by
    // the path created, whatever the directories on the way do now.
    if (work->kept >= 0) {
      close(work->kept);
      ForgetWorkEntry(work);
      return kDosOk;
    }
    CallOn(work->path);
    const int result = unlink(work->path.c_str());
    const int error = errno;
    ForgetWorkEntry(work);
    return result == 0 || error == EINTR ? kDosOk : DosCodeOfErrno(error);
  }
  Resolved r;
  if (DosCode code = ResolveExisting(name, r)) return code;
  CallOn(r.path);
  if (r.device) return kAccessDenied;
  struct stat st;
  if (lstat(r.path.c_str(), &st) != 0) return CodeOfLookupErrno(errno);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (unlink(r.path.c_str()) != 0) return DosCodeOfErrno(errno);
  return kDosOk;
}

std::uint8_t DosCurrentDrive() {
  return kDriveC;
}

DosCode DosCurrentDirectory(std::uint8_t drive, String255& directory) {
  CheckBreak();
  StartCall();
  if (drive != 0 && drive != kDriveC + 1) return kInvalidDrive;
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return DosCodeOfErrno(errno);
  std::string form = DosFormOf(buffer, true);
  // A directory too long for a DOS name (with its closing backslash) would
  // be cut into another one: refused instead.
  if (form.size() + 1 > String255::kCapacity) return kPathNotFound;
  directory.assign(std::string_view(form).substr(3));  // without "C:\"
  return kDosOk;
}

String255 DosFormOfHostPath(std::string_view hostPath) {
  return String255(DosFormOf(hostPath, true));
}

DosCode HostPathOf(std::string_view name, std::string& hostPath) {
  Resolved r;
  if (DosCode code = Resolve(name, r)) return code;
  hostPath = r.path;
  return r.exists ? kDosOk : kFileNotFound;
}

std::string AbsoluteHostPathOf(std::string_view name) {
  Resolved r;
  if (Resolve(name, r) != kDosOk || !r.exists || r.device) return {};
  return AbsoluteHostPath(r.path);
}

bool DirectoryWritable(std::string_view dosDirectory) {
  std::string name(dosDirectory);
  // "C:\DIR\" names the directory DIR; "C:\" is the root itself.
  if (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  std::string hostPath;
  if (HostPathOf(name, hostPath) != kDosOk || hostPath.empty()) return false;
  return access(hostPath.c_str(), W_OK | X_OK) == 0;
}

}  // namespace tavrin::host
