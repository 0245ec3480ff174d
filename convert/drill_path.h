// A short drilling path through the holes of one tool: construction and local improvement.
//
// Contract: pure and deterministic. The same stops and budget give the same
// order on every run and machine: ties are broken by the lower index, the
// improvement stops when its work budget (counted in operations: distance
// evaluations and elements moved, never in time) is spent or no move helps.
// Distances are Euclidean in the units of the coordinates. Memory is about
// 60 bytes per stop while it works (fewer neighbours are kept beyond 65,536
// stops), and nothing is kept afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tavrin {

struct PathPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Operations of improvement granted per stop; a tool of n stops gets n times this.
inline constexpr std::uint64_t kPathWorkPerStop = 2300;

// The order in which to visit stops: a permutation of 0..n-1 that begins with 0,
// stops[0] being the fixed starting point (where the machine stands). The path
// is open: it ends wherever its last stop is.
std::vector<std::uint32_t> ShortPathOrder(std::span<const PathPoint> stops,
                                          std::uint64_t workBudget);

// The length of the path through stops in the given order; order empty means
// the stops' own order.
double PathLength(std::span<const PathPoint> stops, std::span<const std::uint32_t> order = {});

// The position of the point along a Hilbert curve over the whole coordinate
// range (-2^20 .. 2^20 - 1 on each axis): points near on the curve are near on
// the board, so sorting by it gives a fair path in bounded memory.
std::uint64_t HilbertKey(PathPoint point);

}  // namespace tavrin
