/*
 * Checks how slot grids are cut from a fixed width, from time signatures and from measure ends.
 * Each grid is rendered to one line of text, so starts, measure and beat numbers and the end are
 * compared together.
 */
#include "song/slot_grid.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zelt2 {
namespace {

// "start(measure.beat)" per slot, then "| end".
std::string render(const SlotGrid& g) {
  std::ostringstream out;
  for (int s = 0; s < g.slots(); ++s)
    out << g.start[s] << '(' << g.measure[s] << '.' << g.beat[s] << ") ";
  out << "| " << g.end;
  return out.str();
}

TEST(SlotGrid, FixedWidthOpensTheSlotOfTheEnd) {
  EXPECT_EQ(render(fixedGrid(192, 384)), "0(1.1) 192(2.1) 384(3.1) | 576");
  EXPECT_EQ(render(fixedGrid(192, 100)), "0(1.1) | 192");
}

TEST(SlotGrid, MeasuresFollowTimeSignatures) {
  const std::vector<TimeSignature> sigs = {{0, 3, 4}, {96, 2, 4}, {288, 6, 8}};
  // 3/4 is cut at 96 by the change to 2/4; 2/4 from 96; 6/8 from 288.
  EXPECT_EQ(render(signatureGrid(sigs, 48, 400, false)), "0(1.1) 96(2.1) 192(3.1) 288(4.1) | 432");
  // Without signatures measures are 4/4. Tick 200 lies in measure 2, yet its beats run on to 384.
  EXPECT_EQ(render(signatureGrid({}, 48, 200, true)),
            "0(1.1) 48(1.2) 96(1.3) 144(1.4) 192(2.1) 240(2.2) 288(2.3) 336(2.4) | 384");
  EXPECT_EQ(render(signatureGrid({}, 48, 0, false)), "0(1.1) | 192");
}

TEST(SlotGrid, MeasuresFollowMeasureEnds) {
  // The repeated end at 192 opens one slot only; the last measure closes at 336 + 192 = 528.
  EXPECT_EQ(render(measureEndGrid({192, 192, 336}, {0, 4, 4}, 48, 400, false)),
            "0(1.1) 192(2.1) 336(3.1) | 528");
}

TEST(SlotGrid, TheTableHoldsAtMost2048Slots) {
  const SlotGrid g = fixedGrid(1, 100000);
  EXPECT_EQ(g.slots(), MaxSlots);
  EXPECT_TRUE(g.cut);
  EXPECT_EQ(g.slotOf(2047), 2047);
  EXPECT_EQ(g.slotOf(2048), -1);
}

}  // namespace
}  // namespace zelt2
