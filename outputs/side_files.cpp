// Side files of the drill file: built in the second work file, published by one rename.
#include "outputs/side_files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "base/run_end.h"
#include "convert/work_files.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/code_page.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kReadOnlyAttribute = 0x01;
constexpr std::uint8_t kFileNotFound = 2;
constexpr std::uint8_t kAccessDenied = 5;

// One name per kind of side file; empty while unclaimed. A part of the run's
// end, as the files the run owns are: EndRun's step reads it.
std::array<String255, 2> claimedNames;

// The end of a run that made its side files keeps them; any other end takes
// them away, since they would not match the drill file.
void DeleteClaimedSideFilesOfFailedRun() {
  if (RunFailing()) DeleteClaimedSideFiles();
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
  // A long text (the map's lines gathered by the thousand) goes to the file
  // as it stands, behind what the block holds: copying it through the block
  // would double the cost of the map's bytes.
  constexpr std::size_t kLongText = std::size_t{1} << 14;
  if (text.size() >= kLongText) {
    FlushBuffer(*WriteChannel.buffer);
    CheckDosError(run.workName, AccessKind::Write);
    while (!text.empty()) {
      // As much as one write takes: the system's cost of a write falls with
      // its size.
      const std::size_t n = std::min<std::size_t>(text.size(), kLongestSideWrite);
      WriteRaw(WriteChannel, text.data(), static_cast<std::uint16_t>(n));
      CheckDosError(run.workName, AccessKind::Write);
      text.remove_prefix(n);
    }
    return;
  }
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

void FinishSideFile(SideFileRun& run) {
  CloseFile(WriteChannel);
  CheckDosError(run.workName, AccessKind::Write);
}

void PublishSideFile(const String255& workName, const String255& name) {
  PublishWorkFile(workName, name);
  CheckDosError(name, AccessKind::Write);
}

void RemoveOlderSideFiles(const std::vector<String255>& names, const String255& drill) {
  // A read-only file stays, as a read-only drill file does; it would then be
  // older than the new drill file, so the run stops before either changes.
  // So does a read-only drill file, which would stay older than the new side
  // files.
  std::vector<String255> kept = names;
  kept.insert(kept.begin(), drill);
  for (const String255& name : kept) {
    const std::uint8_t attributes = GetAttributes(name.view());
    if (LastDosError == 0 && (attributes & kReadOnlyAttribute) != 0) {
      LastDosError = kAccessDenied;
      CheckDosError(name, AccessKind::Write);
    }
  }
  for (const String255& name : names) {
    DeleteFile(name.view(), kAnyFileMask);
    if (LastDosError != kFileNotFound) CheckDosError(name, AccessKind::Write);
  }
}

namespace {

[[noreturn]] void DrillTextChanged() {
  // The text is the one this run has just written: a line it cannot hold
  // means it was changed under the run, and a side file of it would lie.
  ClearStatusLine();
  PrintMessage("Drill file changed while read back!\a\r\n$");
  EndRun(ExitStatus::Failure);
}

}  // namespace

DrillTextReadBack::DrillTextReadBack(const SideFileRun& run) : run_(run) {
  OpenDrlReader(reader_, ReadChannel, ReadChannelBlock, run_.drillText.view());
  CheckDosError(run_.drillText, AccessKind::Read);
}

bool DrillTextReadBack::NextOtherLine(DrlLine& line, bool read) {
  const std::vector<DrillTool>& tools = run_.drill.tools;
  for (;;) {
    if (!read || line.kind == DrlLineKind::End) break;
    if (line.kind == DrlLineKind::Header) {
      read = NextDrlLine(reader_, line);
      continue;
    }
    if (line.kind == DrlLineKind::Tool) {
      // The tools come in the writer's order, each with its drill and after
      // every hole of the one before.
      if (holesLeft_ != 0 || toolsSeen_ == tools.size()) DrillTextChanged();
      const DrillTool& tool = tools[toolsSeen_++];
      if (line.tool != tool.number || line.diameterText != run_.drill.diameterText[tool.dcode]) {
        DrillTextChanged();
      }
      holesLeft_ = tool.count;
      extent_ = &run_.drill.extent[tool.dcode];
      return true;
    }
    // Any other line (a hole the quick check refused, a line of no kind the
    // writer writes) is not the writer's.
    DrillTextChanged();
  }
  const bool ended = read && line.kind == DrlLineKind::End;
  CheckDosError(run_.drillText, AccessKind::Read);
  if (!ended || holesLeft_ != 0 || toolsSeen_ != tools.size()) DrillTextChanged();
  CloseFile(ReadChannel);
  CheckDosError(run_.drillText, AccessKind::Read);
  // The block served as raw memory: nothing in it is a file's.
  ReadChannelBlock.position = 0;
  ReadChannelBlock.length = 0;
  return false;
}

std::string EscapeName(std::string_view cp866, NameMarkup markup) {
  std::string text(cp866);
  for (char& c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) c = '?';
  }
  if (markup == NameMarkup::Plain) return text;
  std::string xml;
  for (char c : host::Utf8OfCp866(text)) {
    switch (c) {
      case '&':
        xml += "&amp;";
        break;
      case '<':
        xml += "&lt;";
        break;
      case '>':
        xml += "&gt;";
        break;
      case '"':
        xml += "&quot;";
        break;
      case '\'':
        xml += "&apos;";
        break;
      default:
        xml += c;
    }
  }
  return xml;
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
