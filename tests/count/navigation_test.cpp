#include "count/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "rcp/rcp_file.h"

using namespace zelt2;

namespace {

using namespace fx;

// Every fixture is one track on channel 1, interval 48; voices(k) is one
// slot that needs k voices, so the row spells out the order in which the
// walk played the measures. The last slot is the one the track end closes.
struct WalkCase {
  const char* shape;
  std::vector<Event> events;
  const char* row;
};

TEST(Navigation, UnrollsRepeatsAndSameMeasureReferences) {
  const std::vector<WalkCase> cases = {
      {"repeat x3 around a measure",
       cat({{repeatStart()}, voices(1), {measureEnd(), repeatEnd(3)}, voices(2), {measureEnd()}}),
       "1 1 1 2 0"},
      {"repeat count 0 plays once",
       cat({{repeatStart()}, voices(1), {measureEnd(), repeatEnd(0)}, voices(2), {measureEnd()}}),
       "1 2 0"},
      {"repeat count 1 plays once",
       cat({{repeatStart()}, voices(1), {measureEnd(), repeatEnd(1)}, voices(2), {measureEnd()}}),
       "1 2 0"},
      {"inner x2 inside outer x3",
       cat({{repeatStart(), repeatStart()},
            voices(1),
            {measureEnd(), repeatEnd(2)},
            voices(2),
            {measureEnd(), repeatEnd(3)},
            voices(3),
            {measureEnd()}}),
       "1 1 2 1 1 2 1 1 2 3 0"},
      {"repeat end without a start is passed over",
       cat({{repeatEnd(3)}, voices(1), {measureEnd()}}), "1 0"},
      {"measure 2 plays measure 0, then measure 3",
       cat({voices(1),
            {measureEnd()},
            voices(2),
            {measureEnd(), sameMeasure(0)},
            voices(3),
            {measureEnd()}}),
       "1 2 1 3 0"},
      {"a measure the track lacks plays measure 0",
       cat({voices(1), {measureEnd(), sameMeasure(7)}, voices(2), {measureEnd()}}), "1 1 2 0"},
      {"the measure after the last measure end counts as missing",
       cat({voices(1), {measureEnd(), sameMeasure(3)}, voices(2), {measureEnd()}}), "1 1 2 0"},
      {"chained: measure 3 names measure 1, which names measure 2",
       cat({voices(1),
            {measureEnd(), sameMeasure(2)},
            voices(2),
            {measureEnd(), sameMeasure(1)},
            voices(3),
            {measureEnd()}}),
       "1 2 2 2 3 0"},
      {"a same-measure event after notes ends their measure and is one of its own",
       cat({voices(1), {sameMeasure(2)}, voices(2), {measureEnd()}, voices(3), {measureEnd()}}),
       "1 2 2 3 0"},
      {"a referenced measure ended by a same-measure event returns once",
       cat({voices(1),
            {measureEnd()},
            voices(2),
            {sameMeasure(0)},
            voices(3),
            {measureEnd(), sameMeasure(1)},
            voices(4),
            {measureEnd()}}),
       "1 2 1 3 2 4 0"},
      {"a same-measure event in a repeated passage is jumped through each pass",
       cat({voices(1),
            {measureEnd(), repeatStart(), sameMeasure(0)},
            voices(2),
            {measureEnd(), repeatEnd(2)},
            voices(3),
            {measureEnd()}}),
       "1 1 2 1 2 3 0"},
      {"a repeat wholly inside a referenced measure repeats inside the jump",
       cat({voices(1),
            {repeatStart()},
            voices(2),
            {repeatEnd(2), measureEnd(), sameMeasure(0)},
            voices(3),
            {measureEnd()}}),
       "1 2 2 1 2 2 3 0"},
      // Measure 0 holds the repeat start; measure 1 plays measure 0; the
      // repeat end lies in measure 2. The first pass through measure 0 opens
      // a level in the main flow that is never closed.
      {"a repeat opened in a referenced measure and ended in the main flow",
       cat({voices(1),
            {repeatStart()},
            voices(2),
            {measureEnd(), sameMeasure(0)},
            voices(3),
            {repeatEnd(2), measureEnd()},
            voices(4),
            {measureEnd()}}),
       "1 2 1 2 3 2 3 4 0"},
      // The same with an empty measure between the reference and the repeat
      // end: it holds no time, so it is played once instead of without end.
      {"... with an empty main-flow measure before the repeat end",
       cat({voices(1),
            {repeatStart()},
            voices(2),
            {measureEnd(), sameMeasure(0), measureEnd()},
            voices(3),
            {repeatEnd(2), measureEnd()},
            voices(4),
            {measureEnd()}}),
       "1 2 1 2 3 2 3 4 0"},
      // Measure 2 names measure 4 while the walk is in the main-flow part of
      // that repeat: the jump returns right after measure 2, each pass.
      {"a jump from the main-flow part of such a repeat returns after itself",
       cat({voices(1),
            {repeatStart()},
            voices(2),
            {measureEnd(), sameMeasure(0), sameMeasure(4)},
            voices(3),
            {repeatEnd(2), measureEnd()},
            voices(4),
            {measureEnd()}}),
       "1 2 1 2 4 3 2 4 3 4 0"},
      {"a same-measure event that names its own measure plays nothing",
       cat({voices(1), {measureEnd(), sameMeasure(1)}, voices(2), {measureEnd()}}), "1 2 0"},
      {"two same-measure events that name each other play nothing",
       cat({voices(1), {measureEnd(), sameMeasure(2), sameMeasure(1)}, voices(2), {measureEnd()}}),
       "1 2 0"},
  };
  for (const auto& c : cases) {
    auto run = countSong(SongBuilder().track(0, c.events).bytes());
    EXPECT_EQ(run.row(0), c.row) << c.shape;
    EXPECT_EQ(run.console, "DATA CHECK ................ ok\n") << c.shape;
  }
}

TEST(Navigation, TargetMeasureTakesBitsEightAndNineFromByteTwo) {
  // 258 measures: measure 1 needs 2 voices, measure 257 needs 3, the rest 1.
  // Measure 258 is FC 01 05 00: measure 1 + 256 * (5 & 3) = 257.
  std::vector<Event> events;
  for (int m = 0; m < 258; ++m) {
    auto v = voices(m == 1 ? 2 : m == 257 ? 3 : 1);
    events.insert(events.end(), v.begin(), v.end());
    events.push_back(measureEnd());
  }
  events.push_back(ev(0xFC, 1, 5, 0));
  auto run = countSong(SongBuilder().track(0, events).bytes());
  ASSERT_EQ(run.map.lastMeasure, 259);
  EXPECT_EQ(run.map.cell(0, 257), 3);
  EXPECT_EQ(run.map.cell(0, 258), 3);
}

TEST(Navigation, SixthNestedRepeatIsPlayedOnceAndLeavesTheFiveLevels) {
  // Six nested repeats of 2 around one measure: the five levels give 32
  // passes; the sixth is played once per pass and its end passed over.
  std::vector<Event> events(6, repeatStart());
  auto v = voices(1);
  events.insert(events.end(), v.begin(), v.end());
  events.push_back(measureEnd());
  for (int i = 0; i < 6; ++i) events.push_back(repeatEnd(2));
  auto tail = voices(2);
  events.insert(events.end(), tail.begin(), tail.end());
  auto run = countSong(SongBuilder().track(0, events).bytes());
  std::string want;
  for (int i = 0; i < 32; ++i) want += "1 ";
  EXPECT_EQ(run.row(0), want + "2 0");
}

TEST(Navigation, RepeatedMainFlowMeasureWithTimeRunsToTheMeasureLimit) {
  // A repeat opened in referenced measure 0 whose end is not in the measure
  // right after the reference: that measure (3 voices) is played again at
  // each of its measure ends until the limit stops the track. The next track
  // of the channel is still found and counted.
  auto song = SongBuilder()
                  .track(0, cat({voices(1),
                                 {repeatStart()},
                                 voices(2),
                                 {measureEnd(), sameMeasure(0)},
                                 voices(3),
                                 {measureEnd()},
                                 voices(4),
                                 {repeatEnd(2), measureEnd()}}))
                  .track(0, voices(5))
                  .bytes();
  auto run = countSong(song);
  EXPECT_EQ(run.console, "DATA CHECK Over flow  1 ch\n................ ok\n");
  EXPECT_EQ(run.map.lastMeasure, MeasureLimit);
  EXPECT_EQ(run.map.cell(0, 0), 1 + 5);
  EXPECT_EQ(run.map.cell(0, 1), 2);
  EXPECT_EQ(run.map.cell(0, 3), 2);
  for (int slot = 4; slot < MeasureLimit; ++slot) ASSERT_EQ(run.map.cell(0, slot), 3) << slot;
  EXPECT_EQ(run.map.cell(0, MeasureLimit), 0);
}

TEST(Navigation, FindMeasure) {
  // Measures: 0 = two notes | 1 = FC (straight after them) | 2 = a note | 3 = FC | 4 = a note
  auto song = SongBuilder()
                  .track(0, {note(60, 1, 1), note(61, 1, 1), sameMeasure(0), note(62, 1, 1),
                             measureEnd(), sameMeasure(0), note(63, 1, 1), measureEnd()})
                  .bytes();
  const StreamPos start = FirstTrackPosition + TrackHeaderSize;
  struct Case {
    int measure;
    int found;
    StreamPos at;
  };
  const std::vector<Case> cases = {
      {0, 0, start},      {1, 1, start + 8}, {2, 2, start + 12}, {3, 3, start + 20},
      {4, 4, start + 24}, {5, 0, start},     {1023, 0, start},   {2, 2, start + 12},
  };
  for (bool fresh : {true, false}) {
    auto in = streamOf(song);
    MeasureIndex index;
    for (const auto& c : cases) {
      if (fresh) index = MeasureIndex{};
      EXPECT_EQ(findMeasure(*in, c.measure, start, index), c.found) << c.measure << " " << fresh;
      EXPECT_EQ(in->position(), c.at) << c.measure << " " << fresh;
    }
  }
  // A file that ends inside the search.
  auto cut = truncated(song, start + 10);
  auto in = streamOf(cut);
  MeasureIndex index;
  EXPECT_EQ(findMeasure(*in, 3, start, index), -1);
}

TEST(Navigation, FileEndInsideAJumpEndsTheWalk) {
  // The measure named lies beyond the end of the file: the walk ends there
  // and the slot in progress is closed.
  auto song =
      SongBuilder()
          .track(0, cat({voices(1), {note(70, 10, 5), sameMeasure(3)}, voices(2), voices(2)}))
          .bytes();
  auto cut = truncated(song, FirstTrackPosition + TrackHeaderSize + 4 * 3 + 4 * 2 + 4 * 2 + 2);
  auto run = countSong(cut);
  EXPECT_EQ(run.row(0), "1 1");
  EXPECT_EQ(run.console, "DATA CHECK ................ ok\n");
}

}  // namespace
