// The drilling path on boards whose best path is known, against a long search, and its ties.
#include "convert/drill_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>

#include "testkit/path_boards.h"

namespace tavrin {
namespace {

using Stops = std::vector<PathPoint>;

// The stops in one of three input orders (stop 0, the start, stays first).
enum class InputOrder { AsMade, Reversed, Shuffled };

Stops InOrder(Stops stops, InputOrder order) {
  if (order == InputOrder::Reversed) std::reverse(stops.begin() + 1, stops.end());
  if (order == InputOrder::Shuffled) {
    std::mt19937 random(7);
    std::shuffle(stops.begin() + 1, stops.end(), random);
  }
  return stops;
}

// The order is a permutation of all stops that begins with the start.
void ExpectVisitsEveryStopOnce(const std::vector<std::uint32_t>& order, std::size_t n) {
  ASSERT_EQ(order.size(), n);
  if (n > 0) {
    EXPECT_EQ(order[0], 0u);
  }
  std::vector<std::uint32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i);
}

double ShortLength(const Stops& stops) {
  const std::vector<std::uint32_t> order = ShortPathOrder(stops, kPathWorkPerStop * stops.size());
  ExpectVisitsEveryStopOnce(order, stops.size());
  return PathLength(stops, order);
}

Stops Line() {
  Stops stops{{0, 0}};
  for (int i = 1; i <= 50; ++i) stops.push_back({i * 100, 300});
  return stops;
}

// A side by side grid of spacing 100 whose corner (100, 100) is nearest the start.
Stops Grid(int side) {
  Stops stops{{0, 0}};
  for (int r = 1; r <= side; ++r) {
    for (int c = 1; c <= side; ++c) stops.push_back({c * 100, r * 100});
  }
  return stops;
}

// Points on a circle of radius 100,000 around (300,000, 0); the start lies outside.
Stops Circle(int count) {
  Stops stops{{0, 0}};
  for (int i = 0; i < count; ++i) {
    const double angle = 2.0 * M_PI * i / count;
    stops.push_back({static_cast<std::int32_t>(std::lround(300000 + 100000 * std::cos(angle))),
                     static_cast<std::int32_t>(std::lround(100000 * std::sin(angle)))});
  }
  return stops;
}

Stops Random(int count, std::uint32_t seed, int range = 100000) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> coordinate(-range, range);
  Stops stops{{0, 0}};
  for (int i = 0; i < count; ++i) stops.push_back({coordinate(random), coordinate(random)});
  return stops;
}

double Hypot(double x, double y) {
  return std::sqrt(x * x + y * y);
}

// The circle's best path: to the nearest point, then around the polygon's
// sides one way or the other, whichever is shorter.
double CircleOptimum(const Stops& stops) {
  const std::size_t n = stops.size() - 1;
  std::size_t nearest = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    if (Hypot(stops[i].x, stops[i].y) < Hypot(stops[nearest].x, stops[nearest].y)) nearest = i;
  }
  double best = 1e300;
  for (int way : {1, -1}) {
    std::vector<std::uint32_t> order{0};
    for (std::size_t k = 0; k < n; ++k) {
      const auto step = static_cast<std::ptrdiff_t>(k) * way;
      order.push_back(static_cast<std::uint32_t>(
          1 + ((static_cast<std::ptrdiff_t>(nearest) - 1 + step) % static_cast<std::ptrdiff_t>(n) +
               static_cast<std::ptrdiff_t>(n)) %
                  static_cast<std::ptrdiff_t>(n)));
    }
    best = std::min(best, PathLength(stops, order));
  }
  return best;
}

struct KnownCase {
  const char* name;
  Stops stops;
  double optimum;
  double tolerance;  // the share above the optimum allowed
};

TEST(ShortPathOrder, ComesCloseToTheKnownOptimumInEveryInputOrder) {
  const Stops circle = Circle(360);
  const KnownCase cases[] = {
      // Along the line from its near end: 100 * sqrt(10) to the first hole, then 49 * 100.
      {"line", Line(), Hypot(100, 300) + 4900.0, 0.0},
      // An even grid has a Hamiltonian path of unit steps from its corner.
      {"grid 10", Grid(10), Hypot(100, 100) + 99 * 100.0, 0.03},
      {"grid 32", Grid(32), Hypot(100, 100) + 1023 * 100.0, 0.04},
      // Points on a circle: around it from the nearest one.
      {"circle", circle, CircleOptimum(circle), 0.001},
  };
  for (const KnownCase& c : cases) {
    for (InputOrder order : {InputOrder::AsMade, InputOrder::Reversed, InputOrder::Shuffled}) {
      const double length = ShortLength(InOrder(c.stops, order));
      const std::string label = std::string(c.name) + " order " + std::to_string(int(order));
      EXPECT_GE(length, c.optimum * (1 - 1e-9)) << label;
      EXPECT_LE(length, c.optimum * (1 + c.tolerance) + 1e-6) << label;
    }
  }
}

// The reference: every order of a few stops tried.
double ExhaustiveLength(const Stops& stops) {
  std::vector<std::uint32_t> order(stops.size());
  std::iota(order.begin(), order.end(), 0u);
  double best = 1e300;
  do {
    best = std::min(best, PathLength(stops, order));
  } while (std::next_permutation(order.begin() + 1, order.end()));
  return best;
}

// The reference for more stops: full 2-opt and segment moves, no neighbour
// lists and no limits, from many random orders; the shortest result.
double LongSearchLength(const Stops& stops, int restarts) {
  const std::size_t n = stops.size();
  std::mt19937 random(11);
  double best = 1e300;
  auto d = [&](std::uint32_t a, std::uint32_t b) {
    return Hypot(double(stops[a].x) - stops[b].x, double(stops[a].y) - stops[b].y);
  };
  for (int restart = 0; restart < restarts; ++restart) {
    std::vector<std::uint32_t> p(n);
    std::iota(p.begin(), p.end(), 0u);
    std::shuffle(p.begin() + 1, p.end(), random);
    for (bool improved = true; improved;) {
      improved = false;
      for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 2; j < n; ++j) {
          const double e = j + 1 < n ? d(p[j], p[j + 1]) - d(p[i + 1], p[j + 1]) : 0.0;
          if (d(p[i], p[i + 1]) + e - d(p[i], p[j]) > 1e-9) {
            std::reverse(p.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         p.begin() + static_cast<std::ptrdiff_t>(j) + 1);
            improved = true;
          }
        }
      }
      // Single stops moved anywhere.
      for (std::size_t i = 1; i < n; ++i) {
        const double out =
            d(p[i - 1], p[i]) + (i + 1 < n ? d(p[i], p[i + 1]) - d(p[i - 1], p[i + 1]) : 0.0);
        std::vector<std::uint32_t> rest = p;
        const std::uint32_t s = rest[i];
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::size_t x = 0; x < rest.size(); ++x) {
          const double in = d(rest[x], s) +
                            (x + 1 < rest.size() ? d(s, rest[x + 1]) - d(rest[x], rest[x + 1]) : 0);
          if (out - in > 1e-9) {
            rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(x) + 1, s);
            p = rest;
            improved = true;
            break;
          }
        }
      }
    }
    best = std::min(best, PathLength(stops, p));
  }
  return best;
}

TEST(ShortPathOrder, IsWithinFivePercentOfAnExhaustiveSearchOnFewStops) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    const Stops stops = Random(7, seed);
    EXPECT_LE(ShortLength(stops), ExhaustiveLength(stops) * 1.05) << "seed " << seed;
  }
}

TEST(ShortPathOrder, IsWithinFivePercentOfALongSearchOnSmallRandomSets) {
  struct Case {
    int count;
    std::uint32_t seed;
    int range;
  } cases[] = {
      {30, 1, 1000},     // a few holes close together
      {100, 2, 100000},  // a board full of vias
      {200, 3, 100000},
      {200, 4, 30},  // many holes on few coordinates: ties everywhere
  };
  for (const Case& c : cases) {
    const Stops stops = Random(c.count, c.seed, c.range);
    EXPECT_LE(ShortLength(stops), LongSearchLength(stops, 8) * 1.05) << c.count << " " << c.seed;
  }
}

TEST(ShortPathOrder, BreaksTiesByTheLowerIndex) {
  // Four holes at the same distance from the start and from each other's neighbours.
  const Stops stops{{0, 0}, {10, 0}, {0, 10}, {-10, 0}, {0, -10}};
  EXPECT_EQ(ShortPathOrder(stops, 0), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  const Stops turned{{0, 0}, {0, -10}, {-10, 0}, {0, 10}, {10, 0}};
  EXPECT_EQ(ShortPathOrder(turned, 0), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(ShortPathOrder, GivesTheSameOrderEveryTime) {
  // A small tool, whose path also gets kicks.
  const Stops few = Random(1000, 4);
  EXPECT_EQ(ShortPathOrder(few, kPathWorkPerStop * few.size()),
            ShortPathOrder(few, kPathWorkPerStop * few.size()));
  const Stops stops = Random(5000, 9);
  const auto first = ShortPathOrder(stops, kPathWorkPerStop * stops.size());
  EXPECT_EQ(ShortPathOrder(stops, kPathWorkPerStop * stops.size()), first);
  // A smaller budget is obeyed and still gives a whole path.
  const auto quick = ShortPathOrder(stops, 1000);
  ExpectVisitsEveryStopOnce(quick, stops.size());
  EXPECT_GE(PathLength(stops, quick), PathLength(stops, first));
}

TEST(ShortPathOrder, AMoreGenerousBudgetNeverGivesALongerPath) {
  // A kick that does not pay is undone move by move: were one undone wrongly,
  // a longer budget could give a longer path or lose a stop. Above 5,000
  // stops, where the kicks run too.
  const Stops stops = Random(6000, 11);
  double previous = PathLength(stops, ShortPathOrder(stops, 0));
  for (const std::uint64_t perStop : {50, 300, 1000, 3000}) {
    const auto order = ShortPathOrder(stops, perStop * stops.size());
    ExpectVisitsEveryStopOnce(order, stops.size());
    const double length = PathLength(stops, order);
    EXPECT_LE(length, previous + 1e-6) << perStop;
    previous = length;
  }
}

TEST(ShortPathOrder, ComesWithinFourPercentOfTheOutsideSolversPaths) {
  // The benchmark's boards, against the paths an outside solver found for
  // them (testkit/path_boards.h): the machine's travel a board at a time.
  struct Case {
    testkit::PathBoard board;
    int holes;
  } cases[] = {
      {testkit::PathBoard::kRandom, 2000},  // vias anywhere
      {testkit::PathBoard::kParts, 2000},   // parts in rows: the jumps between parts count
      {testkit::PathBoard::kGrid, 2000},    // a grid, whose best path nearest neighbour finds
      {testkit::PathBoard::kParts, 20000},  // parts past the neighbour lists' reach
  };
  for (const Case& c : cases) {
    const Stops stops = testkit::MakePathBoard(c.board, c.holes);
    const double reference = testkit::ReferencePathLength(c.board, stops);
    ASSERT_GT(reference, 0) << "no reference path for board " << int(c.board) << " of " << c.holes;
    EXPECT_LE(ShortLength(stops), reference * 1.04) << int(c.board) << " " << c.holes;
  }
}

TEST(ShortPathOrder, KeepsTinyAndDegenerateToolsWhole) {
  const Stops cases[] = {
      {},                                // nothing
      {{5, 5}},                          // the start alone
      {{0, 0}, {3, 4}},                  // one hole
      {{0, 0}, {7, 7}, {7, 7}, {7, 7}},  // the same hole three times
      {{-999999, 999999}, {999999, -999999}, {-999999, -999999}, {999999, 999999}},  // extremes
  };
  for (const Stops& stops : cases) {
    ExpectVisitsEveryStopOnce(ShortPathOrder(stops, 100000), stops.size());
  }
}

TEST(ShortPathOrder, DrillsStackedHolesOneAfterTheOther) {
  // Many flashes on a few places: each place's holes in index order, and
  // quickly, since a place is looked at once, not once per hole.
#ifdef TAVRIN_SANITIZED
  constexpr int kStacked = 20000;
#else
  constexpr int kStacked = 200000;
#endif
  Stops stops{{0, 0}};
  for (int i = 0; i < kStacked; ++i) stops.push_back({(i % 3) * 1000, 500});
  const auto order = ShortPathOrder(stops, kPathWorkPerStop * stops.size());
  ExpectVisitsEveryStopOnce(order, stops.size());
  // From (0,0) to (0,500), then 1000 to each of the two other places.
  EXPECT_DOUBLE_EQ(PathLength(stops, order), 2500.0);
  EXPECT_EQ(order[1], 1u);
  EXPECT_EQ(order[2], 4u);
}

TEST(HilbertKey, WalksAnAlignedBlockInUnitSteps) {
  // The curve begins in the corner of the range: its first 64 positions fill
  // the 8 by 8 block there, each one step from the last.
  std::vector<std::pair<std::uint64_t, PathPoint>> block;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const PathPoint p{x - (1 << 20), y - (1 << 20)};
      block.push_back({HilbertKey(p), p});
    }
  }
  std::sort(block.begin(), block.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < block.size(); ++i) {
    EXPECT_EQ(block[i].first, i);
    if (i > 0) {
      EXPECT_EQ(std::abs(block[i].second.x - block[i - 1].second.x) +
                    std::abs(block[i].second.y - block[i - 1].second.y),
                1);
    }
  }
}

}  // namespace
}  // namespace tavrin
