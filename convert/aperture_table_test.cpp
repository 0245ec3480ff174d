// The aperture table's derived values: each D-code's diameter from its sizes, its drill from the
// scale.
#include "convert/aperture_table.h"

#include <gtest/gtest.h>

#include "textnum/real6.h"

namespace tavrin {
namespace {

TEST(ApertureTableTest, DiametersComeFromTheSizes) {
  Apertures apertures;
  *apertures.For(10) = {kReal6Zero, 3, 40, 20};
  *apertures.For(11) = {kReal6Zero, 1, 40, 20};
  *apertures.For(12) = {kReal6Zero, 0, 50, 50};
  DeriveDiameters(apertures);
  EXPECT_EQ(apertures.For(10)->diameter, LongintToReal6(20));  // shape 3 takes the second size
  EXPECT_EQ(apertures.For(11)->diameter, LongintToReal6(40));  // any other the first
  EXPECT_EQ(apertures.For(12)->diameter, kReal6Zero);          // shape 0 stays undefined
  const Real6 scaleDrill = Real6::FromBytes(0x7B, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C);  // 0.025
  EXPECT_NEAR(Real6ToDouble(DrillDiameter(apertures, 11, scaleDrill, {})), 1.0, 1e-11);
  EXPECT_EQ(DrillDiameter(apertures, 12, scaleDrill, {}), kReal6Zero);
}

TEST(ApertureTableTest, DCodesBelowTenHaveNoEntry) {
  Apertures apertures;
  EXPECT_EQ(apertures.For(9), nullptr);
  EXPECT_NE(apertures.For(kFirstDCode), nullptr);
  EXPECT_EQ(DrillDiameter(apertures, 9, LongintToReal6(1), {}), kReal6Zero);
}

}  // namespace
}  // namespace tavrin
