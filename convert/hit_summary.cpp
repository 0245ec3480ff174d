// Recording hits: the scaling to drill units, the work file's records and the notes beside them.
#include "convert/hit_summary.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "convert/aperture_table.h"
#include "convert/drill_hit.h"
#include "convert/drl_format.h"

namespace tavrin {

std::int32_t ScaleCoordinate(const Real6& scale, std::int32_t coordinate, const ReadPlace& place) {
  // One is stored one way only, so a byte compare finds it.
  if (scale.bytes == kReal6One.bytes) {
    if (!InsideDrlRange(coordinate)) {
      RaiseInputError(InputError::NumberOverflowAfterScale, place);
    }
    return coordinate;
  }
  // The exact product of the integer and the 40-bit significand, rounded to
  // the nearest integer, ties to even: value = coordinate * m * 2^shift.
  __extension__ using Wide = unsigned __int128;
  const std::uint64_t m = scale.significand();
  const int shift =
      static_cast<int>(scale.exponent()) - Real6::kBias - (Real6::kSignificandBits - 1);
  const std::uint64_t magnitude =
      coordinate < 0
          ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(coordinate))
          : static_cast<std::uint64_t>(coordinate);
  const Wide product = static_cast<Wide>(magnitude) * m;
  Wide rounded = 0;
  if (product == 0) {
    rounded = 0;
  } else if (shift >= 0) {
    // Any non-zero product shifted this far is beyond the range.
    rounded = shift > 40 ? Wide{kDrlCoordinateLimit} + 1 : product << shift;
  } else if (-shift < 100) {
    const int down = -shift;
    const Wide whole = product >> down;
    const Wide rest = product - (whole << down);
    const Wide half = Wide{1} << (down - 1);
    rounded = whole + ((rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0);
  }
  if (rounded > static_cast<Wide>(kDrlCoordinateLimit)) {
    RaiseInputError(InputError::NumberOverflowAfterScale, place);
  }
  const auto value = static_cast<std::int32_t>(rounded);
  return (coordinate < 0) != scale.negative() ? -value : value;
}

void HitRecorder::Record(std::uint8_t dcode, std::int32_t x, std::int32_t y,
                         const ReadPlace& place) {
  // A hole needs a tool: a flash with no aperture selected has no drill.
  if (dcode < kFirstDCode) RaiseInputError(InputError::UnknownDCode, place);
  DrillHit hit;
  hit.dcode = dcode;
  // Scaled here, at the hit, so that a coordinate the drill file cannot
  // hold is reported at the frame that made it.
  if (unscaled_) {
    for (const std::int32_t v : {x, y}) {
      if (!InsideDrlRange(v)) {
        RaiseInputError(InputError::NumberOverflowAfterScale, place);
      }
    }
    hit.x = x;
    hit.y = y;
  } else {
    hit.x = ScaleCoordinate(options_.scaleX, x, place);
    hit.y = ScaleCoordinate(options_.scaleY, y, place);
  }
  RecordScaled(hit);
}

void HitRecorder::RecordScaled(const DrillHit& hit) {
  unsigned char record[kDrillHitSize];
  EncodeDrillHit(hit, record);
  WriteBlock(work_, kDrillHitSize, record);
  ++summary_.count;
  CheckDosError(workName_, AccessKind::Write);
  Note(hit.dcode, hit.x, hit.y);
}

void HitRecorder::RecordSlot(std::uint8_t dcode, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2, long double widthMillimetres,
                             const ReadPlace& place) {
  CountSlot(dcode, x1, y1, x2, y2, place);
  DrillSegment(dcode, x1, y1, x2, y2, widthMillimetres, place);
}

void HitRecorder::CountSlot(std::uint8_t dcode, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                            std::int32_t y2, const ReadPlace& place) {
  if (dcode < kFirstDCode) RaiseInputError(InputError::UnknownDCode, place);
  ++summary_.slots;
  if (options_.drillSlots) return;
  // Not drilled, only shown: a slot beyond the drill file's range is no
  // error, it is shown where its scaled place is, held to the range.
  auto shown = [](const Real6& scale, std::int32_t coordinate) {
    const long double value = std::nearbyintl(coordinate * Real6ToLongDouble(scale));
    return static_cast<std::int32_t>(
        std::clamp<long double>(value, -kDrlCoordinateLimit, kDrlCoordinateLimit));
  };
  Slot slot;
  slot.dcode = dcode;
  slot.x1 = shown(options_.scaleX, x1);
  slot.y1 = shown(options_.scaleY, y1);
  slot.x2 = shown(options_.scaleX, x2);
  slot.y2 = shown(options_.scaleY, y2);
  summary_.undrilledSlots.push_back(slot);
}

void HitRecorder::DrillSegment(std::uint8_t dcode, std::int32_t x1, std::int32_t y1,
                               std::int32_t x2, std::int32_t y2, long double widthMillimetres,
                               const ReadPlace& place) {
  if (!options_.drillSlots) return;
  if (dcode < kFirstDCode) RaiseInputError(InputError::UnknownDCode, place);
  const std::int32_t sx1 = ScaleCoordinate(options_.scaleX, x1, place);
  const std::int32_t sy1 = ScaleCoordinate(options_.scaleY, y1, place);
  const std::int32_t sx2 = ScaleCoordinate(options_.scaleX, x2, place);
  const std::int32_t sy2 = ScaleCoordinate(options_.scaleY, y2, place);
  // The holes' spacing in drill file units: a quarter of the width at most,
  // and never less than one unit, the file's grid.
  constexpr long double kMillimetresPerUnit = 0.00254L;
  const long double step = std::max(widthMillimetres / kMillimetresPerUnit / 4.0L, 1.0L);
  const long double dx = static_cast<long double>(sx2) - sx1;
  const long double dy = static_cast<long double>(sy2) - sy1;
  const long double length = std::sqrt(dx * dx + dy * dy);
  const auto gaps = static_cast<std::int64_t>(std::ceil(length / step - 1e-9L));
  for (std::int64_t i = 0; i <= gaps; ++i) {
    const long double t = gaps == 0 ? 0.0L : static_cast<long double>(i) / gaps;
    DrillHit hit;
    hit.dcode = dcode;
    hit.x = static_cast<std::int32_t>(std::llround(sx1 + t * dx));
    hit.y = static_cast<std::int32_t>(std::llround(sy1 + t * dy));
    RecordScaled(hit);
    ++summary_.slotHoles;
  }
}

void HitRecorder::Note(std::uint8_t dcode, std::int32_t x, std::int32_t y) {
  HitSummary& s = summary_;
  const std::int32_t record = s.count;
  if (record == 1) {
    s.minX = s.maxX = x;
    s.minY = s.maxY = y;
  } else {
    s.minX = std::min(s.minX, x);
    s.maxX = std::max(s.maxX, x);
    s.minY = std::min(s.minY, y);
    s.maxY = std::max(s.maxY, y);
  }
  DCodeNotes& d = s.dcodes[dcode];
  if (d.count == 0) d.first = record;
  d.last = record;
  ++d.count;
  d.lineBytes += HoleLineLength(x, y);
  std::size_t group = static_cast<std::size_t>(record - 1) >> s.groupShift;
  if (group >= kMaxHitGroups) {
    for (std::size_t g = 0; g < kMaxHitGroups / 2; ++g) {
      for (std::size_t w = 0; w < 4; ++w)
        s.groups[g][w] = s.groups[2 * g][w] | s.groups[2 * g + 1][w];
    }
    std::fill(s.groups.begin() + kMaxHitGroups / 2, s.groups.end(), DCodeSet{});
    ++s.groupShift;
    group = static_cast<std::size_t>(record - 1) >> s.groupShift;
    s.groupsUsed = kMaxHitGroups / 2;
  }
  assert(group < kMaxHitGroups);  // a merge halves the group index of every record
  s.groupsUsed = std::max(s.groupsUsed, group + 1);
  s.groups[group][dcode >> 6] |= std::uint64_t{1} << (dcode & 63);
}

}  // namespace tavrin
