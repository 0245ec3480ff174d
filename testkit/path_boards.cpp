// The benchmark boards of the drilling path, drawn as scripts/path_reference.py draws them.
#include "testkit/path_boards.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "testkit/testkit.h"

namespace testkit {

namespace {

using tavrin::PathPoint;

constexpr std::int32_t kWidth = 100000;
constexpr std::int32_t kHeight = 80000;

// splitmix64, reduced by the remainder: the script draws the same numbers.
class BoardRandom {
 public:
  explicit BoardRandom(std::uint64_t seed) : state_(seed) {}
  // A number in 0 .. bound - 1.
  std::uint64_t Below(std::uint64_t bound) {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) % bound;
  }

 private:
  std::uint64_t state_;
};

// A fingerprint of a board, so that a reference path is used only for the
// board it was computed for.
std::uint64_t BoardPrint(const std::vector<PathPoint>& stops) {
  std::uint64_t print = 0;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const std::uint64_t point =
        static_cast<std::uint64_t>(stops[i].x) * 1000003u + static_cast<std::uint64_t>(stops[i].y);
    print += point * (i + 1);
  }
  return print;
}

}  // namespace

std::vector<PathPoint> MakePathBoard(PathBoard board, std::int64_t holes) {
  std::vector<PathPoint> stops{{0, 0}};
  BoardRandom random(static_cast<std::uint64_t>(board) * 1000003 +
                     static_cast<std::uint64_t>(holes));
  if (board == PathBoard::kRandom) {
    for (std::int64_t i = 0; i < holes; ++i) {
      const auto x = static_cast<std::int32_t>(random.Below(kWidth + 1));
      const auto y = static_cast<std::int32_t>(random.Below(kHeight + 1));
      stops.push_back({x, y});
    }
  } else if (board == PathBoard::kParts) {
    // Parts of two pin rows (0.1 inch pitch, rows 0.3 inch apart) placed in
    // rows across the board; each part's pads together, down one row and up
    // the other, the parts in a shuffled order.
    struct Part {
      PathPoint at;
      int perRow;
    };
    const auto width = static_cast<std::int32_t>(2000 * std::sqrt(double(holes)));
    std::vector<Part> parts;
    PathPoint cursor{0, 0};
    for (std::int64_t pads = 0; pads < holes;) {
      const int perRow = 4 + static_cast<int>(random.Below(17));
      if (cursor.x + perRow * 1000 > width) cursor = {0, cursor.y + 6000};
      parts.push_back({cursor, perRow});
      cursor.x += perRow * 1000 + 2000;
      pads += static_cast<std::int64_t>(2) * perRow;
    }
    for (std::size_t i = parts.size(); i > 1; --i) {
      std::swap(parts[i - 1], parts[random.Below(i)]);
    }
    for (const Part& part : parts) {
      for (int i = 0; i < part.perRow; ++i) stops.push_back({part.at.x + i * 1000, part.at.y});
      for (int i = part.perRow - 1; i >= 0; --i) {
        stops.push_back({part.at.x + i * 1000, part.at.y + 3000});
      }
    }
    stops.resize(static_cast<std::size_t>(holes) + 1);
  } else {
    // A square grid of 0.05 inch, row by row from the left.
    const auto side = static_cast<std::int32_t>(std::ceil(std::sqrt(double(holes))));
    for (std::int64_t i = 0; i < holes; ++i) {
      stops.push_back(
          {static_cast<std::int32_t>(i % side) * 500, static_cast<std::int32_t>(i / side) * 500});
    }
  }
  return stops;
}

double ReferencePathLength(PathBoard board, const std::vector<PathPoint>& stops) {
  // "board holes print length trials" lines; # starts a comment.
  std::ifstream file(SourceDir() + "/convert/testdata/path_reference.txt");
  const std::uint64_t print = BoardPrint(stops);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    int b = -1;
    std::uint64_t holes = 0, p = 0;
    double length = 0;
    if ((row >> b >> holes >> p >> length) && b == static_cast<int>(board) &&
        holes + 1 == stops.size() && p == print) {
      return length;
    }
  }
  return 0;
}

}  // namespace testkit
