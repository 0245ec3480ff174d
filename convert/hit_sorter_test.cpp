// Hit sorting on real work files: the chain threaded through the records, also across many blocks.
#include "convert/hit_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/aperture_table.h"
#include "convert/drill_writer.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"

namespace tavrin {
namespace {

class HitSorterTest : public testkit::ConversionTest {
 protected:
  void SetUp() override { NameRun(); }

  // Diameters by D-code, as DeriveDiameters would leave them.
  void Diameters(const std::vector<std::pair<int, int>>& sizes) {
    for (auto [dcode, size] : sizes) {
      board_.apertures.For(dcode)->shape = 1;
      board_.apertures.For(dcode)->diameter = LongintToReal6(size);
    }
  }

  // A Gerber file of one flash per D-code given, each at X = its record
  // number, so that the drill file's X values tell the output order.
  void Board(const std::vector<int>& dcodes) {
    std::string gerber;
    for (std::size_t i = 0; i < dcodes.size(); ++i) {
      gerber += "G54D" + std::to_string(dcodes[i]) + "*X" + std::to_string(i + 1) + "Y0D03*\r\n";
    }
    Put("board.gbr", gerber);
  }

  // Converts the board in order; the record numbers in the order of the drill
  // file. The sorter's plan for the same hits is kept in plan_.
  std::vector<int> Order(std::uint8_t order) {
    settings_.options.sortOrder = order;
    testkit::StepOutcome outcome = Convert();
    EXPECT_FALSE(outcome.ended) << outcome.screen;
    plan_ = SortPlan{};
    outcome = testkit::RunStep(
        [this] { plan_ = SortHits(made_.hits, board_.names.hits, board_.apertures, settings_); });
    EXPECT_FALSE(outcome.ended) << outcome.screen;
    std::vector<int> records;
    const std::string drill = Get("board.drl");
    for (std::size_t at = drill.find("\nX"); at != std::string::npos;
         at = drill.find("\nX", at + 1)) {
      records.push_back(std::stoi(drill.substr(at + 2, 6)));
    }
    RemoveWorkFile("TAVRIN.TMP");  // as the end of a run would
    return records;
  }

  // The record number the plan starts with; 0 when it planned no order.
  std::int32_t PlannedStart() const { return plan_.tools.empty() ? 0 : plan_.tools[0].start; }

  // The holes the writer drilled with the D-code, over all its tools.
  std::int32_t Drilled(int dcode) const {
    std::int32_t holes = 0;
    for (const DrillTool& tool : made_.drill.tools) {
      if (tool.dcode == dcode) holes += tool.count;
    }
    return holes;
  }

  SortPlan plan_;
};

TEST_F(HitSorterTest, ToolsResumeAfterThePreviousToolsLastHit) {
  Diameters({{10, 20}, {12, 40}});  // D10 the smaller
  struct Case {
    const char* what;
    std::uint8_t order;
    std::vector<int> chain;
  };
  const std::vector<Case> cases = {
      // D10 first; D12 resumes after record 4 by wrapping to record 1
      {"ascending", kAscendingOrder, {2, 4, 1, 3}},
      // D12 first; D10 resumes after record 3
      {"descending", kDescendingOrder, {1, 3, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board({12, 10, 12, 10});
    EXPECT_EQ(Order(c.order), c.chain);
    EXPECT_EQ(PlannedStart(), c.chain.front());
    EXPECT_EQ(Drilled(10), 2);  // every hit of each tool drilled
    EXPECT_EQ(Drilled(12), 2);
  }
}

TEST_F(HitSorterTest, OrdersOfSmallFiles) {
  // D11 and D13 round to the same key (41.5 goes to 42 like 42); D14 is
  // custom (0); D15's negative size sorts above every positive one.
  struct Case {
    const char* what;
    std::uint8_t order;
    std::vector<int> dcodes;
    std::vector<int> chain;  // the record numbers in output order
    bool planned;            // an order was planned (else the record order is taken)
  };
  const std::vector<Case> cases = {
      // no hit: nothing to order
      {"none", kAscendingOrder, {}, {}, false},
      // one hit: nothing to order
      {"one", kAscendingOrder, {11}, {1}, false},
      // all hits on one D-code: the record order
      {"one tool", kDescendingOrder, {12, 12, 12}, {1, 2, 3}, true},
      // equal keys: the lower D-code first, ascending
      {"tie up", kAscendingOrder, {13, 11, 13, 11}, {2, 4, 1, 3}, true},
      // and descending
      {"tie down", kDescendingOrder, {13, 11, 13, 11}, {2, 4, 1, 3}, true},
      // descending puts the custom aperture last
      {"custom last", kDescendingOrder, {14, 12, 14}, {2, 3, 1}, true},
      // a negative size is the largest key
      {"negative", kAscendingOrder, {15, 12, 15}, {2, 3, 1}, true},
      // chaotic order keeps the record order even with several D-codes
      {"chaotic", kChaoticOrder, {12, 11, 12}, {1, 2, 3}, false},
      // the D-codes of the wheel's extra slots sort like any other
      {"wheel codes", kAscendingOrder, {73, 70, 12}, {2, 3, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board_.apertures = Apertures{};
    Diameters({{11, 42}, {12, 50}, {13, 42}, {14, 0}, {15, -1}, {70, 30}, {73, 60}});
    board_.apertures.For(13)->diameter = Real6::FromBytes(0x86, 0, 0, 0, 0, 0x26);  // 41.5
    Board(c.dcodes);
    EXPECT_EQ(Order(c.order), c.chain);
    EXPECT_EQ(PlannedStart(), c.planned ? c.chain.front() : 0);
  }
}

// The order the sorter promises, worked out on a list in memory.
std::vector<int> ExpectedChain(const std::vector<int>& dcodes, const std::vector<int>& toolOrder) {
  const int n = static_cast<int>(dcodes.size());
  std::vector<int> chain;
  std::vector<bool> placed(dcodes.size(), false);
  int current = 0;  // record number of the last placed hit; 0 before the first
  for (int tool : toolOrder) {
    for (int step = 0; step < n; ++step) {
      int k = (current + step) % n + 1;  // from the record behind the last one placed
      if (!placed[static_cast<std::size_t>(k - 1)] &&
          dcodes[static_cast<std::size_t>(k - 1)] == tool) {
        placed[static_cast<std::size_t>(k - 1)] = true;
        chain.push_back(k);
        current = k;
        step = -1;  // go on from the hit just placed
      }
    }
  }
  return chain;
}

TEST_F(HitSorterTest, OrdersAcrossManyBlocksFollowTheRecordOrder) {
  // 30,000 records are several blocks of ReadChannelBlock and hundreds of
  // groups of the reader's notes; the D-codes come in runs and scattered, so
  // the starts are found both in the group of the last hit and far from it.
  std::vector<int> dcodes;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 30000; ++i) {
    seed = seed * 1103515245u + 12345u;
    int d = i % 5000 < 300 ? 16 : 10 + static_cast<int>((seed >> 16) % 6);
    dcodes.push_back(d);
  }
  Diameters({{10, 60}, {11, 20}, {12, 50}, {13, 30}, {14, 40}, {15, 10}, {16, 35}});
  Board(dcodes);
  std::vector<int> chain = Order(kAscendingOrder);
  EXPECT_EQ(chain, ExpectedChain(dcodes, {15, 11, 13, 16, 14, 12, 10}));
  EXPECT_EQ(chain.size(), dcodes.size());
}

}  // namespace
}  // namespace tavrin
