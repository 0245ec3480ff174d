// Set-up of the program's process-wide state for tests that run conversion steps in-process.
#include "testkit/conversion_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/errors.h"
#include "convert/aperture_file.h"
#include "convert/drill_hit.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/console.h"
#include "host/files.h"
#include "testkit/run_buffers.h"

namespace testkit {

using namespace tavrin;

StepOutcome RunStep(const std::function<void()>& step) {
  StepOutcome outcome;
  std::fflush(stdout);
  char path[] = "/tmp/tavrin-screen-XXXXXX";
  int capture = mkstemp(path);
  int saved = dup(1);
  dup2(capture, 1);
  host::ConsoleReset();
  try {
    step();
  } catch (const RunEnded& end) {
    outcome.ended = true;
    outcome.status = end.status;
    outcome.signal = end.signal;
  }
  host::ConsoleFlush();
  dup2(saved, 1);
  close(saved);
  close(capture);
  host::ConsoleReset();
  outcome.screen = ReadFileBytes(path);
  unlink(path);
  return outcome;
}

ConversionTest::ConversionTest() {
  StartFreshRun();
}

String255 ConversionTest::DosName(std::string_view name) {
  return CompleteName(name, "");
}

void ConversionTest::Put(std::string_view name, std::string_view bytes) const {
  WriteFileBytes(dir_.file(name), bytes);
}

std::string ConversionTest::Get(std::string_view name) const {
  return ReadFileBytes(dir_.file(name));
}

bool ConversionTest::Exists(std::string_view name) const {
  return PathExists(dir_.file(name));
}

void ConversionTest::Remove(std::string_view name) const {
  unlink(dir_.file(name).c_str());
}

std::string ConversionTest::GetWorkFile(std::string_view dosName) {
  host::DosHandle handle = 0;
  if (host::DosOpen(DosName(dosName).view(), host::kOpenRead, handle) != 0) {
    ADD_FAILURE() << "cannot open the work file " << dosName;
    return {};
  }
  std::string bytes;
  char block[4096];
  for (std::uint16_t got = 0; host::DosRead(handle, block, sizeof block, got) == 0 && got > 0;) {
    bytes.append(block, got);
  }
  host::DosClose(handle);
  return bytes;
}

void ConversionTest::RemoveWorkFile(std::string_view dosName) {
  host::DosDelete(DosName(dosName).view());
}

void ConversionTest::NameRun(std::string_view input) {
  board_.names.input = DosName(input);
  board_.names.hits = DosName("TAVRIN.TMP");
  board_.names.drillText = DosName("TAVRIN.TM2");
}

void ConversionTest::LoadApertures(std::string_view text) {
  Put("holes.gap", text);
  settings_.options.apertureFile = DosName("HOLES.GAP");
  board_.apertures = Apertures{};
  String255 failure;
  StepOutcome outcome = RunStep([&] {
    failure = LoadApertureFile(settings_.options.apertureFile, board_.apertures, settings_);
  });
  ASSERT_FALSE(outcome.ended) << outcome.screen;
  ASSERT_EQ(failure.str(), "");
  DeriveDiameters(board_.apertures);
}

StepOutcome ConversionTest::Convert() {
  made_ = Conversion{};
  return RunStep([this] { made_ = ConvertBoard(board_, settings_); });
}

std::vector<Hit> ConversionTest::Hits() {
  std::string bytes = GetWorkFile("TAVRIN.TMP");
  std::vector<Hit> hits;
  for (std::size_t at = 0; at + kDrillHitSize <= bytes.size(); at += kDrillHitSize) {
    DrillHit h = DecodeDrillHit(reinterpret_cast<const unsigned char*>(bytes.data() + at));
    hits.push_back({h.dcode, h.x, h.y});
  }
  EXPECT_EQ(bytes.size() % kDrillHitSize, 0u);
  return hits;
}

void ConversionTest::ExpectRefusal(const StepOutcome& outcome, std::string_view screen) const {
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.screen, Plain(screen));
  EXPECT_FALSE(Exists("tavrin.tmp"));  // the end of the run deletes the work file
}

std::string DrillFileTest::Drill(std::string_view gerber) {
  Put("board.gbr", gerber);
  outcome_ = Convert();
  return Exists("board.drl") ? Get("board.drl") : "";
}

}  // namespace testkit
