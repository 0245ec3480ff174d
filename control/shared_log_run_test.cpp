// Runs in parallel that share one rotating run log: every run's text lands once, in one piece.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "testkit/program_fixture.h"
#include "testkit/run_program.h"

namespace {

using testkit::kExampleApertures;
using testkit::kExampleBoard;
using testkit::ProgramResult;

class SharedLogRunTest : public testkit::ProgramRunTest {
 protected:
  static std::string BoardName(int n) {
    return "BOARD" + std::string(n < 10 ? "0" : "") + std::to_string(n);
  }

  void WriteConfiguration(long logSize) const {
    Write("TAVRIN.CFG", "CONFIGURE TAVRIN 1.10\r\nOPTIONS -AHOLES -GRUN.LOG\r\nLOG SIZE " +
                            std::to_string(logSize) + "\r\n");
  }

  // The log with the elapsed time of every run masked, as it is the only
  // part of a run's text that differs between two runs of the same board.
  std::string Masked(const std::string& name) const {
    if (!std::filesystem::exists(dir_.file(name))) return {};
    static const std::regex elapsed("within [^\r]*\r\n");
    return std::regex_replace(Read(name), elapsed, "within #\r\n");
  }

  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }
};

// 32 runs at once, 20 rounds, the log's limit set so that every round rotates
// it once and only once: then the log and its backup together hold exactly
// every run of the round. Each run's text (the same board under 32 names of
// one length) must be there whole, exactly once, and nothing else but the
// header of each file: no text lost, doubled, cut or mixed with another.
TEST_F(SharedLogRunTest, ParallelRunsEachAddTheirWholeTextOnceThroughRotation) {
  constexpr int kRuns = 32;
  constexpr int kRounds = 20;
  Write("HOLES.GAP", kExampleApertures);
  for (int n = 1; n <= kRuns; ++n) Write(BoardName(n) + ".GBR", kExampleBoard);

  // One run alone gives the header of a new log and the text of one run.
  WriteConfiguration(1'000'000);
  ASSERT_EQ(Run({BoardName(1)}).exitStatus, 0);
  const std::string alone = Masked("run.log");
  const std::size_t textStart = alone.find("\r\nC:\\");
  ASSERT_NE(textStart, std::string::npos) << alone;
  const std::string header = alone.substr(0, textStart);
  const std::string text = alone.substr(textStart);
  ASSERT_NE(text.find(BoardName(1) + ".DRL is created"), std::string::npos) << text;
  std::filesystem::remove(dir_.file("run.log"));

  // Rotated when 60 % of a round is in the log; the other 40 % stay below.
  WriteConfiguration(static_cast<long>(kRuns * text.size() * 6 / 10));
  testkit::ProgramOptions options;
  options.directory = dir_.path();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<testkit::RunningProgram>> running;
    for (int n = 1; n <= kRuns; ++n) {
      options.args = {BoardName(n)};
      running.push_back(std::make_unique<testkit::RunningProgram>(options));
    }
    for (auto& program : running) {
      const ProgramResult result = program->Finish();
      EXPECT_EQ(result.exitStatus, 0) << result.output;
    }
    const std::string log = Masked("run.log");
    const std::string backup = Masked("run.lo$");
    ASSERT_FALSE(backup.empty()) << "the log was never rotated";
    EXPECT_EQ(log.substr(0, header.size()), header);
    EXPECT_EQ(backup.substr(0, header.size()), header);
    EXPECT_EQ(log.size() + backup.size(), 2 * header.size() + kRuns * text.size());
    const std::string both = log + backup;
    for (int n = 1; n <= kRuns; ++n) {
      std::string own = text;
      own.replace(own.find(BoardName(1) + ".GBR"), 7, BoardName(n));
      own.replace(own.find(BoardName(1) + ".DRL"), 7, BoardName(n));
      EXPECT_EQ(Count(both, own), 1U) << BoardName(n);
    }
    std::filesystem::remove(dir_.file("run.log"));
    std::filesystem::remove(dir_.file("run.lo$"));
  }
}

}  // namespace
