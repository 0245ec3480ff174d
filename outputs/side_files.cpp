// Side files of the drill file: built in the second work file, published by one rename.
#include "outputs/side_files.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/errors.h"
#include "base/messages.h"
#include "base/run_end.h"
#include "convert/work_files.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kReadOnlyAttribute = 0x01;

// One name per kind of side file; empty while unclaimed. A part of the run's
// end, as the files the run owns are: EndRun's step reads it.
std::array<String255, 2> claimedNames;

// The end of a run that made its side files keeps them; any other end takes
// them away, since they would not match the drill file.
void DeleteClaimedSideFilesOfFailedRun() {
  if (RunExitStatus != ExitStatus::Success) DeleteClaimedSideFiles();
}

}  // namespace

void ClaimSideFile(SideFile kind, const String255& name) {
  claimedNames[static_cast<std::size_t>(kind)] = name;
  JoinEndOfRun(DeleteClaimedSideFilesOfFailedRun);
}

void CreateSideWorkFile(SideFileRun& run) {
  CreateWorkFileOnBuffer(WriteChannel, WriteChannelBlock, run.workName);
  CheckDosError(run.workName, AccessKind::Write);
}

void WriteSideText(SideFileRun& run, std::string_view text) {
  // Lines of a picture outgrow the 255 characters of a text line; the block
  // takes them in pieces that always fit.
  constexpr std::size_t kPiece = kMinBufferCapacity;
  while (!text.empty()) {
    const std::size_t n = std::min(text.size(), kPiece);
    WriteBlock(WriteChannel, static_cast<std::uint16_t>(n), text.data());
    CheckDosError(run.workName, AccessKind::Write);
    text.remove_prefix(n);
  }
}

void PublishSideFile(SideFileRun& run, const String255& name) {
  CloseFile(WriteChannel);
  CheckDosError(run.workName, AccessKind::Write);
  // The work file's name is free again for the next side file.
  PublishWorkFile(run.workName, name);
  CheckDosError(name, AccessKind::Write);
}

void ReadDrillFileBack(const SideFileRun& run, const std::function<void(const DrlLine&)>& each) {
  const String255& drillName = run.drillName;
  DrlReader reader;
  OpenDrlReader(reader, ReadChannel, ReadChannelBlock, drillName.view());
  CheckDosError(drillName, AccessKind::Read);
  for (;;) {
    const DrlLine line = ReadDrlLine(reader);
    CheckDosError(drillName, AccessKind::Read);
    if (line.kind == DrlLineKind::EndOfFile || line.kind == DrlLineKind::End) break;
    if (line.kind == DrlLineKind::Malformed) {
      // The file is the one this run has just written: a line it cannot
      // hold means it was changed under the run, and a copy of it would lie.
      ClearStatusLine();
      PrintMessage("Drill file changed while read back!\a\r\n$");
      EndRun(ExitStatus::Failure);
    }
    if (line.kind != DrlLineKind::Header) each(line);
  }
  CloseFile(ReadChannel);
  CheckDosError(drillName, AccessKind::Read);
}

void DeleteClaimedSideFiles() {
  for (String255& name : claimedNames) {
    // A read-only file there is the user's to keep, as it was kept from
    // being replaced.
    if (!name.empty()) {
      const std::uint8_t attributes = GetAttributes(name.view());
      if (LastDosError == 0 && (attributes & kReadOnlyAttribute) == 0) {
        DeleteFile(name.view(), kArchiveMask);
      }
    }
    name.clear();
  }
}

}  // namespace tavrin
