// The aperture table's derived values: diameters from sizes, drills from diameters.
#include "convert/aperture_table.h"

namespace tavrin {

void DeriveDiameters(Apertures& apertures) {
  for (ApertureEntry& entry : apertures.entries) {
    if (entry.shape == 0) continue;
    entry.diameter = LongintToReal6(entry.shape == 3 ? entry.size2 : entry.size1);
  }
}

Real6 DrillDiameter(const Apertures& apertures, std::uint8_t dcode, const Real6& scaleDrill,
                    const ReadPlace& place) {
  const ApertureEntry* entry = apertures.For(dcode);
  if (entry == nullptr) return kReal6Zero;
  Real6Result drill =
      RoundToReal6(Real6ToLongDouble(entry->diameter) * Real6ToLongDouble(scaleDrill));
  if (drill.overflow) RaiseInputError(InputError::NumberOverflowAfterScale, place);
  return drill.value;
}

}  // namespace tavrin
