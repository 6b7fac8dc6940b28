/*
 * Checks how a capacity of voices is shared among sixteen channels, by allocateMeasure for one
 * measure slot and by allocateSpan for a run of slots. A table gives exact shares for chosen
 * needs, a random test checks bounds and sums that hold for other needs, and a last test reads
 * past the end of the table. The expected shares follow two steps: layers up to the needs in
 * priority order, then spare voices handed out in turn.
 */
#include "reserve/reserve_allocation.h"

#include <gtest/gtest.h>

#include "reserve/reserve_expect.h"
#include "support/random.h"

using namespace zelt2;

namespace {

using rx::mapOf;
using rx::render;

// Takes channels as 1 to 16 and stores them zero-based. A negative number becomes NoChannel, and
// so do the places after the end of the list. The list must not be longer than the order, because
// the index is not checked.
PriorityOrder priorityOf(std::initializer_list<int> channels) {
  PriorityOrder p;
  p.fill(NoChannel);
  int k = 0;
  for (int ch : channels) p[k++] = static_cast<std::uint8_t>(ch < 0 ? NoChannel : ch - 1);
  return p;
}

struct AllocationCase {
  const char* name;
  std::vector<rx::Need> needs;
  int lastMeasure;
  int pattern;
  int slot;
  int capacity;
  PriorityOrder priority;
  std::string want;
  int wantExtra;  // pattern 1 only
};

TEST(ReserveAllocation, Cases) {
  const PriorityOrder def = defaultPriorityOrder();
  // Sixteen channels at need 2 ask for 32 voices where 24 exist: the first layer takes 16, the
  // second reaches channels 1 to 8. The single voice in slot 1 serves the span case, where even
  // such a small slot must not be joined.
  std::vector<rx::Need> everyTwo;
  for (int ch = 1; ch <= 16; ++ch) everyTwo.push_back({ch, 0, 2});
  everyTwo.push_back({1, 1, 1});

  // In the first row the layers use 4 + 7 = 11 voices and the other 13 alternate from channel 1
  // on, giving 4 + 7 = 11 and 7 + 6 = 13. With channel 10 first, the odd voice goes there instead.
  // A need of 200 is -56 as a signed byte, so channel 2 takes two layers and the remaining two
  // voices are split, one each.
  const AllocationCase cases[] = {
      {"room to spare: spare voices alternate",
       {{1, 0, 4}, {10, 0, 7}},
       0,
       0,
       0,
       24,
       def,
       "1:11 10:13",
       0},
      {"channel 10 first",
       {{1, 0, 4}, {10, 0, 7}},
       0,
       0,
       0,
       24,
       priorityOf({10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}),
       "1:10 10:14",
       0},
      {"over capacity: late channels lose the upper layer", everyTwo, 1, 0, 0, 24, def,
       "1:2 2:2 3:2 4:2 5:2 6:2 7:2 8:2 9:1 10:1 11:1 12:1 13:1 14:1 15:1 16:1", 0},
      {"large need: level phase 29, leftover the rest", {{1, 0, 40}}, 0, 0, 0, 64, def, "1:64", 0},
      {"level phase stops at 29 per channel",
       {{1, 0, 40}, {2, 0, 1}},
       0,
       0,
       0,
       30,
       def,
       "1:29 2:1",
       0},
      {"empty slot", {{1, 1, 5}}, 1, 0, 0, 24, def, "", 0},
      {"capacity 0", {{1, 0, 5}, {2, 0, 3}}, 0, 0, 0, 0, def, "", 0},
      {"entries naming no channel are passed over",
       {{1, 0, 4}, {10, 0, 7}, {2, 0, 3}},
       0,
       0,
       0,
       24,
       priorityOf({-1, 10, -1, 1}),
       "1:10 10:14",
       0},
      {"a channel named twice is served twice",
       {{1, 0, 5}},
       0,
       0,
       0,
       24,
       priorityOf({1, 1}),
       "1:14",
       0},
      {"a wrapped cell reads negative: no layer, but spare voices",
       {{1, 0, 200}, {2, 0, 2}},
       0,
       0,
       0,
       4,
       def,
       "1:1 2:3",
       0},
      {"capacity above 127: one share stops at 127", {{1, 0, 5}}, 0, 0, 0, 200, def, "1:127", 0},
      {"capacity above 127: shared out",
       {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}},
       0,
       0,
       0,
       255,
       def,
       "1:85 2:85 3:85",
       0},

      {"span over all slots",
       {{1, 0, 4}, {1, 1, 2}, {1, 2, 6}, {1, 3, 3}},
       3,
       1,
       0,
       24,
       def,
       "1:24",
       3},
      {"span cannot take the next slot",
       {{1, 0, 20}, {2, 1, 10}, {2, 2, 4}},
       2,
       1,
       0,
       24,
       def,
       "1:24",
       0},
      {"next span takes its following slot",
       {{1, 0, 20}, {2, 1, 10}, {2, 2, 4}},
       2,
       1,
       1,
       24,
       def,
       "2:24",
       1},
      {"level phase ended at the capacity: no extension", everyTwo, 1, 1, 0, 24, def,
       "1:2 2:2 3:2 4:2 5:2 6:2 7:2 8:2 9:1 10:1 11:1 12:1 13:1 14:1 15:1 16:1", 0},
      {"extension raises a share past 29",
       {{1, 0, 10}, {1, 1, 40}, {2, 0, 1}},
       1,
       1,
       0,
       41,
       def,
       "1:40 2:1",
       1},
      {"span never reaches past the last slot",
       {{1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {1, 3, 1}},
       2,
       1,
       0,
       24,
       def,
       "1:24",
       2},
      {"span starting on an empty slot takes the next in",
       {{1, 2, 3}},
       2,
       1,
       1,
       24,
       def,
       "1:24",
       1},
      {"span that stays empty", {{1, 0, 3}}, 2, 1, 1, 24, def, "", 1},
      {"span with capacity 0", {{1, 0, 3}, {1, 1, 3}}, 1, 1, 0, 0, def, "", 0},
  };
  for (const AllocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = rx::mapOf(c.needs, c.lastMeasure);
    if (c.pattern == 0) {
      EXPECT_EQ(render(allocateMeasure(*map, c.slot, c.capacity, c.priority)), c.want);
    } else {
      // A following slot joins when the larger need of each channel still fits the capacity. Slot
      // 0 with 20 on channel 1 and slot 1 with 10 on channel 2 need 30, so the span ends at 24;
      // needs of 40 and 1 just fit 41. Spare voices are added only after the span is settled.
      ReserveSpan span = allocateSpan(*map, c.slot, c.capacity, c.priority);
      EXPECT_EQ(render(span.allocation), c.want);
      EXPECT_EQ(span.extraMeasures, c.wantExtra);
    }
  }
}

// Over many maps: a share is never negative nor above 127, the sum never
// exceeds the capacity and, with every channel named once, reaches it
// whenever a channel has notes in the slot (pattern 0) or a share in the
// span (pattern 1).
TEST(ReserveAllocation, SumsOverRandomMaps) {
  fx::Random rng(7);
  const PriorityOrder def = defaultPriorityOrder();
  for (int round = 0; round < 300; ++round) {
    auto map = std::make_unique<MeasureVoiceMap>();
    map->lastMeasure = static_cast<std::uint16_t>(rng() % 6);
    for (int c = 0; c < 16; ++c) {
      for (int m = 0; m <= map->lastMeasure; ++m) {
        // About a third of the cells get a need from 0 to 39, so the maps mix empty slots with
        // needs above the level limit of 29.
        if (rng() % 3 == 0) map->at(c, m) = static_cast<std::uint8_t>(rng() % 40);
      }
    }
    int capacity = static_cast<int>(rng() % 256);
    SCOPED_TRACE("round " + std::to_string(round) + " capacity " + std::to_string(capacity));
    for (int m = 0; m <= map->lastMeasure; ++m) {
      ReserveAllocation a = allocateMeasure(*map, m, capacity, def);
      int sum = 0;
      bool notes = false;
      for (int c = 0; c < 16; ++c) {
        ASSERT_GE(a[c], 0);
        sum += a[c];
        notes = notes || map->cell(c, m) != 0;
      }
      EXPECT_LE(sum, capacity);
      // Above 127 a lone channel stops at 127 and leaves voices over, so the full sum is asked for
      // only up to there.
      if (notes && capacity <= 127) {
        EXPECT_EQ(sum, capacity);
      }

      ReserveSpan span = allocateSpan(*map, m, capacity, def);
      EXPECT_LE(m + span.extraMeasures, map->lastMeasure);
      sum = 0;
      for (int c = 0; c < 16; ++c) {
        ASSERT_GE(span.allocation[c], 0);
        sum += span.allocation[c];
      }
      EXPECT_LE(sum, capacity);
      // A span can stay empty up to the last slot, and then a sum of 0 is right at any capacity.
      if (sum > 0 && capacity <= 127) {
        EXPECT_EQ(sum, capacity);
      }
    }
  }
}

TEST(ReserveAllocation, SlotsBeyondTheTableNeedNothing) {
  auto map = mapOf({{1, MeasureSlots - 1, 3}}, MeasureSlots - 1);
  // reserveNeed counts channels from 0, while mapOf counts them from 1.
  EXPECT_EQ(reserveNeed(*map, 0, MeasureSlots - 1), 3);
  EXPECT_EQ(reserveNeed(*map, 0, MeasureSlots), 0);
  EXPECT_EQ(reserveNeed(*map, 0, -1), 0);
  map->lastMeasure = 0xFFFF;  // more than the table holds: read as empty slots
  ReserveSpan span = allocateSpan(*map, MeasureSlots - 1, 24, defaultPriorityOrder());
  EXPECT_EQ(render(span.allocation), "1:24");
  // Slots after the table read as empty, so they fit and the span runs on to lastMeasure.
  EXPECT_EQ(span.extraMeasures, 0xFFFF - (MeasureSlots - 1));
}

}  // namespace
