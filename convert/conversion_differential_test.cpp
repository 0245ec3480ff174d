// Random boards and option sets through the whole conversion, each drill file compared byte for
// byte with the one a plain model of the output order and format gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "convert/aperture_table.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"

namespace tavrin {
namespace {

#ifdef TAVRIN_SANITIZED
constexpr int kBoards = 300;
#else
constexpr int kBoards = 2000;
#endif

struct Flash {
  int dcode, x, y;
};

// A small random number source, the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
  int Below(int bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(bound));
  }
  int Between(int low, int high) { return low + Below(high - low + 1); }

 private:
  std::uint64_t state_;
};

// The coordinate as the drill file writes it: a sign, six digits.
std::string Coordinate(long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  return (value < 0 ? "-" : "") + std::string(6 - digits.size(), '0') + digits;
}

// The drill file the model expects: tools by size (ties to the lower D-code)
// or in record order, each tool's hits from the first one behind the last
// hit of the tool before it, wrapping; coordinates times the integer scales.
std::string ModelDrill(const std::vector<Flash>& flashes, const std::vector<int>& sizes,
                       std::uint8_t order, int scaleX, int scaleY) {
  std::string text = "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\n";
  auto line = [&](const Flash& f) {
    text += "X" + Coordinate(static_cast<long>(f.x) * scaleX) + "Y" +
            Coordinate(static_cast<long>(f.y) * scaleY) + "\r\n";
  };
  auto size = [&](int dcode) { return sizes[static_cast<std::size_t>(dcode - 10)]; };
  int tool = 0;
  auto toolLine = [&](int dcode) {
    text += "T" + std::to_string(++tool) + "C" + std::to_string(size(dcode)) + ".000\r\n";
  };
  const int n = static_cast<int>(flashes.size());
  if (order == kChaoticOrder || n < 2) {
    int last = 0;
    for (const Flash& f : flashes) {
      if (f.dcode != last) toolLine(f.dcode);
      last = f.dcode;
      line(f);
    }
    return text + "M30\r\n";
  }
  std::vector<int> tools;
  for (const Flash& f : flashes) {
    if (std::find(tools.begin(), tools.end(), f.dcode) == tools.end()) tools.push_back(f.dcode);
  }
  std::sort(tools.begin(), tools.end(), [&](int a, int b) {
    if (size(a) != size(b)) return order == kAscendingOrder ? size(a) < size(b) : size(a) > size(b);
    return a < b;
  });
  int lastPlaced = -1;  // index of the previous tool's last hit
  for (int dcode : tools) {
    toolLine(dcode);
    int start = -1;
    for (int step = 1; step <= n && start < 0; ++step) {
      const int k = ((lastPlaced + step) % n + n) % n;
      if (flashes[static_cast<std::size_t>(k)].dcode == dcode) start = k;
    }
    for (int step = 0; step < n; ++step) {
      const int k = (start + step) % n;
      if (flashes[static_cast<std::size_t>(k)].dcode != dcode) continue;
      line(flashes[static_cast<std::size_t>(k)]);
      lastPlaced = k;
    }
  }
  return text + "M30\r\n";
}

class ConversionDifferentialTest : public testkit::ConversionTest {
 protected:
  void SetUp() override { NameRun(); }
};

TEST_F(ConversionDifferentialTest, RandomBoardsMatchTheModelByteForByte) {
  Random random(20240601);
  int compared = 0;
  for (int board = 0; board < kBoards; ++board) {
    // Apertures: the sizes repeat, so that ties between D-codes come up.
    const int apertures = std::vector<int>{1, 2, 3, 10, 40, 246}[random.Below(6)];
    std::vector<int> sizes;
    std::string gap = std::to_string(apertures) + "\r\n";
    for (int i = 0; i < apertures; ++i) {
      sizes.push_back(random.Between(1, 12) * 5);
      gap += "1 " + std::to_string(sizes.back()) + " " + std::to_string(sizes.back()) + "\r\n";
    }
    // The aperture file's positions name D10 to D19, D70, D71, D20...: kept
    // to the plain ones, D10 to D19, by using at most ten of them.
    const int used = std::min(apertures, 10);
    const int flashCount = std::vector<int>{0, 1, 2, 5, 40, 700}[random.Below(6)];
    std::vector<Flash> flashes;
    std::string gerber;
    int selected = 0;
    const int run = random.Between(1, 8);
    for (int i = 0; i < flashCount; ++i) {
      const int dcode = i % run == 0 || selected == 0 ? 10 + random.Below(used) : selected;
      const int reach = random.Below(3) == 0 ? 32767 : 999;
      Flash f{dcode, random.Between(-reach, reach), random.Between(-reach, reach)};
      if (dcode != selected) gerber += "G54D" + std::to_string(dcode) + "*";
      selected = dcode;
      gerber += "X" + std::to_string(f.x) + "Y" + std::to_string(f.y) + "D03*";
      if (random.Below(4) == 0) gerber += "\r\n";
      flashes.push_back(f);
    }
    const std::uint8_t order = std::vector<std::uint8_t>{kAscendingOrder, kDescendingOrder,
                                                         kChaoticOrder}[random.Below(3)];
    const int scaleX = std::vector<int>{1, 1, 2, -3, 10, 30}[random.Below(6)];
    const int scaleY = std::vector<int>{1, -1, 3, 10, 31}[random.Below(5)];
    SCOPED_TRACE("board " + std::to_string(board));

    settings_.options.scaleX = LongintToReal6(1);
    settings_.options.scaleY = LongintToReal6(1);
    LoadApertures(gap);
    settings_.options.sortOrder = order;
    settings_.options.scaleX = LongintToReal6(scaleX);
    settings_.options.scaleY = LongintToReal6(scaleY);
    Put("board.gbr", gerber);
    Remove("board.drl");
    const testkit::StepOutcome outcome = Convert();
    // A scaled coordinate beyond six digits: the run ends at that hit.
    bool overflows = false;
    for (const Flash& f : flashes) {
      overflows = overflows || std::abs(static_cast<long>(f.x) * scaleX) > 999999 ||
                  std::abs(static_cast<long>(f.y) * scaleY) > 999999;
    }
    if (overflows) {
      EXPECT_TRUE(outcome.ended);
      EXPECT_NE(outcome.screen.find("(Number overflow after scale)."), std::string::npos);
      EXPECT_FALSE(Exists("board.drl"));
    } else {
      ASSERT_FALSE(outcome.ended) << outcome.screen;
      ASSERT_EQ(Get("board.drl"), ModelDrill(flashes, sizes, order, scaleX, scaleY));
      EXPECT_EQ(made_.drill.holes, flashCount);
      ++compared;
    }
    RemoveWorkFile("TAVRIN.TMP");
    DisownRunFile(board_.names.hits);  // as the end of a run would
  }
  // Most boards stay inside the range, so most are compared whole.
  EXPECT_GT(compared, kBoards / 2);
}

}  // namespace
}  // namespace tavrin
