#include "count/count_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "rcp/rcp_file.h"

using namespace zelt2;

namespace {

using namespace fx;

TEST(CountEngine, ProgressLineFollowsThePriorityOrder) {
  CountSettings s = settingsWith(48);
  for (int i = 0; i < 16; ++i) s.priority[i] = static_cast<std::uint8_t>(15 - i);
  s.mute[2] = true;  // channel 3, counted 14th
  s.priority[0] = NoChannel;
  // A channel byte of 99 + 16 must not be taken for the entry 99.
  auto song = SongBuilder().track(2, voices(2)).track(99 + 16, voices(1)).bytes();
  auto run = countSong(song, s);
  EXPECT_EQ(run.console, "DATA CHECK .............P.. ok\n");
  EXPECT_EQ(run.row(2), "0");
  EXPECT_EQ(run.map.lastMeasure, 0);
}

TEST(CountEngine, TracksOfAChannel) {
  // Channel 1: two tracks needing 3 voices at different ticks of slot 0,
  // a channel 2 track between them; channel bytes 17 (channel 2 on the
  // second output), 0xFF and 33 (no channel).
  auto song = SongBuilder()
                  .track(0, voices(3))
                  .track(1, voices(1))
                  .track(0, cat({{rest(100)}, voices(3)}))
                  .track(17, voices(2))
                  .track(0xFF, voices(4))
                  .track(33, voices(4))
                  .bytes();
  CountSettings s = settingsWith(192);
  auto all = countSong(song, s);
  EXPECT_EQ(all.row(0), "6");
  EXPECT_EQ(all.row(1), "3");
  for (int c = 2; c < 16; ++c) EXPECT_EQ(all.row(c), "0") << c;
  s.allTracksPerChannel = false;
  auto first = countSong(song, s);
  EXPECT_EQ(first.row(0), "3");
  EXPECT_EQ(first.row(1), "1");
}

TEST(CountEngine, BankAndProgramChoseTheVoices) {
  VoiceTable t = oneVoiceTable();
  t.entries[0 * 128 + 5] = 2;
  t.entries[3 * 128 + 5] = 3;
  t.entries[3 * 128 + 0] = 4;
  t.entries[9 * 128 + 9] = VoiceUnknown;
  auto song = SongBuilder()
                  .track(0, cat({{program(5)},
                                 voices(1),
                                 {control(0, 3)},
                                 voices(1),
                                 {control(32, 0)},
                                 voices(1),
                                 {program(0)},
                                 voices(1),
                                 {bankProgram(9, 9)},
                                 voices(1),
                                 {bankProgram(200, 130)},
                                 voices(1),
                                 // the step of a program change is time
                                 {program(5, 48), control(0, 0, 48)}}))
                  .bytes();
  CountSettings s = settingsWith(48);
  EXPECT_EQ(countSong(song, s, t).row(0), "2 3 3 4 2 2 0 0 0");
  s.unknownProgramVoices = 0;
  EXPECT_EQ(countSong(song, s, t).row(0), "2 3 3 4 0 0 0 0 0");
}

TEST(CountEngine, RhythmChannelUsesTheKitRules) {
  CountSettings s = settingsWith(48);
  s.rhythm[0] = 2;
  auto song = SongBuilder()
                  .track(0, {program(56), note(62, 0, 200), note(60, 48, 200), note(62, 48, 0),
                             program(24), note(52, 48, 1), note(53, 48, 1, 0)})
                  .bytes();
  EXPECT_EQ(countSong(song, s).row(0), "3 0 2 0 0");
}

TEST(CountEngine, StartTickShiftsTheTrack) {
  struct Case {
    int startTick;
    const char* row;
  };
  for (const Case& c : std::vector<Case>{{0, "1 1"}, {10, "1 1"}, {-10, "1 0"}, {-128, "0"}}) {
    auto song = SongBuilder().track(0, {note(60, 10, 10), note(61, 48, 48)}, c.startTick).bytes();
    EXPECT_EQ(countSong(song).row(0), c.row) << c.startTick;
  }
}

TEST(CountEngine, EventsWithoutTimeAndPassedOverTracks) {
  // A passed-over track whose data bytes are 0xFE; events F5 to F7 and
  // codes without a rule take no time, even with a step byte.
  auto song = SongBuilder()
                  .track(1, {ev(0x80, 0xFE, 0xFE, 0xFE)})
                  .track(0, cat({{ev(0xF5, 48), ev(0xF6, 48), ev(0xF7, 48), ev(0xF0, 48),
                                  ev(0xFA, 48), ev(0xFF, 48)},
                                 voices(2),
                                 {ev(0x90, 48, 1, 1), ev(0xED, 48)},
                                 voices(1)}))
                  .bytes();
  auto run = countSong(song);
  EXPECT_EQ(run.row(0), "2 0 0 1 0 0");
  EXPECT_EQ(run.row(1), "0 0 0 0 0 0");
}

TEST(CountEngine, LongIntervalKeepsLateNotes) {
  // A note at tick 511 of a 512-tick slot that sounds 255 ticks.
  auto song =
      SongBuilder().track(0, {rest(255), rest(255), ev(0x80, 1), note(60, 255, 255)}).bytes();
  EXPECT_EQ(countSong(song, settingsWith(512)).row(0), "1 1");
}

TEST(CountEngine, MeasureLimitStopsTheTrackAtEveryClose) {
  // Interval 1: each rest closes 255 slots at once. Channel 5 stops after
  // the event whose closes reach slot 2045; those closes go on to the end
  // of the table and no further; the next track of channel 5 is still found
  // after the rest of the stopped one.
  std::vector<Event> events{note(60, 255, 255)};
  for (int i = 0; i < 9; ++i) events.push_back(rest(255));
  events.push_back(note(61, 1, 1));
  auto song = SongBuilder().track(4, events).track(4, {note(62, 1, 1)}).bytes();
  auto run = countSong(song, settingsWith(1));
  EXPECT_EQ(run.console, "DATA CHECK ....Over flow  5 ch\n............ ok\n");
  EXPECT_EQ(run.map.lastMeasure, MeasureSlots - 1);
  EXPECT_EQ(run.map.cell(4, 0), 2);
  EXPECT_EQ(run.map.cell(4, 254), 1);
  EXPECT_EQ(run.map.cell(4, 255), 0);
  for (int slot = MeasureLimit; slot < MeasureSlots; ++slot) EXPECT_EQ(run.map.cell(4, slot), 0);
}

// One event can close the slots from below MeasureLimit up to the end of
// the table (four with an interval of 64, two with 192): their counts are
// kept, the walk stops after them, and lastMeasure stays inside the table.
// A note of 255 ticks starts late in slot 2044.
TEST(CountEngine, MeasureLimitKeepsTheLastSlotsOfTheTable) {
  struct Case {
    int interval;
    int startInSlot;        // the note's tick in slot 2044
    const char* lastSlots;  // slots 2044 to lastMeasure
    int lastMeasure;
  };
  for (const Case& c : std::vector<Case>{{64, 63, "1 1 1 1", 2047}, {192, 150, "1 1 0", 2046}}) {
    int lead = 2044 * c.interval + c.startInSlot;
    std::vector<Event> events;
    for (; lead > 255; lead -= 255) events.push_back(rest(255));
    events.push_back(rest(lead));
    events.push_back(note(60, 255, 255));
    events.push_back(note(61, 48, 48));
    auto run = countSong(SongBuilder().track(0, events).bytes(), settingsWith(c.interval));
    EXPECT_EQ(run.console, "DATA CHECK Over flow  1 ch\n................ ok\n") << c.interval;
    EXPECT_EQ(run.map.lastMeasure, c.lastMeasure) << c.interval;
    std::string slots;
    for (int slot = 2044; slot <= run.map.lastMeasure; ++slot) {
      slots += (slots.empty() ? "" : " ") + std::to_string(run.map.cell(0, slot));
    }
    EXPECT_EQ(slots, c.lastSlots) << c.interval;
  }
}

TEST(CountEngine, FileEndInsideATrack) {
  // Channel 1 is whole; channel 2's track is cut inside an event. Counting
  // channel 1 passes over the cut track and ends; counting channel 2 closes
  // the slot it was in.
  auto song = SongBuilder()
                  .track(0, voices(1))
                  .track(1, cat({voices(2), {note(60, 10, 5)}, voices(3)}))
                  .pad(false)
                  .bytes();
  auto cut = truncated(song, song.size() - 4 * 4 + 2);
  auto run = countSong(cut);
  EXPECT_EQ(run.console, "DATA CHECK ................ ok\n");
  EXPECT_EQ(run.row(0), "1 0");
  EXPECT_EQ(run.row(1), "2 1");
  // Cut inside the first track's header: nothing is counted.
  EXPECT_EQ(countSong(truncated(song, FirstTrackPosition + 20)).row(0), "0");
}

TEST(CountEngine, TimelessLoopEndsTheWalk) {
  // Three nested timeless repeats of 255 would walk 16 million events
  // without time; the walk ends as at the track end and the next track of
  // the channel is counted.
  auto song = SongBuilder()
                  .track(0, cat({voices(1),
                                 {measureEnd(), repeatStart(), repeatStart(), repeatStart(),
                                  ev(0xF7), repeatEnd(255), repeatEnd(255), repeatEnd(255)},
                                 voices(2)}))
                  .track(0, voices(3))
                  .bytes();
  auto run = countSong(song);
  EXPECT_EQ(run.row(0), "4 0");
  EXPECT_EQ(run.console, "DATA CHECK Loop stop  1 ch\n................ ok\n");
}

TEST(CountEngine, DebugLines) {
  CountSettings s = settingsWith(48);
  s.debug = true;
  auto song = SongBuilder()
                  .track(0, {note(60, 30, 10), measureEnd(), control(7, 100, 18), sameMeasure(257)})
                  .bytes();
  std::string want =
      "DATA CHECK "
      "3c 1e  0  0  1e S: 0  1  M: 0 TR: 0  \n"
      "fd  0  0  0  1e S: 0  1  M: 1 TR: 0  \n"
      "eb 12  7 64  30 S: 0  1  M: 1 TR: 0  \n"
      "Maxmeas   0  meas   1\n"
      "fc  0 101  1   0 S: 1  0  M: 3 TR: 0  \n"
      "3c 1e 101  1  1e S: 1  1  M: 3 TR: 0  \n"
      "fd  0 101  1  1e S: 0  1  M: 3 TR: 0  \n"
      "Maxmeas   1  meas   1\n"
      "fe  0 101  1  1e S: 0  1  M: 3 TR: 0  \n"
      "Meas : 1\n"
      ".--------Ch.1 END----------\n";
  for (int c = 2; c <= 16; ++c) want += ".--------Ch." + std::to_string(c) + " END----------\n";
  want += " ok\n";
  EXPECT_EQ(countSong(song, s).console, want);
}

}  // namespace
