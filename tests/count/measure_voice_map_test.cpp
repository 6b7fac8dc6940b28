#include "count/measure_voice_map.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "engine_fixtures.h"
#include "reference/plain_twins.h"
#include "support/random.h"

using namespace zelt2;

namespace {

using fx::cellValues;

TEST(MeasureVoiceMap, CloseTakesTheBusiestTickAndShifts) {
  TickBuffer b;
  MeasureVoiceMap map;
  b.add(100, 200, 1);  // ticks 100..299 of a track, interval 192
  b.add(150, 10, 2);
  std::ostringstream debug;
  closeInterval(b, map, 192, 3, false, &debug);
  EXPECT_EQ(map.cell(3, 0), 3);
  EXPECT_EQ(map.currentMeasure, 1);
  EXPECT_EQ(map.lastMeasure, 1);
  EXPECT_EQ(cellValues(b)[0], 1);
  EXPECT_EQ(cellValues(b)[107], 1);
  EXPECT_EQ(cellValues(b)[108], 0);
  closeInterval(b, map, 192, 3, true, &debug);
  EXPECT_EQ(map.cell(3, 1), 1);
  EXPECT_EQ(map.currentMeasure, 1);  // the track-end close does not advance
  EXPECT_EQ(debug.str(), "Maxmeas   0  meas   1\nMaxmeas   1  meas   1\n");
  for (int i = 0; i < TickCells; ++i) ASSERT_EQ(cellValues(b)[i], 0) << i;
  EXPECT_EQ(b.stepsInUse(), TickBuffer{}.stepsInUse());
}

TEST(MeasureVoiceMap, CellsReadAsSignedAndCountsWrap) {
  TickBuffer b;
  MeasureVoiceMap map;
  b.add(0, 1, 200);  // reads as -56: never the maximum
  b.add(1, 1, 5);
  closeInterval(b, map, 2, 0, false);
  EXPECT_EQ(map.cell(0, 0), 5);
  b.add(0, 1, 127);
  map.currentMeasure = 0;
  closeInterval(b, map, 2, 0, false);
  EXPECT_EQ(map.byte(0, 0), 132);  // 5 + 127, read as -124 by the reports
  EXPECT_EQ(map.cell(0, 0), -124);
}

// A row is cleared when first written: a row never written, and the rest
// of a written one, read 0; a close that adds 0 writes nothing and still
// moves on.
TEST(MeasureVoiceMap, RowsNeverWrittenReadZero) {
  MeasureVoiceMap map;
  EXPECT_EQ(map.byte(5, 0), 0);
  EXPECT_EQ(map.cell(15, MeasureSlots - 1), 0);
  map.at(5, 7) = 3;
  for (int slot : {0, 6, 8, MeasureSlots - 1}) EXPECT_EQ(map.byte(5, slot), 0) << slot;
  EXPECT_EQ(map.byte(5, 7), 3);
  EXPECT_EQ(map.byte(4, 7), 0);
  EXPECT_EQ(map.byte(6, 7), 0);
  TickBuffer b;
  EXPECT_EQ(closeInterval(b, map, 48, 9, false), 0);
  EXPECT_EQ(map.currentMeasure, 1);
  EXPECT_EQ(map.byte(9, 0), 0);
  MeasureVoiceMap other;
  other.at(5, 7) = 3;
  other.at(9, 0) = 0;  // written as 0: the same cells
  EXPECT_TRUE(map.sameCells(other));
  other.at(9, 1) = 1;
  EXPECT_FALSE(map.sameCells(other));
}

TEST(MeasureVoiceMap, NegativeAndFarCellsStayInside) {
  TickBuffer b;
  b.add(-10, 48, 1);
  b.add(TickCells - 2, 10, 1);
  EXPECT_EQ(cellValues(b)[0], 1);
  EXPECT_EQ(cellValues(b)[37], 1);
  EXPECT_EQ(cellValues(b)[38], 0);
  EXPECT_EQ(cellValues(b)[TickCells - 1], 1);
  MeasureVoiceMap map;
  map.currentMeasure = MeasureSlots;  // beyond the map: nothing is added
  closeInterval(b, map, 512, 0, true);
  // The reports read slots 0 to lastMeasure: it stays inside the table.
  EXPECT_EQ(map.lastMeasure, MeasureSlots - 1);
}

// For intervals up to 258 the longer buffer gives exactly the counts of a
// 512-cell buffer; beyond, the 512-cell buffer would drop voices and this one
// keeps them.
TEST(MeasureVoiceMap, SameCountsAsA512CellBufferUpToInterval258) {
  fx::Random rng(7);
  for (int interval : {1, 7, 48, 192, 257, 258}) {
    TickBuffer b;
    MeasureVoiceMap map;
    std::array<std::uint8_t, 512> ref{};
    std::array<std::uint8_t, MeasureSlots> refCounts{};
    int refMeasure = 0;
    for (int slot = 0; slot < 300; ++slot) {
      for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
        int tick = static_cast<int>(rng() % interval);
        int len = static_cast<int>(rng() % 255);
        b.add(tick, len, 1);
        for (int i = tick; i < tick + len; ++i) ref[i] = static_cast<std::uint8_t>(ref[i] + 1);
      }
      closeInterval(b, map, interval, 0, false);
      int most = 0;
      for (int i = 0; i < interval; ++i)
        most = std::max<int>(most, static_cast<std::int8_t>(ref[i]));
      for (int s = interval; s < 512; ++s) ref[s - interval] = ref[s];
      for (int s = 512 - interval; s < 512; ++s) ref[s] = 0;
      refCounts[refMeasure++] = static_cast<std::uint8_t>(most);
    }
    for (int s = 0; s < 300; ++s) ASSERT_EQ(map.byte(0, s), refCounts[s]) << interval << " " << s;
  }
}

// The buffer against plain cells of the same length: notes that start
// before cell 0 or run past the last cell, counts that wrap, every interval
// from 1 to 512 and track-end closes between the others.
TEST(MeasureVoiceMap, SameCellsAndCountsAsPlainCells) {
  fx::Random rng(11);
  for (int round = 0; round < 200; ++round) {
    const int interval = round < 5 ? std::array{1, 2, 511, 512, 192}[round]
                                   : 1 + static_cast<int>(rng() % MaxInterval);
    TickBuffer b;
    MeasureVoiceMap map;
    std::array<std::uint8_t, TickCells> ref{};
    std::array<std::uint8_t, MeasureSlots> refCounts{};
    int refMeasure = 0;
    for (int slot = 0; slot < 40; ++slot) {
      for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
        const int tick = static_cast<int>(rng() % (interval + 140)) - 128;
        const int len = static_cast<int>(rng() % 300);
        const auto voices = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % 256 : 1 + rng() % 3);
        b.add(tick, len, voices);
        for (int i = std::max(tick, 0); i < std::min(tick + len, TickCells); ++i)
          ref[i] = static_cast<std::uint8_t>(ref[i] + voices);
      }
      ASSERT_EQ(cellValues(b), ref) << interval << " " << slot;
      const bool end = rng() % 8 == 0;
      closeInterval(b, map, interval, 2, end);
      int most = 0;
      for (int i = 0; i < interval; ++i)
        most = std::max<int>(most, static_cast<std::int8_t>(ref[i]));
      std::copy(ref.begin() + interval, ref.end(), ref.begin());
      std::fill(ref.end() - interval, ref.end(), 0);
      refCounts[refMeasure] = static_cast<std::uint8_t>(refCounts[refMeasure] + most);
      if (!end) ++refMeasure;
    }
    for (int s = 0; s < 41; ++s) ASSERT_EQ(map.byte(2, s), refCounts[s]) << interval << " " << s;
  }
}

// Every step of the store outside the buffer's steps is 0.
bool onlyStepsHeld(const TickBuffer& b) {
  for (int i = 0; i < TickBuffer::StoreCells; ++i) {
    if ((i < b.start || i >= b.start + TickBuffer::StepCount) && b.store[i] != 0) return false;
  }
  return b.start >= 0 &&
         b.start + TickBuffer::StepCount + TickBuffer::BlockCells <= TickBuffer::StoreCells;
}

// The close that sums only the blocks in use against the plain close over
// every cell: quiet slots, notes that end right at a block's edge or past
// the last cell, intervals that are and are not whole blocks, notes added
// into cells marked before, and a plain close in between (which leaves every
// block marked). The store outside the steps stays 0, also where the
// steps move back to its front.
TEST(MeasureVoiceMap, BlockCloseEqualsThePlainClose) {
  fx::Random rng(23);
  for (int interval : {1, 15, 16, 17, 48, 100, 192, 255, 256, 257, 500, 511, 512}) {
    for (int round = 0; round < 20; ++round) {
      TickBuffer fast;
      TickBuffer plain;
      MeasureVoiceMap fastMap;
      MeasureVoiceMap plainMap;
      // Enough slots that the steps move back to the store's front at every
      // interval (and that the map's table runs out for the short ones).
      const int slots = TickBuffer::StoreCells / interval + 64;
      int lastStart = 0;
      for (int slot = 0; slot < slots; ++slot) {
        const int notes = rng() % 3 == 0 ? 0 : static_cast<int>(rng() % 5);
        for (int n = 0; n < notes; ++n) {
          const int tick = static_cast<int>(rng() % (interval + 140)) - 128;
          const int len = rng() % 4 == 0 ? 16 * static_cast<int>(rng() % 20) - tick
                                         : static_cast<int>(rng() % 300);
          const auto voices =
              static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() % 256 : 1 + rng() % 3);
          if (n % 2 == 0) {
            fast.add(tick, len, voices);
          } else {
            // As the passage play adds: the cells marked, then added unmarked.
            fast.markCells(tick, tick + len);
            fast.addToMarked(tick, len, voices);
          }
          plain.add(tick, len, voices);
        }
        const bool end = rng() % 8 == 0;
        const bool bothPlain = rng() % 16 == 0;
        const int a = bothPlain ? reference::closeIntervalPlain(fast, fastMap, interval, 5, end)
                                : closeInterval(fast, fastMap, interval, 5, end);
        const int b = reference::closeIntervalPlain(plain, plainMap, interval, 5, end);
        ASSERT_EQ(a, b) << interval << " " << round << " " << slot;
        ASSERT_EQ(fast.stepsInUse(), plain.stepsInUse()) << interval << " " << round << " " << slot;
        // Where the steps moved back, and now and then.
        if (fast.start < lastStart || slot % 101 == 0) {
          ASSERT_TRUE(onlyStepsHeld(fast)) << interval << " " << round << " " << slot;
        }
        lastStart = fast.start;
      }
      ASSERT_TRUE(fastMap.sameCells(plainMap)) << interval << " " << round;
      ASSERT_EQ(fastMap.lastMeasure, plainMap.lastMeasure);
      ASSERT_EQ(fastMap.currentMeasure, plainMap.currentMeasure);
    }
  }
}

// The closes of slots where nothing sounds (no step in the buffer): at the
// track's start, after every note has ended, at a track end and past the
// table's end, with the debug lines.
TEST(MeasureVoiceMap, CloseWithNothingSoundingEqualsThePlainClose) {
  for (int interval : {1, 16, 48, 192, 512}) {
    TickBuffer fast;
    TickBuffer plain;
    MeasureVoiceMap fastMap;
    MeasureVoiceMap plainMap;
    std::ostringstream fastDebug;
    std::ostringstream plainDebug;
    const int slots = MeasureSlots + 8;
    for (int slot = 0; slot < slots; ++slot) {
      // Now and then a slot with notes, which end a few slots later.
      if (slot % 37 == 5) {
        fast.add(interval / 2, 2 * interval + 3, 3);
        plain.add(interval / 2, 2 * interval + 3, 3);
      }
      const bool end = slot % 11 == 0;
      const int a = closeInterval(fast, fastMap, interval, 2, end, &fastDebug);
      const int b = reference::closeIntervalPlain(plain, plainMap, interval, 2, end, &plainDebug);
      ASSERT_EQ(a, b) << interval << " " << slot;
      ASSERT_EQ(fast.stepsInUse(), plain.stepsInUse()) << interval << " " << slot;
      ASSERT_TRUE(onlyStepsHeld(fast)) << interval << " " << slot;
      ASSERT_EQ(fastMap.lastMeasure, plainMap.lastMeasure) << interval << " " << slot;
      ASSERT_EQ(fastMap.currentMeasure, plainMap.currentMeasure) << interval << " " << slot;
    }
    EXPECT_TRUE(fastMap.sameCells(plainMap)) << interval;
    EXPECT_EQ(fastDebug.str(), plainDebug.str()) << interval;
  }
}

}  // namespace
