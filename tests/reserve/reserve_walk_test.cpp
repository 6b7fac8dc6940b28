// The walk over the reserve's measures that the reserve body and
// zelt2-scan's reserve check share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reserve/reserve_allocation.h"
#include "reserve/reserve_expect.h"

namespace {

using namespace zelt2;
using rx::mapOf;
using rx::render;

// "M<slot>[shares]" for a message, "K<slot>[shares]" for a kept slot.
std::string walk(const MeasureVoiceMap& map, int pattern, int lastSlot, int capacity = 24) {
  // Turns the calls made by forEachReserveMeasure into one line of text, so that a case checks
  // their order, their kind and their shares at once.
  ReserveSettings s;
  s.pattern = pattern;
  s.voiceCapacity = capacity;
  std::string out;
  auto step = [&](char kind, int slot, const ReserveAllocation& shares) {
    if (!out.empty()) out += ' ';
    out += kind + std::to_string(slot) + "[" + render(shares) + "]";
  };
  // Both callbacks have the same signature, so swapping them would still compile; only the letters
  // M and K would show it.
  forEachReserveMeasure(
      map, s, lastSlot, [&](int slot, const ReserveAllocation& a) { step('M', slot, a); },
      [&](int slot, const ReserveAllocation& a) { step('K', slot, a); });
  return out;
}

TEST(ReserveWalk, MessagesAndKeptSlotsByPattern) {
  // In the row with an empty first slot, slots 1 and 2 form a span needing 2 + 1 voices; the other
  // 21 alternate, giving 2 + 11 = 13 and 1 + 10 = 11. At capacity 4, needs of 3 and 3 do not fit
  // together, so slot 1 gets its own message.
  struct Case {
    const char* name;
    std::vector<rx::Need> needs;
    int lastMeasure;
    int pattern;
    int lastSlot;
    int capacity;
    const char* want;
  } cases[] = {
      {"pattern 0: a message per slot",
       {{1, 0, 2}, {2, 1, 3}},
       2,
       0,
       2,
       24,
       "M0[1:24] M1[2:24] M2[]"},
      {"pattern 0 stops at the last slot asked for", {{1, 0, 2}}, 3, 0, 1, 24, "M0[1:24] M1[]"},
      {"pattern 1: one span while the needs fit",
       {{1, 0, 2}, {1, 1, 3}, {1, 2, 1}},
       2,
       1,
       2,
       24,
       "M0[1:24] K1[1:24] K2[1:24]"},
      {"pattern 1: an empty first slot is kept with nothing given",
       {{1, 1, 2}, {2, 2, 1}},
       2,
       1,
       2,
       24,
       "K0[] M1[1:13 2:11] K2[1:13 2:11]"},
      {"pattern 1: a new span where the needs no longer fit",
       {{1, 0, 3}, {2, 1, 3}},
       1,
       1,
       1,
       4,
       "M0[1:4] M1[2:4]"},
      {"no reserve for another pattern", {{1, 0, 2}}, 2, 2, 2, 24, ""},
  };
  for (const Case& c : cases) {
    auto map = mapOf(c.needs, c.lastMeasure);
    // For pattern 2 neither callback runs and the text stays empty.
    EXPECT_EQ(walk(*map, c.pattern, c.lastSlot, c.capacity), c.want) << c.name;
  }
}

}  // namespace
