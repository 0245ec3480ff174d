// The drilling path: nearest neighbour over a k-d tree, then 2-opt, Or-opt and segment swaps
// along quadrant neighbour lists, then kicks, until the work budget is spent.
#include "convert/drill_path.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

namespace tavrin {

namespace {

using Index = std::uint32_t;
constexpr Index kNone = std::numeric_limits<Index>::max();

// A move must gain more than this (in coordinate units) to be made: rounding
// noise in the sums of square roots must never make two moves undo each other.
constexpr double kMinGain = 1e-7;

// A segment reversal or shift of more elements is not tried; it keeps a
// single move cheap on long tours, where such moves are rare and small gains.
constexpr Index kLongestMove = 50000;

// Operations per stop granted to the kicks, out of the tool's budget: on the
// benchmark boards more buys too little for its time.
constexpr std::uint64_t kKickWorkPerStop = 1300;

std::int64_t SquaredDistance(const PathPoint& a, const PathPoint& b) {
  const std::int64_t dx = std::int64_t{a.x} - b.x;
  const std::int64_t dy = std::int64_t{a.y} - b.y;
  return dx * dx + dy * dy;
}

double Distance(const PathPoint& a, const PathPoint& b) {
  return std::sqrt(static_cast<double>(SquaredDistance(a, b)));
}

// A k-d tree over the stops: every node holds a range of perm, its bounding
// box and the lowest stop index inside; a node splits at the median of its
// wider side, ordered by coordinate and then by index, so that stops at one
// place spread over nodes by index. Being balanced by count, it serves a
// dense cluster beside a far hole as well as an even board.
struct KdTree {
  static constexpr Index kLeafStops = 12;
  struct Node {
    std::int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    Index lo = 0, hi = 0;  // perm[lo .. hi)
    Index right = kNone;   // the right child (the left is the next node); kNone: a leaf
    Index parent = kNone;
    Index minIndex = kNone;  // the lowest stop index below
  };
  std::vector<Index> perm;
  std::vector<Node> nodes;

  // The squared distance from p to the node's box.
  std::int64_t BoxDistance(Index node, const PathPoint& p) const {
    const Node& n = nodes[node];
    const std::int64_t dx =
        std::max<std::int64_t>({std::int64_t{n.minX} - p.x, 0, std::int64_t{p.x} - n.maxX});
    const std::int64_t dy =
        std::max<std::int64_t>({std::int64_t{n.minY} - p.y, 0, std::int64_t{p.y} - n.maxY});
    return dx * dx + dy * dy;
  }
};

Index BuildNode(KdTree& tree, std::span<const PathPoint> stops, Index lo, Index hi, Index parent) {
  const auto id = static_cast<Index>(tree.nodes.size());
  KdTree::Node node;
  node.lo = lo;
  node.hi = hi;
  node.parent = parent;
  node.minX = node.maxX = stops[tree.perm[lo]].x;
  node.minY = node.maxY = stops[tree.perm[lo]].y;
  for (Index m = lo; m < hi; ++m) {
    const Index i = tree.perm[m];
    node.minX = std::min(node.minX, stops[i].x);
    node.maxX = std::max(node.maxX, stops[i].x);
    node.minY = std::min(node.minY, stops[i].y);
    node.maxY = std::max(node.maxY, stops[i].y);
    node.minIndex = std::min(node.minIndex, i);
  }
  tree.nodes.push_back(node);
  if (hi - lo <= KdTree::kLeafStops) return id;
  const bool alongX = std::int64_t{node.maxX} - node.minX >= std::int64_t{node.maxY} - node.minY;
  const Index middle = lo + (hi - lo) / 2;
  std::nth_element(tree.perm.begin() + lo, tree.perm.begin() + middle, tree.perm.begin() + hi,
                   [&](Index a, Index b) {
                     const std::int32_t ca = alongX ? stops[a].x : stops[a].y;
                     const std::int32_t cb = alongX ? stops[b].x : stops[b].y;
                     return ca < cb || (ca == cb && a < b);
                   });
  BuildNode(tree, stops, lo, middle, id);
  const Index right = BuildNode(tree, stops, middle, hi, id);
  tree.nodes[id].right = right;
  return id;
}

KdTree BuildTree(std::span<const PathPoint> stops) {
  KdTree tree;
  tree.perm.resize(stops.size());
  for (Index i = 0; i < stops.size(); ++i) tree.perm[i] = i;
  tree.nodes.reserve(4 * stops.size() / KdTree::kLeafStops + 1);
  BuildNode(tree, stops, 0, static_cast<Index>(stops.size()), kNone);
  return tree;
}

// A candidate is better when nearer, or as near with a lower index.
struct Nearest {
  std::int64_t d2 = std::numeric_limits<std::int64_t>::max();
  Index index = kNone;
  bool Better(std::int64_t d, Index i) const { return d < d2 || (d == d2 && i < index); }
};

// Offers the stops of a leaf to the k best for stop self, best first.
void ScanLeaf(const KdTree& tree, std::span<const PathPoint> stops, const KdTree::Node& leaf,
              Index self, std::vector<Nearest>& best) {
  const PathPoint& p = stops[self];
  const std::size_t k = best.size();
  for (Index m = leaf.lo; m < leaf.hi; ++m) {
    const Index j = tree.perm[m];
    const std::int64_t d = SquaredDistance(p, stops[j]);
    if (j == self || !best[k - 1].Better(d, j)) continue;
    std::size_t at = k - 1;
    while (at > 0 && best[at - 1].Better(d, j)) {
      best[at] = best[at - 1];
      --at;
    }
    best[at] = Nearest{d, j};
  }
}

// The k nearest other stops of stop self into best, searching below node
// except in the leaf skip, whose stops best has seen.
void FindNearest(const KdTree& tree, std::span<const PathPoint> stops, Index node, Index self,
                 Index skip, std::vector<Nearest>& best) {
  const KdTree::Node& n = tree.nodes[node];
  if (n.right == kNone) {
    if (node != skip) ScanLeaf(tree, stops, n, self, best);
    return;
  }
  const PathPoint& p = stops[self];
  const std::size_t k = best.size();
  Index first = node + 1, second = n.right;
  std::int64_t d1 = tree.BoxDistance(first, p), d2 = tree.BoxDistance(second, p);
  if (d2 < d1) {
    std::swap(first, second);
    std::swap(d1, d2);
  }
  // No stop below a node comes before its box distance and lowest index.
  if (best[k - 1].Better(d1, tree.nodes[first].minIndex)) {
    FindNearest(tree, stops, first, self, skip, best);
  }
  if (best[k - 1].Better(d2, tree.nodes[second].minIndex)) {
    FindNearest(tree, stops, second, self, skip, best);
  }
}

// The quarter of the plane around p that q lies in: 0 right (dx > 0, dy >= 0),
// then counter-clockwise; every other place is in exactly one, p itself in none.
int QuadrantOf(const PathPoint& p, const PathPoint& q) {
  const std::int64_t dx = std::int64_t{q.x} - p.x;
  const std::int64_t dy = std::int64_t{q.y} - p.y;
  if (dx > 0 && dy >= 0) return 0;
  if (dx <= 0 && dy > 0) return 1;
  if (dx < 0 && dy <= 0) return 2;
  if (dx >= 0 && dy < 0) return 3;
  return -1;
}

// Whether the node's box reaches into the quadrant of p.
bool BoxMeetsQuadrant(const KdTree::Node& n, const PathPoint& p, int quadrant) {
  switch (quadrant) {
    case 0:
      return n.maxX > p.x && n.maxY >= p.y;
    case 1:
      return n.minX <= p.x && n.maxY > p.y;
    case 2:
      return n.minX < p.x && n.minY <= p.y;
    default:
      return n.maxX >= p.x && n.minY < p.y;
  }
}

// The nearest other stop of stop self in a quadrant, searching below node.
void FindNearestInQuadrant(const KdTree& tree, std::span<const PathPoint> stops, Index node,
                           Index self, int quadrant, Nearest& best) {
  const KdTree::Node& n = tree.nodes[node];
  const PathPoint& p = stops[self];
  if (!BoxMeetsQuadrant(n, p, quadrant) || !best.Better(tree.BoxDistance(node, p), n.minIndex)) {
    return;
  }
  if (n.right == kNone) {
    for (Index m = n.lo; m < n.hi; ++m) {
      const Index j = tree.perm[m];
      if (QuadrantOf(p, stops[j]) != quadrant) continue;
      const std::int64_t d = SquaredDistance(p, stops[j]);
      if (best.Better(d, j)) best = Nearest{d, j};
    }
    return;
  }
  Index first = node + 1, second = n.right;
  if (tree.BoxDistance(second, p) < tree.BoxDistance(first, p)) std::swap(first, second);
  FindNearestInQuadrant(tree, stops, first, self, quadrant, best);
  FindNearestInQuadrant(tree, stops, second, self, quadrant, best);
}

// The candidate neighbours of every stop, nearest first, k to a stop in one
// array of n * k (kNone fills a short list). They are the nearest stop in each
// quadrant, then the nearest others: on a board of parts a pin's nearest
// stops are its own part's pins, and only the quadrants reach the next part,
// where the moves that join two parts well must look. nearestPrefix, when
// given, gets for each stop how many of its list are its nearest stops in
// order (the rest of the list may pass over a nearer one).
std::vector<Index> NeighbourLists(std::span<const PathPoint> stops, const KdTree& tree, Index k,
                                  std::vector<std::uint8_t>* nearestPrefix = nullptr) {
  std::vector<Index> lists(static_cast<std::size_t>(stops.size()) * k, kNone);
  if (nearestPrefix != nullptr) nearestPrefix->assign(stops.size(), 0);
  std::vector<Nearest> best(k);
  std::vector<Nearest> chosen;
  chosen.reserve(std::size_t{2} * k);
  // Leaf by leaf: a stop's own leaf, seen first, makes the search from the
  // root prune early, and the nodes of one leaf's stops stay in the cache.
  for (Index leaf = 0; leaf < tree.nodes.size(); ++leaf) {
    const KdTree::Node& node = tree.nodes[leaf];
    if (node.right != kNone) continue;
    for (Index m = node.lo; m < node.hi; ++m) {
      const Index i = tree.perm[m];
      std::fill(best.begin(), best.end(), Nearest{});
      ScanLeaf(tree, stops, node, i, best);
      FindNearest(tree, stops, 0, i, leaf, best);
      chosen.clear();
      // The nearest found in a quadrant is the nearest there of all: every
      // stop before it in the order is among the nearest too. Only a
      // quadrant that none of them lies in is searched, from the root.
      std::array<Nearest, 4> quadrant{};
      for (const Nearest& b : best) {
        if (b.index == kNone) break;
        const int q = QuadrantOf(stops[i], stops[b.index]);
        if (q >= 0 && quadrant[static_cast<std::size_t>(q)].index == kNone) {
          quadrant[static_cast<std::size_t>(q)] = b;
        }
      }
      for (int q = 0; q < 4; ++q) {
        Nearest& nearest = quadrant[static_cast<std::size_t>(q)];
        if (nearest.index == kNone) FindNearestInQuadrant(tree, stops, 0, i, q, nearest);
        if (nearest.index != kNone) chosen.push_back(nearest);
      }
      const auto nearer = [](const Nearest& a, const Nearest& b) {
        return b.Better(a.d2, a.index);
      };
      if (chosen.size() > k) {  // a list of fewer than 4 keeps the nearer quadrants
        std::sort(chosen.begin(), chosen.end(), nearer);
        chosen.resize(k);
      }
      for (const Nearest& b : best) {
        if (b.index == kNone || chosen.size() == k) break;
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&](const Nearest& c) { return c.index == b.index; })) {
          chosen.push_back(b);
        }
      }
      std::sort(chosen.begin(), chosen.end(), nearer);
      std::uint8_t prefix = 0;
      for (std::size_t n = 0; n < chosen.size(); ++n) {
        lists[static_cast<std::size_t>(i) * k + n] = chosen[n].index;
        if (prefix == n && best[n].index == chosen[n].index) ++prefix;
      }
      if (nearestPrefix != nullptr) (*nearestPrefix)[i] = prefix;
    }
  }
  return lists;
}

// The nearest-neighbour path from stop 0. Every node counts its unvisited
// stops and knows the lowest index among them, so that a search passes over
// emptied parts of the board at once.
class NearestNeighbourWalk {
 public:
  // With neighbour lists (k to a stop, nearest first) the first unvisited
  // one among a stop's nearest (the prefix of its list) is the nearest; the
  // tree is searched only when all those are visited.
  NearestNeighbourWalk(std::span<const PathPoint> stops, const KdTree& tree,
                       const std::vector<Index>* lists = nullptr, Index k = 0,
                       const std::vector<std::uint8_t>* prefix = nullptr)
      : stops_(stops),
        lists_(lists),
        k_(k),
        prefix_(prefix),
        tree_(tree),
        left_(tree.nodes.size()),
        lowest_(tree.nodes.size()),
        leafOf_(stops.size()),
        visited_(stops.size(), false) {
    for (Index node = 0; node < tree.nodes.size(); ++node) {
      const KdTree::Node& n = tree.nodes[node];
      left_[node] = n.hi - n.lo;
      lowest_[node] = n.minIndex;
      if (n.right == kNone) {
        for (Index m = n.lo; m < n.hi; ++m) leafOf_[tree.perm[m]] = node;
      }
    }
  }

  std::vector<Index> Path() {
    std::vector<Index> path;
    path.reserve(stops_.size());
    path.push_back(0);
    Take(0);
    while (path.size() < stops_.size()) {
      const Index at = path.back();
      Index next = kNone;
      const Index known = lists_ == nullptr ? 0 : (*prefix_)[at];
      for (Index n = 0; n < known; ++n) {
        const Index c = (*lists_)[static_cast<std::size_t>(at) * k_ + n];
        if (c == kNone) break;
        if (!visited_[c]) {
          next = c;
          break;
        }
      }
      if (next == kNone) {
        best_ = Nearest{};
        Search(0, stops_[at]);
        assert(best_.index != kNone && "an unvisited stop is left, so one is found");
        next = best_.index;
      }
      path.push_back(next);
      Take(next);
    }
    return path;
  }

 private:
  void Search(Index node, const PathPoint& p) {
    if (left_[node] == 0 || !best_.Better(tree_.BoxDistance(node, p), lowest_[node])) return;
    const KdTree::Node& n = tree_.nodes[node];
    if (n.right == kNone) {
      for (Index m = n.lo; m < n.hi; ++m) {
        const Index j = tree_.perm[m];
        if (visited_[j]) continue;
        const std::int64_t d = SquaredDistance(p, stops_[j]);
        if (best_.Better(d, j)) best_ = Nearest{d, j};
      }
      return;
    }
    Index first = node + 1, second = n.right;
    if (tree_.BoxDistance(second, p) < tree_.BoxDistance(first, p)) std::swap(first, second);
    Search(first, p);
    Search(second, p);
  }

  void Take(Index stop) {
    visited_[stop] = true;
    Index node = leafOf_[stop];
    const KdTree::Node& leaf = tree_.nodes[node];
    --left_[node];
    lowest_[node] = kNone;
    for (Index m = leaf.lo; m < leaf.hi; ++m) {
      if (!visited_[tree_.perm[m]]) lowest_[node] = std::min(lowest_[node], tree_.perm[m]);
    }
    for (node = leaf.parent; node != kNone; node = tree_.nodes[node].parent) {
      --left_[node];
      lowest_[node] = std::min(lowest_[node + 1], lowest_[tree_.nodes[node].right]);
    }
  }

  std::span<const PathPoint> stops_;
  const std::vector<Index>* lists_;
  Index k_;
  const std::vector<std::uint8_t>* prefix_;
  const KdTree& tree_;
  std::vector<Index> left_;
  std::vector<Index> lowest_;
  std::vector<Index> leafOf_;
  std::vector<bool> visited_;
  Nearest best_;
};

// The local improvement over an array path whose first element stays fixed.
class PathImprover {
 public:
  PathImprover(std::span<const PathPoint> stops, std::vector<Index>& path,
               const std::vector<Index>& neighbours, Index k, std::uint64_t budget)
      : stops_(stops),
        path_(path),
        neighbours_(neighbours),
        k_(k),
        budget_(budget),
        position_(path.size()),
        queued_(path.size(), true),
        queue_(path),
        count_(path.size()) {
    for (Index i = 0; i < path_.size(); ++i) position_[path_[i]] = i;
  }

  // Improving moves until none is left or the budget is spent.
  void Run() {
    while (count_ > 0 && work_ < budget_) {
      const Index a = queue_[head_];
      head_ = (head_ + 1) % queue_.size();
      --count_;
      queued_[a] = false;
      touched_.clear();
      if (TryTwoOpt(a) || TryOrOpt(a) || TrySegmentSwap(a, 1) || TrySegmentSwap(a, -1)) {
        Push(a);
        for (Index t : touched_) Push(t);
      }
    }
  }

  // Iterated local search: a random double bridge of two short neighbouring
  // segments, improving moves around it, and the result kept only when
  // shorter, else the moves undone from their journal. Each kick and its
  // repair touch a few places of the path, so a tool of any size can take
  // them. The generator is fixed, so the kicks are too.
  void Kick(std::uint64_t work) {
    const Index n = Size();
    if (n < 8) return;
    const std::uint64_t limit = std::min(budget_, work_ + work);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state](Index bound) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<Index>((state >> 33) % bound);
    };
    while (work_ < limit) {
      ++work_;  // every kick costs, so the loop ends whatever is drawn
      const Index a = 1 + next(n - 2);
      const Index b = a + 1 + next(std::min<Index>(30, n - a - 1));
      if (b >= n) continue;
      const Index c = b + 1 + next(std::min<Index>(30, n - b));
      if (c > n) continue;
      const double before = gained_;
      // A B C D becomes A C B D.
      const double kick = D(path_[a - 1], path_[b]) + D(path_[c - 1], path_[a]) +
                          D(path_[b - 1], At(c)) - D(path_[a - 1], path_[a]) -
                          D(path_[b - 1], path_[b]) - D(path_[c - 1], At(c));
      for (const Index t : {path_[a - 1], path_[a], path_[b - 1], path_[b], path_[c - 1], At(c)}) {
        Push(t);
      }
      journal_.clear();
      journalling_ = true;
      Rotate(a, b, c - 1);
      Run();
      journalling_ = false;
      if (kick - (gained_ - before) < -kMinGain) continue;
      // Not shorter: the path as it was, the moves undone last first.
      for (auto entry = journal_.rbegin(); entry != journal_.rend(); ++entry) {
        if (entry->middle == kNone) {
          Reverse(entry->first, entry->last);
        } else {
          Rotate(entry->first, entry->first + (entry->last + 1 - entry->middle), entry->last);
        }
      }
      gained_ = before;
    }
  }

 private:
  // The queue is a ring over n slots: every stop is in it at most once.
  void Push(Index stop) {
    if (stop == kNone || queued_[stop]) return;
    queued_[stop] = true;
    queue_[(head_ + count_) % queue_.size()] = stop;
    ++count_;
  }

  Index Size() const { return static_cast<Index>(path_.size()); }
  Index At(Index i) const { return i < Size() ? path_[i] : kNone; }
  double D(Index a, Index b) {
    ++work_;
    if (a == kNone || b == kNone) return 0.0;  // past the open end
    return Distance(stops_[a], stops_[b]);
  }
  const Index* NeighboursOf(Index stop) const {
    return neighbours_.data() + static_cast<std::size_t>(stop) * k_;
  }

  // The two ways the path changes, each noted in the journal while a kick is
  // being tried.
  void Reverse(Index from, Index to) {
    work_ += to - from + 1;
    std::reverse(path_.begin() + from, path_.begin() + to + 1);
    for (Index i = from; i <= to; ++i) position_[path_[i]] = i;
    if (journalling_) journal_.push_back({from, kNone, to});
  }
  // path[first .. last] rotated so that path[middle] comes first.
  void Rotate(Index first, Index middle, Index last) {
    work_ += last - first + 1;
    std::rotate(path_.begin() + first, path_.begin() + middle, path_.begin() + last + 1);
    for (Index i = first; i <= last; ++i) position_[path_[i]] = i;
    if (journalling_) journal_.push_back({first, middle, last});
  }

  // Reverses path[i+1 .. j]: edges (p[i], p[i+1]) and (p[j], p[j+1]) become
  // (p[i], p[j]) and (p[i+1], p[j+1]).
  double TwoOptGain(Index i, Index j) {
    const Index a = At(i), b = At(i + 1), c = At(j), e = At(j + 1);
    return D(a, b) + D(c, e) - D(a, c) - D(b, e);
  }

  bool TryTwoOpt(Index a) {
    const Index ia = position_[a];
    double bestGain = kMinGain;
    Index bestI = 0, bestJ = 0;
    auto consider = [&](Index i, Index j) {
      if (j <= i + 1 || j - i > kLongestMove) return;
      const double gain = TwoOptGain(i, j);
      if (gain > bestGain) {
        bestGain = gain;
        bestI = i;
        bestJ = j;
      }
    };
    const Index* list = NeighboursOf(a);
    // New edge (a, c) in place of a's edge to its successor.
    if (ia + 1 < Size()) {
      const double limit = D(a, At(ia + 1));
      for (Index n = 0; n < k_ && list[n] != kNone; ++n) {
        const Index c = list[n];
        if (D(a, c) >= limit) break;
        const Index ic = position_[c];
        if (ic > ia) {
          consider(ia, ic);
        } else {
          consider(ic, ia);  // (c, a) and (p[ic+1], b)
        }
      }
    }
    // New edge (a, c) in place of a's edge to its predecessor.
    if (ia >= 1) {
      const double limit = D(a, At(ia - 1));
      for (Index n = 0; n < k_ && list[n] != kNone; ++n) {
        const Index c = list[n];
        if (D(a, c) >= limit) break;
        const Index ic = position_[c];
        if (ic > ia) {
          consider(ia - 1, ic - 1);  // (b, p[ic-1]) and (a, c)
        } else if (ic >= 1) {
          consider(ic - 1, ia - 1);  // (p[ic-1], b) and (c, a)
        }
      }
    }
    if (bestGain <= kMinGain) return false;
    touched_ = {At(bestI), At(bestI + 1), At(bestJ), At(bestJ + 1)};
    gained_ += bestGain;
    Reverse(bestI + 1, bestJ);
    return true;
  }

  // The stop at place v of the path read forwards (dir 1) or backwards
  // (dir -1); kNone past either end.
  Index Along(int dir, Index v) const {
    if (v >= Size()) return kNone;
    return dir > 0 ? path_[v] : path_[Size() - 1 - v];
  }
  Index PlaceAlong(int dir, Index stop) const {
    return dir > 0 ? position_[stop] : Size() - 1 - position_[stop];
  }

  // The sequential three-edge move that swaps two neighbouring segments, the
  // second one either way round: read in direction dir, A B C D becomes
  // A C B D or A C B' D. It moves a whole part's run of holes to where it
  // joins its neighbours best, which neither a reversal nor the short
  // segment moves of TryOrOpt can. Edges removed: (t1,t2), (t3,t4), (t5,t6);
  // each new edge must be shorter than the gain so far (the neighbour lists
  // are sorted, so the search stops early). Read backwards, the fixed start
  // is at the far end of D, which stays in place.
  bool TrySegmentSwap(Index t1, int dir) {
    const Index i = PlaceAlong(dir, t1);
    const Index t2 = Along(dir, i + 1);
    if (t2 == kNone) return false;
    const double g1 = D(t1, t2);
    double bestGain = kMinGain;
    Index bestJ = 0, bestK = 0;
    bool bestReversed = false;
    const Index* list2 = NeighboursOf(t2);
    for (Index n = 0; n < k_ && list2[n] != kNone; ++n) {
      const Index t3 = list2[n];
      const double d23 = D(t2, t3);
      if (d23 >= g1) break;
      const Index v3 = PlaceAlong(dir, t3);
      if (v3 <= i + 1 || v3 - i > kLongestMove) continue;
      // Pure: t3 ends C and t4 begins D. Reversed: t3 begins D and t4 ends C.
      for (const bool reversed : {false, true}) {
        const Index k = reversed ? v3 - 1 : v3;
        if (k < i + 2) continue;
        const Index t4 = Along(dir, reversed ? k : k + 1);
        if (t4 == kNone) continue;
        const double g2 = g1 - d23 + D(t3, t4);
        if (g2 <= kMinGain) continue;
        const Index* list4 = NeighboursOf(t4);
        for (Index m = 0; m < k_ && list4[m] != kNone; ++m) {
          const Index t5 = list4[m];
          const double d45 = D(t4, t5);
          if (d45 >= g2) break;
          const Index j = PlaceAlong(dir, t5);
          if (j < i + 1 || j >= k) continue;  // t5 must end B, inside the two segments
          const Index t6 = Along(dir, j + 1);
          const double gain = g2 - d45 + D(t5, t6) - D(t6, t1);
          if (gain > bestGain) {
            bestGain = gain;
            bestJ = j;
            bestK = k;
            bestReversed = reversed;
          }
        }
      }
    }
    if (bestGain <= kMinGain) return false;
    const Index j = bestJ, k = bestK;
    touched_ = {t1, t2, Along(dir, j), Along(dir, j + 1), Along(dir, k), Along(dir, k + 1)};
    gained_ += bestGain;
    // The places i+1 .. k read in direction dir, as a range of the array.
    const Index first = dir > 0 ? i + 1 : Size() - 1 - k;
    const Index last = dir > 0 ? k : Size() - 2 - i;
    const Index lengthB = j - i;
    // Forwards B C becomes C B; backwards the array holds C B and becomes B C.
    Rotate(first, dir > 0 ? first + lengthB : last + 1 - lengthB, last);
    if (bestReversed) {
      // B, now after C, turned round.
      if (dir > 0) {
        Reverse(last + 1 - lengthB, last);
      } else {
        Reverse(first, first + lengthB - 1);
      }
    }
    return true;
  }

  // Moves the segment of 1 to 3 stops that begins at a between two
  // neighbouring stops of its ends, either way round.
  bool TryOrOpt(Index a) {
    const Index ia = position_[a];
    if (ia == 0) return false;
    double bestGain = kMinGain;
    Index bestLength = 0, bestAfter = 0;
    bool bestReversed = false;
    for (Index length = 1; length <= 3 && ia + length <= Size(); ++length) {
      const Index last = ia + length - 1;
      const Index s1 = a, s2 = path_[last];
      const Index before = path_[ia - 1], after = At(last + 1);
      const double removed =
          D(before, s1) + D(s2, after) - (after == kNone ? 0.0 : D(before, after));
      if (removed <= kMinGain) continue;
      for (const Index end : {s1, s2}) {
        const Index* list = NeighboursOf(end);
        for (Index n = 0; n < k_ && list[n] != kNone; ++n) {
          const Index c = list[n];
          if (D(end, c) >= removed) break;
          const Index ic = position_[c];
          if (ic >= ia && ic <= last) continue;
          // The gaps on either side of c: (p[ic-1], c) and (c, p[ic+1]).
          for (const Index x : {ic - 1, ic}) {
            if (ic == 0 && x == ic - 1) continue;
            if (x + 1 >= ia && x <= last) continue;  // the gap touches the segment
            if (x > last ? x - ia > kLongestMove : ia - x > kLongestMove) continue;
            const Index px = path_[x], py = At(x + 1);
            const double open = py == kNone ? 0.0 : D(px, py);
            const double forward = D(px, s1) + D(s2, py) - open;
            const double backward = D(px, s2) + D(s1, py) - open;
            const double gain = removed - std::min(forward, backward);
            if (gain > bestGain) {
              bestGain = gain;
              bestLength = length;
              bestAfter = x;
              bestReversed = backward < forward;
            }
          }
        }
      }
    }
    if (bestGain <= kMinGain) return false;
    const Index last = ia + bestLength - 1;
    touched_ = {path_[ia - 1], At(last + 1), a, path_[last], path_[bestAfter], At(bestAfter + 1)};
    gained_ += bestGain;
    Index segment = 0;
    if (bestAfter < ia) {
      Rotate(bestAfter + 1, ia, last);
      segment = bestAfter + 1;
    } else {
      Rotate(ia, last + 1, bestAfter);
      segment = bestAfter + 1 - bestLength;
    }
    if (bestReversed) Reverse(segment, segment + bestLength - 1);
    return true;
  }

  std::span<const PathPoint> stops_;
  std::vector<Index>& path_;
  const std::vector<Index>& neighbours_;
  Index k_;
  std::uint64_t budget_;
  std::uint64_t work_ = 0;
  std::vector<Index> position_;
  std::vector<bool> queued_;
  std::vector<Index> queue_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::vector<Index> touched_;
  // The moves since the last kick: a reversal has middle kNone.
  struct JournalEntry {
    Index first, middle, last;
  };
  std::vector<JournalEntry> journal_;
  bool journalling_ = false;
  double gained_ = 0.0;  // the sum of the gains of the moves made
};

}  // namespace

std::vector<std::uint32_t> ShortPathOrder(std::span<const PathPoint> stops,
                                          std::uint64_t workBudget) {
  const std::size_t n = stops.size();
  if (n <= 2) {
    std::vector<Index> order(n);
    for (Index i = 0; i < n; ++i) order[i] = i;
    return order;
  }
  std::vector<Index> path;
  std::vector<Index> neighbours;
  // Fewer neighbours on large tools keep a tool of 262,144 holes in about 10 MB.
  const Index k = n <= 65536 ? 8 : 5;
  const Index listed = std::min<Index>(k, static_cast<Index>(n - 1));
  {
    const KdTree tree = BuildTree(stops);
    if (n <= 65536) {
      std::vector<std::uint8_t> prefix;
      neighbours = NeighbourLists(stops, tree, listed, &prefix);
      path = NearestNeighbourWalk(stops, tree, &neighbours, listed, &prefix).Path();
    } else {
      // On a large tool the walk's counters go before the lists come, to keep the peak low.
      path = NearestNeighbourWalk(stops, tree).Path();
      neighbours = NeighbourLists(stops, tree, listed);
    }
  }
  PathImprover improver(stops, path, neighbours, listed, workBudget);
  improver.Run();
  improver.Kick(kKickWorkPerStop * n);
  return path;
}

double PathLength(std::span<const PathPoint> stops, std::span<const std::uint32_t> order) {
  double length = 0.0;
  const std::size_t n = order.empty() ? stops.size() : order.size();
  for (std::size_t i = 1; i < n; ++i) {
    const PathPoint& a = stops[order.empty() ? i - 1 : order[i - 1]];
    const PathPoint& b = stops[order.empty() ? i : order[i]];
    length += Distance(a, b);
  }
  return length;
}

std::uint64_t HilbertKey(PathPoint point) {
  constexpr std::uint32_t kSide = 1u << 21;
  std::uint32_t x = static_cast<std::uint32_t>(point.x + (1 << 20)) & (kSide - 1);
  std::uint32_t y = static_cast<std::uint32_t>(point.y + (1 << 20)) & (kSide - 1);
  std::uint64_t key = 0;
  for (std::uint32_t s = kSide / 2; s > 0; s /= 2) {
    const std::uint32_t rx = (x & s) != 0 ? 1 : 0;
    const std::uint32_t ry = (y & s) != 0 ? 1 : 0;
    key += static_cast<std::uint64_t>(s) * s * ((3 * rx) ^ ry);
    // Rotate the quadrant so that the curve inside it runs the right way.
    if (ry == 0) {
      if (rx == 1) {
        x = kSide - 1 - x;
        y = kSide - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return key;
}

}  // namespace tavrin
