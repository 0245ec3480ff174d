// Slots through whole conversions: drilled as rows of holes with -L, counted and kept without.
#include "convert/hit_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testkit/conversion_fixture.h"
#include "testkit/test_values.h"

namespace tavrin {
namespace {

using testkit::Hit;

using SlotTest = testkit::DrillFileTest;

// The holes of a drilled slot stand evenly from one end centre to the other,
// neighbours at most a quarter of the width apart.
void ExpectRow(const std::vector<Hit>& hits, Hit from, Hit to, double widthUnits) {
  ASSERT_GE(hits.size(), 2u);
  EXPECT_EQ(hits.front(), from);
  EXPECT_EQ(hits.back(), to);
  for (std::size_t i = 1; i < hits.size(); ++i) {
    const double step = std::hypot(hits[i].x - hits[i - 1].x, hits[i].y - hits[i - 1].y);
    EXPECT_LE(step, widthUnits / 4 + 1) << "between hole " << i - 1 << " and " << i;
  }
}

TEST_F(SlotTest, ADrawIsARowOfHolesWithL) {
  // D10 drills 0.8 mm (aperture 32 x 0.025): 315 units, steps of 78 at most.
  LoadApertures("1\r\n1 32 32\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  settings_.options.drillSlots = true;
  Drill("G54D10*X1000Y500D02*X2000Y500D01*M02*");
  ASSERT_FALSE(outcome_.ended) << outcome_.screen;
  const std::vector<Hit> hits = Hits();
  ExpectRow(hits, {10, 1000, 500}, {10, 2000, 500}, 0.8 / 0.00254);
  EXPECT_EQ(hits.size(), 14u);  // 1000 units in 13 steps of 77
  EXPECT_EQ(made_.hits.slots, 1);
  EXPECT_EQ(made_.hits.slotHoles, 14);
  EXPECT_TRUE(made_.hits.undrilledSlots.empty());
}

TEST_F(SlotTest, WithoutLASlotIsKeptAndTheDrillFileIsAsBefore) {
  LoadApertures("1\r\n1 32 32\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  const std::string drill = Drill("G54D10*X1000Y500D02*X2000Y500D01*X5Y5D03*M02*");
  ASSERT_FALSE(outcome_.ended) << outcome_.screen;
  EXPECT_EQ(Hits(), (std::vector<Hit>{{10, 5, 5}}));
  ASSERT_EQ(made_.hits.undrilledSlots.size(), 1u);
  const Slot& slot = made_.hits.undrilledSlots.front();
  EXPECT_EQ(std::vector<int>({slot.x1, slot.y1, slot.x2, slot.y2}),
            std::vector<int>({1000, 500, 2000, 500}));
}

TEST_F(SlotTest, AnObroundFlashIsASlotAlongItsLongerSide) {
  // An O of 2 x 0.8 mm at 10, 5 mm: its end centres 0.6 mm either side.
  settings_.options.drillSlots = true;
  board_.kind = InputKind::ExtendedGerber;
  Drill("%FSLAX46Y46*%%MOMM*%%ADD10O,0.8X2*%D10*X10000000Y5000000D03*M02*");
  ASSERT_FALSE(outcome_.ended) << outcome_.screen;
  ExpectRow(Hits(), {10, 3937, 1732}, {10, 3937, 2205}, 0.8 / 0.00254);
  EXPECT_EQ(made_.hits.notRoundFlashed[10], 0);  // drilled as the slot, not as its circle
}

TEST_F(SlotTest, AScaledSlotBeyondTheRangeIsAnErrorOnlyWhenItIsDrilled) {
  LoadApertures("1\r\n1 32 32\r\n");
  settings_.options.scaleX = testkit::Number("100");
  const std::string gerber = "G54D10*X0Y0D02*X20000Y0D01*X1Y1D03*M02*";
  Drill(gerber);
  EXPECT_FALSE(outcome_.ended) << outcome_.screen;
  RemoveWorkFile("TAVRIN.TMP");
  settings_.options.drillSlots = true;
  Drill(gerber);
  EXPECT_TRUE(outcome_.ended);
  EXPECT_EQ(outcome_.screen,
            testkit::Plain("Error at frame: 3 (Number overflow after scale).\a\r\n"));
}

}  // namespace
}  // namespace tavrin
