// Writing the built-in manual beside the program, and offering it on a freshly installed copy.
#include "options/manual.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "base/messages.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/console.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "options/manual_text.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace tavrin {

namespace {

constexpr std::string_view kManualName = "TAVRIN.DOC";

String255 ProgramDirectory(const String255& programPath) {
  return SplitName(programPath, kDrivePart | kDirectoryPart);
}

// A manual counts as there when a file of that name has the manual's size;
// hidden, system and read-only copies count too.
bool ManualPresent(std::string_view name) {
  FileInfo info;
  FindFile(name, kAnyFileMask, info);
  bool present = LastDosError == 0 && info.size == ManualLength;
  LastDosError = 0;
  return present;
}

}  // namespace

void WriteManual(const String255& programPath) {
  String255 path = ProgramDirectory(programPath) + kManualName;
  // An installed copy lives in a directory its users cannot write: the
  // manual then goes into the current directory, and the message names it.
  if (!host::DirectoryWritable(ProgramDirectory(programPath).view()))
    path = CompleteName(kManualName, "");
  OpenOnBuffer(ReadChannel, ReadChannelBlock, kWriteMode, path);
  CheckDosError(path, AccessKind::Write);
  // One block as DOS writes it; a text longer than one DOS write goes in
  // pieces of the largest block.
  std::string_view text = ManualText();
  do {
    std::size_t piece = std::min<std::size_t>(text.size(), kMaxBufferCapacity);
    WriteRaw(ReadChannel, text.data(), static_cast<std::uint16_t>(piece));
    CheckDosError(path, AccessKind::Write);
    text.remove_prefix(piece);
  } while (!text.empty());
  CloseFile(ReadChannel);
  CheckDosError(path, AccessKind::Write);
  PrintFileName(path);
  PrintMessage(" is created\r\n$");
}

void OfferManual(const String255& programPath) {
  // Only someone at the keyboard can answer, and only a writable directory
  // can take the manual; a build at the terminal (make) or a job in the
  // background must never stop on the question.
  if (!host::TerminalOwned()) return;
  String255 directory = ProgramDirectory(programPath);
  if (!host::DirectoryWritable(directory)) return;

  // The archive attribute marks a program file that was copied or replaced
  // since the user last said no.
  std::uint8_t attributes = GetAttributes(programPath);
  if (LastDosError != 0 || (attributes & kArchiveMask) == 0) {
    LastDosError = 0;
    return;
  }
  if (ManualPresent(directory + kManualName) || ManualPresent(kManualName)) return;

  PrintMessage("Create documentation? (Y/N)$");
  SetCursorPos(static_cast<std::uint8_t>(CursorColumn() - 3), CursorRow());
  for (;;) {
    if (!WaitKey()) {
      // No answer can come: nothing is written and the question stays.
      ClearStatusLine();
      return;
    }
    if (LastScanCode == kScanY || LastScanCode == kScanEnter) {
      ClearStatusLine();
      WriteManual(programPath);
      return;
    }
    if (LastScanCode == kScanN || LastScanCode == kScanEsc) {
      ClearStatusLine();
      SetAttributes(programPath, static_cast<std::uint8_t>(attributes & ~kArchiveMask));
      LastDosError = 0;  // not being asked again is a convenience, not worth a message
      return;
    }
  }
}

}  // namespace tavrin
