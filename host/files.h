// The host's file and directory services, in DOS terms: DOS names, handles, attributes, codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textnum/short_string.h"

namespace tavrin::host {

// Contract: every name is a DOS name in code page 866 ("C:\CAM\BOARD.GBR",
// "..\BOARD", "BOARD"; "/" separates like "\"), resolved against the host's
// file system component by component, case-insensitively by the code page
// 866 rules (an exact match wins, then the name in lower case, else the first
// match in byte order); a name that matches nothing is created in lower
// case. Drive C: is the host root and the only drive. Every function answers with a DOS code: 0 on
// success, else the code the program's messages are keyed to (2 file not found, 3 path not found, 4
// too many open files, 5 access denied, 14 disk full or short write, 15 invalid drive, 17 not the
// same device, 18 no more files, 25 seek error, 80 file exists, 150 write-protected, 152 device not
// ready, 162 and 31 general failure). File pointers are 32-bit as on DOS: a file larger than 4 GiB
// - 1 is refused when it is opened (31), and a move beyond that is 31 and leaves the pointer where
// it was. Each call first lets a recorded Ctrl-Break reach the program (signals.h).

using DosHandle = std::uint16_t;
using DosCode = std::uint8_t;

inline constexpr DosCode kDosOk = 0;
inline constexpr DosCode kFileNotFound = 2;
inline constexpr DosCode kPathNotFound = 3;
inline constexpr DosCode kTooManyOpenFiles = 4;
inline constexpr DosCode kAccessDenied = 5;
inline constexpr DosCode kDiskFull = 14;
inline constexpr DosCode kInvalidDrive = 15;
inline constexpr DosCode kNotSameDevice = 17;
inline constexpr DosCode kNoMoreFiles = 18;
inline constexpr DosCode kSeekError = 25;
inline constexpr DosCode kFileExists = 80;
inline constexpr DosCode kWriteProtected = 150;
inline constexpr DosCode kDriveNotReady = 152;
inline constexpr DosCode kGeneralFailure = 162;
inline constexpr DosCode kOtherFailure = 31;

// Attribute bits.
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;

// Access codes of DosOpen.
inline constexpr std::uint8_t kOpenRead = 0;
inline constexpr std::uint8_t kOpenWrite = 1;
inline constexpr std::uint8_t kOpenReadWrite = 2;

// Origins of DosSeek.
inline constexpr std::uint8_t kFromStart = 0;
inline constexpr std::uint8_t kFromCurrent = 1;
inline constexpr std::uint8_t kFromEnd = 2;

// errno as a DOS code (ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/
// EISDIR/ETXTBSY 5, ENOSPC/EDQUOT 14, EROFS 150, ENXIO/ENODEV 152, EIO 162,
// anything else 31). ENOENT is 2 here; the resolver gives 3 itself when a
// directory on the way is missing.
DosCode DosCodeOfErrno(int error);

// DOS's extended error information (its function 59h) on this host: after a
// file call that failed by a system error, the system's own reason, the host
// path the call concerned (the file, or the directory a new file was to go
// into; empty when unknown) and the DOS code it answered. Every file call
// clears it first, so a code the program sets itself has none.
struct HostFailure {
  std::string reason;
  std::string path;
  DosCode code = kDosOk;
};
const HostFailure& LastHostFailure();
// The start of a call on an open file made outside this file's calls (the
// reads and writes by place): the record cleared, the file's path noted.
void BeginHandleCall(DosHandle handle);

// Creates the file, or truncates it when it exists, with the archive
// attribute; opened for reading and writing (DOS function 3Ch).
DosCode DosCreate(std::string_view name, DosHandle& handle);
// Creates the file only if nothing at all is at that name (no file, no
// directory, no symbolic link, in any letter case): 80 when the name is
// taken, so that the caller can pick another. Never follows a symbolic
// link, never truncates. createdName receives the DOS view of the created
// file's full name (for example "C:\TMP\tavrin.tmp").
DosCode DosCreateNew(std::string_view name, DosHandle& handle, String255* createdName = nullptr);
// A work file of the run, created as DosCreateNew does where the name is
// taken (80), but where the file system allows it without any name on disk
// (O_TMPFILE), so that nothing is left when the process is killed; else
// by name as DosCreateNew. Until DosReplace or DosDelete, the name given
// (compared in upper case, as given) stands for that file in DosOpen,
// DosGetAttributes, DosReplace and DosDelete, which reach it by what was
// created rather than by resolving the name again: DosReplace gives it its
// new name in one step (a link under a fresh hidden name beside the target,
// then one rename over the target), DosDelete discards it.
DosCode DosCreateWork(std::string_view name, DosHandle& handle, String255* createdName = nullptr);
// The work files created and not yet replaced or deleted (for the tests).
std::size_t DosWorkFilesHeld();
// For the tests: false makes DosCreateWork name its files as it does on a
// file system without unnamed files. True at start.
void AllowUnnamedWorkFiles(bool allowed);
// Opens an existing file (DOS function 3Dh) with kOpenRead, kOpenWrite or
// kOpenReadWrite; a directory is refused with 5, a file beyond 4 GiB - 1 with 31.
DosCode DosOpen(std::string_view name, std::uint8_t access, DosHandle& handle);
// Opens an existing file for reading and writing where every write lands at
// the end of the file, also when another process appends at the same time.
DosCode DosOpenAppending(std::string_view name, DosHandle& handle);
// One read of at most count bytes (fewer at the end of the file, and on a
// stream whatever has arrived); a stream is read up to 4 GiB - 1 bytes, as
// far as a file pointer reaches, and a read beyond is 31.
DosCode DosRead(DosHandle handle, void* memory, std::uint16_t count, std::uint16_t& got);
// One write of count bytes; written tells how many reached the file (fewer
// than count on a full disk: the caller turns that into 14). A failing
// device answers 152.
DosCode DosWrite(DosHandle handle, const void* memory, std::uint16_t count, std::uint16_t& written);
// Moves the file pointer by offset from kFromStart, kFromCurrent or kFromEnd;
// position receives the new 32-bit position. On a stream (DosIsStream) the
// position is the count of bytes passed so far: a move that stays there
// answers it, a move forward reads and drops the bytes in between, a move
// back is 25; a move to the end answers the count on a stream opened for
// writing (the writes land there) and is 25 on one opened for reading, whose
// end is known only once it has been read.
DosCode DosSeek(DosHandle handle, std::int32_t offset, std::uint8_t origin,
                std::uint32_t& position);
// The size of the file the handle is open on, read without moving its
// pointer (the end DOS finds by a move to the end and back); beyond 32 bits
// it is 31. Not for streams, whose end is known only once read.
DosCode DosFileSize(DosHandle handle, std::uint32_t& size);
// The handle was opened on a stream: a pipe, a FIFO, a terminal or another
// character device (NUL too), or a generated file that cannot find its own
// end. Its bytes pass once; its end is the read that returns no byte.
bool DosIsStream(DosHandle handle);
DosCode DosClose(DosHandle handle);
// True when name is an existing regular file, found without opening it: a
// look at a FIFO's or a device's first bytes would take them from their reader.
bool DosIsPlainFile(std::string_view name);

// Attributes: read-only (not writable by its owner), hidden (name starts with
// "."), directory, and archive and system kept in an extended attribute
// (archive set and system clear when it is missing).
DosCode DosGetAttributes(std::string_view name, std::uint8_t& attributes);
// Sets read-only, archive and system; the hidden bit follows the name and
// is not changed; a volume label or a change of the directory bit is 5.
DosCode DosSetAttributes(std::string_view name, std::uint8_t attributes);

// One directory entry as DOS's find-first reports it.
struct DosFoundEntry {
  ShortString<12> name;  // the DOS view of the host name, upper-cased, at most 12 characters
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  std::uint16_t date = 0;  // packed: day bits 0-4, month bits 5-8, year - 1980 bits 9-15
  std::uint16_t time = 0;  // packed: second / 2 bits 0-4, minute bits 5-10, hour bits 11-15
};
// Looks the name up (no wildcards: the program names one file). Ordinary
// files are always found; hidden, system and directory entries only when the
// mask holds their bit, otherwise 18. A missing file is 2, a missing
// directory on the way 3.
DosCode DosFindFirst(std::string_view name, std::uint8_t mask, DosFoundEntry& entry);

// Renames (and moves within drive C:); an existing file at the new name is 5.
DosCode DosRename(std::string_view oldName, std::string_view newName);
// Renames over an existing file at the new name in one step (a directory
// or a device there is 5).
DosCode DosReplace(std::string_view oldName, std::string_view newName);
// Deletes a file (not a directory: 5).
DosCode DosDelete(std::string_view name);

// An exclusive lock among the program's runs on the directory that holds
// name, so that two runs install their files there, or add to a run log
// there, one after the other. Advisory (flock on the directory itself): no
// file is made, and the lock ends with the process however it ends. A
// negative wait waits while another run holds it; otherwise at most that many
// milliseconds, then kLockTimedOut. Within one process the lock is taken again
// on a directory it already holds (counted; each lock is given back once).
// The descriptor of the lock, or -1 where none can be had (a directory that
// cannot be opened, a file system without such locks): the run then goes on
// without it.
inline constexpr int kLockTimedOut = -2;
int DosLockDirectoryOf(std::string_view name, int waitMilliseconds = -1);
// Gives the lock back; a negative value does nothing.
void DosUnlockDirectory(int lock);

// The current drive, 0-based (DOS function 19h): always 2, drive C:.
std::uint8_t DosCurrentDrive();
// The current directory of a drive (DOS function 47h; drive 0 is the current
// one, 1 is A:, 3 is C:) without leading or trailing backslash, in DOS form:
// "HOME\ANN\CAM" for /home/ann/cam, empty for the root. 15 for any drive but C:.
DosCode DosCurrentDirectory(std::uint8_t drive, String255& directory);

// The directory that the DOS name names can take new files (the manual offer
// is made only then, so that answering yes can succeed).
bool DirectoryWritable(std::string_view dosDirectory);

// The DOS form of a host path: "/usr/local/bin/tavrin" is
// "C:\USR\LOCAL\BIN\TAVRIN". Components are transcribed to code page 866
// ("?" for a character it lacks, code 255 for a blank) and upper-cased.
String255 DosFormOfHostPath(std::string_view hostPath);

// The host path a DOS name resolves to for opening an existing entry
// (empty with a code on failure). For the tests and for diagnostics; the
// program itself never handles host paths.
DosCode HostPathOf(std::string_view name, std::string& hostPath);
// The absolute host path of the existing file a DOS name names, as a user
// pastes it ("/home/ann/cam/board1/B01.DRL"); empty for a device or when
// there is none.
std::string AbsoluteHostPathOf(std::string_view name);

}  // namespace tavrin::host
