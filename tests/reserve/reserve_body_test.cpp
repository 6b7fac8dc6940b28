/*
 * Checks the reserve body that writeReserveBody produces: a prologue of two comment lines, then
 * one measure for each slot. Under pattern 0 each slot carries its own message, while under
 * pattern 1 only the first slot of a span does and the others are blank. The tests take the pieces
 * apart in turn, from the prologue and a single message to whole bodies, long intervals and
 * unknown patterns. They also hold the returned count and reserveBodyLength to the number of bytes
 * really written.
 */
#include "reserve/reserve_body.h"

#include <gtest/gtest.h>

#include "reserve/reserve_expect.h"

using namespace zelt2;

namespace {

using fx::hexDiff;
using rx::blankMeasure;
using rx::Bytes;
using rx::mapOf;
using rx::prologue;
using rx::reserveMeasure;
using rx::settingsOf;
using rx::shares;

// Gives back the bytes found in memory and, if count is given, the number the writer claims, so
// that a test can compare the two.
Bytes bodyOf(const MeasureVoiceMap& map, const ReserveSettings& s, std::size_t* count = nullptr) {
  rx::MemoryOut out;
  std::size_t n = writeReserveBody(out.stream(), map, s);
  if (count) *count = n;
  return out.bytes();
}

TEST(ReserveBody, PrologueIsTheTwoCommentLines) {
  rx::MemoryOut out;
  writeReservePrologue(out.stream());
  Bytes got = out.bytes();
  EXPECT_EQ(hexDiff(prologue(), got), "");
  ASSERT_EQ(got.size(), 80u);
  // Events are numbered from 1 and take 4 bytes. Each comment line has 20 characters, two to an
  // event, so the second line starts at event 11 with F6 again and the others go on with F7.
  auto event = [&](int n) { return Bytes(got.begin() + 4 * (n - 1), got.begin() + 4 * n); };
  EXPECT_EQ(event(1), (Bytes{0xF6, 0x00, 0x56, 0x6F}));
  EXPECT_EQ(event(2), (Bytes{0xF7, 0x00, 0x69, 0x63}));
  EXPECT_EQ(event(11), (Bytes{0xF6, 0x00, 0x20, 0x20}));
  EXPECT_EQ(event(16), (Bytes{0xF7, 0x00, 0x20, 0x5A}));
  EXPECT_EQ(event(17), (Bytes{0xF7, 0x00, 0x45, 0x4C}));
  EXPECT_EQ(event(18), (Bytes{0xF7, 0x00, 0x54, 0x20}));
  EXPECT_EQ(event(20), (Bytes{0xF7, 0x00, 0x20, 0x20}));
}

// What the module receives: F0, the message bytes with the 83 marker left
// out and the Roland checksum in place of 84.
Bytes moduleMessage(const Bytes& sequence) {
  Bytes msg{0xF0};
  int sum = 0;
  bool summing = false;
  // The first event holds the step and no message bytes, so reading starts at the second. In each
  // event only the last two bytes belong to the message; the leading F7 must not be taken for its
  // end.
  for (std::size_t e = 4; e < sequence.size(); e += 4) {
    for (std::size_t i = e + 2; i < e + 4; ++i) {
      std::uint8_t b = sequence[i];
      if (b == 0x83) {
        summing = true;
      } else if (b == 0x84) {
        // The outer remainder turns 128 into 0 when the sum is a multiple of 128; a data byte of
        // 128 would not be valid in the message.
        msg.push_back(static_cast<std::uint8_t>((128 - sum % 128) % 128));
        summing = false;
      } else {
        if (summing) sum += b;
        msg.push_back(b);
        if (b == 0xF7) return msg;
      }
    }
  }
  return msg;
}

TEST(ReserveBody, ReserveEventCarriesTheSharesInPartOrder) {
  ReserveAllocation a{};
  a[0] = 11;  // channel 1
  a[9] = 13;  // channel 10
  rx::MemoryOut out;
  writeReserveEvent(out.stream(), a, 0xC0);
  Bytes got = out.bytes();
  EXPECT_EQ(hexDiff(rx::reserveSequence(shares({{1, 11}, {10, 13}}), 0xC0), got), "");

  // The checksum covers 40 01 10 0D 0B and the 14 zeros: 64 + 1 + 16 + 13 + 11 = 105, and 128 -
  // 105 = 23, which is 17 in hex. Channel 10 comes before channel 1.
  Bytes want{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x10, 0x0D, 0x0B};
  want.insert(want.end(), 14, 0x00);
  want.insert(want.end(), {0x17, 0xF7});
  EXPECT_EQ(hexDiff(want, moduleMessage(got)), "");

  // Channel n at value n: the values run 10, 1..9, 11..16.
  ReserveAllocation ramp{};
  // A different value for each channel makes any swap of two parts visible, which the mostly zero
  // message above would not.
  for (int c = 0; c < 16; ++c) ramp[c] = static_cast<std::int8_t>(c + 1);
  rx::MemoryOut out2;
  writeReserveEvent(out2.stream(), ramp, 0x30);
  Bytes values;
  Bytes seq = out2.bytes();
  // Five events, 20 bytes, come before the shares; the next eight events carry two shares each and
  // end at byte 52.
  for (std::size_t e = 20; e < 52; e += 4) values.insert(values.end(), {seq[e + 2], seq[e + 3]});
  EXPECT_EQ(values, (Bytes{10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(seq[1], 0x30);
}

TEST(ReserveBody, Pattern0HasAMessageEverySlot) {
  auto map = mapOf({{1, 0, 4}, {10, 0, 7}, {2, 2, 1}}, 2);
  std::size_t count = 0;
  Bytes got = bodyOf(*map, settingsOf(0), &count);
  // Slot 1 has no notes but still gets a message, with all shares 0, so the shares of slot 0 do
  // not stay in force.
  Bytes want = rx::cat({prologue(), reserveMeasure(shares({{1, 11}, {10, 13}})),
                        reserveMeasure(shares({})), reserveMeasure(shares({{2, 24}}))});
  EXPECT_EQ(hexDiff(want, got), "");
  EXPECT_EQ(count, 80u + 3 * 60);

  auto empty = mapOf({}, 0);
  Bytes one = bodyOf(*empty, settingsOf(0));
  EXPECT_EQ(hexDiff(rx::cat({prologue(), reserveMeasure(shares({}))}), one), "");
  EXPECT_EQ(one.size(), 140u);
}

TEST(ReserveBody, Pattern1HasAMessagePerSpanAndBlankMeasures) {
  struct Case {
    const char* name;
    std::vector<rx::Need> needs;
    int lastMeasure;
    Bytes want;
  };
  // An empty slot 0 is handled apart: it becomes a blank measure and the first span starts at slot
  // 1. An empty slot further on is simply taken into the span before it, as in the last case.
  const Case cases[] = {
      {"L = 0, slot 0 empty: a blank measure and no message",
       {},
       0,
       rx::cat({prologue(), blankMeasure()})},
      {"one span over every slot",
       {{1, 0, 4}, {1, 1, 2}, {1, 2, 6}, {1, 3, 3}},
       3,
       rx::cat({prologue(), reserveMeasure(shares({{1, 24}})), blankMeasure(), blankMeasure(),
                blankMeasure()})},
      {"two spans",
       {{1, 0, 20}, {2, 1, 10}, {2, 2, 4}},
       2,
       rx::cat({prologue(), reserveMeasure(shares({{1, 24}})), reserveMeasure(shares({{2, 24}})),
                blankMeasure()})},
      {"slot 0 empty: blank, then spans from slot 1",
       {{1, 1, 4}, {1, 2, 2}},
       2,
       rx::cat({prologue(), blankMeasure(), reserveMeasure(shares({{1, 24}})), blankMeasure()})},
      {"slot 0 with notes takes an empty slot 1 in",
       {{3, 0, 2}},
       1,
       rx::cat({prologue(), reserveMeasure(shares({{3, 24}})), blankMeasure()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = mapOf(c.needs, c.lastMeasure);
    std::size_t count = 0;
    Bytes got = bodyOf(*map, settingsOf(1), &count);
    EXPECT_EQ(hexDiff(c.want, got), "");
    EXPECT_EQ(count, c.want.size());
    EXPECT_EQ(reserveBodyLength(*map, settingsOf(1)), c.want.size());
  }
}

TEST(ReserveBody, StepIsTheInterval) {
  auto map = mapOf({{1, 1, 2}}, 2);
  Bytes got = bodyOf(*map, settingsOf(1, 48));
  // The interval of 48 appears as step 0x30 both in the first event of a message and in a blank
  // measure; the remaining events of the message keep step 0.
  Bytes want = rx::cat({prologue(), blankMeasure(0x30), reserveMeasure(shares({{1, 24}}), 0x30),
                        blankMeasure(0x30)});
  EXPECT_EQ(hexDiff(want, got), "");
}

// Sums the steps of the time-taking events of each measure of a body.
std::vector<int> measureLengths(const Bytes& body) {
  std::vector<int> lengths;
  int ticks = 0;
  // The scan skips the 80 bytes of prologue. FD closes a measure, and events from F0 up take no
  // time, so only the message start and the rests are added.
  for (std::size_t e = 80; e + 4 <= body.size(); e += 4) {
    if (body[e] == 0xFD) {
      lengths.push_back(ticks);
      ticks = 0;
    } else if (body[e] < 0xF0) {
      ticks += body[e + 1];
    }
  }
  return lengths;
}

TEST(ReserveBody, LongIntervalsKeepTheMeasuresInTime) {
  auto map = mapOf({{1, 1, 2}, {2, 2, 30}}, 3);
  // A step is one byte, so these values lie around the points where another rest is needed: 255
  // fits one event, 256 and 510 take two, 511 and 512 take three.
  for (int interval : {1, 192, 255, 256, 300, 510, 511, 512}) {
    for (int pattern : {0, 1}) {
      SCOPED_TRACE("interval " + std::to_string(interval) + " pattern " + std::to_string(pattern));
      std::size_t count = 0;
      Bytes got = bodyOf(*map, settingsOf(pattern, interval), &count);
      EXPECT_EQ(count, got.size());
      EXPECT_EQ(reserveBodyLength(*map, settingsOf(pattern, interval)), got.size());
      // The parentheses make four measures of the same length, one for each slot from 0 to 3.
      EXPECT_EQ(measureLengths(got), std::vector<int>(4, interval));
    }
  }
  // 300 ticks: the first event takes 255, a rest inside the measure 45.
  auto empty = mapOf({}, 0);
  Bytes blank = bodyOf(*empty, settingsOf(1, 300));
  EXPECT_EQ(
      hexDiff(rx::cat({prologue(), {0x3C, 0xFF, 0, 0, 0x3C, 0x2D, 0, 0}, rx::measureEnd()}), blank),
      "");
  // 512 is 255 + 255 + 2. The rests follow the complete message, because a rest between its events
  // would break it up.
  Bytes reserve = bodyOf(*empty, settingsOf(0, 512));
  EXPECT_EQ(hexDiff(rx::cat({prologue(),
                             rx::reserveSequence(shares({}), 0xFF),
                             {0x3C, 0xFF, 0, 0, 0x3C, 0x02, 0, 0},
                             rx::measureEnd()}),
                    reserve),
            "");
}

TEST(ReserveBody, OtherPatternsWriteNothing) {
  auto map = mapOf({{1, 0, 2}}, 0);
  for (int pattern : {-1, 2, 9}) {
    // The count starts at 1 so that the 0 expected below must have come from the writer. An
    // unknown pattern leaves out even the prologue.
    std::size_t count = 1;
    EXPECT_TRUE(bodyOf(*map, settingsOf(pattern), &count).empty());
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(reserveBodyLength(*map, settingsOf(pattern)), 0u);
  }
}

}  // namespace
