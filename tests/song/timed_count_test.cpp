#include "song/timed_count.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <vector>

#include "support/timed_events.h"

namespace zelt2 {
namespace {

TimedEvent on(std::uint32_t tick, int part, int key) {
  return fx::timedEvent(tick, part, 0x90, key, 100);
}
TimedEvent off(std::uint32_t tick, int part, int key) {
  return fx::timedEvent(tick, part, 0x80, key, 0);
}

TimedSong songOf(std::vector<std::vector<TimedEvent>> tracks, std::uint32_t end) {
  TimedSong song;
  for (auto& events : tracks) {
    TimedTrack t;
    t.events = std::move(events);
    t.endTick = end;
    song.tracks.push_back(std::move(t));
  }
  return song;
}

// The map's rows of the parts asked for, "slot: a b ..." per slot.
std::string rows(const PartVoiceMap& map, std::vector<int> parts) {
  std::ostringstream out;
  for (int s = 0; s < map.slots; ++s) {
    out << s << ':';
    for (int p : parts) out << ' ' << map.cell(p, s);
    out << (s + 1 < map.slots ? " | " : "");
  }
  return out.str();
}

PartVoiceMap count(const TimedSong& song, int width, int parts = 16) {
  TimedCountSettings settings;
  settings.parts = parts;
  TimedCountNotes notes;
  return countTimedSong(song, fixedGrid(width, song.endTick()), settings, fx::builtinVoiceTable(),
                        notes);
}

// A second note-on of a sounding key is a note of its own; a note-off
// ends the oldest.
TEST(TimedCount, ANoteOffEndsTheOldestSoundingNoteOfItsKey) {
  // on 0, on 24, off 48 (ends the first), off 150 (ends the second).
  const TimedSong song =
      songOf({{on(0, 0, 60), on(24, 0, 60), off(48, 0, 60), off(150, 0, 60)}}, 192);
  EXPECT_EQ(rows(count(song, 24), {0}),
            "0: 1 | 1: 2 | 2: 1 | 3: 1 | 4: 1 | 5: 1 | 6: 1 | 7: 0 | 8: 0");
}

TEST(TimedCount, TwoTracksSharingAChannelCountAsInAnRcpSong) {
  // Track 1 plays key 60 from 0 to 96, track 2 from 48 to 144; each
  // track adds its own maximum.
  const TimedSong song =
      songOf({{on(0, 0, 60), off(96, 0, 60)}, {on(48, 0, 60), off(144, 0, 60)}}, 192);
  EXPECT_EQ(rows(count(song, 96), {0}), "0: 2 | 1: 1 | 2: 0");
}

TEST(TimedCount, RhythmPartsByDefaultAndByGsAssignment) {
  TimedSong song = songOf({{on(0, 9, 36), off(96, 9, 36), on(0, 10, 36), off(96, 10, 36)}}, 96);
  // Part 11 made a rhythm part by 40 1A 15 02; part 10 by 40 10 15 00 made melodic.
  const std::vector<std::vector<std::uint8_t>> messages = {
      {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x0F, 0xF7},
      {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x00, 0x1B, 0xF7}};
  EXPECT_EQ(rows(count(song, 96), {9, 10}), "0: 1 1 | 1: 0 0");
  for (const auto& m : messages) {
    TimedEvent x;
    x.status = midi::SystemExclusive;
    x.exclusiveAt = static_cast<std::uint32_t>(song.exclusive.size());
    x.exclusiveLength = static_cast<std::uint32_t>(m.size());
    song.exclusive.insert(song.exclusive.end(), m.begin(), m.end());
    song.tracks[0].events.insert(song.tracks[0].events.begin(), x);
  }
  const PartRhythmFlags flags = songRhythmParts(song, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(flags[9], 0);
  EXPECT_EQ(flags[10], 2);
  EXPECT_EQ(flags[25], 1);
}

TEST(TimedCount, ThirtyTwoPartsOrPortBFoldedOntoPortA) {
  const TimedSong song =
      songOf({{on(0, 2, 60), off(48, 2, 60)}, {on(0, 18, 60), off(48, 18, 60)}}, 48);
  EXPECT_EQ(rows(count(song, 96, 32), {2, 18}), "0: 1 1");
  const PartVoiceMap folded = count(song, 96, 16);
  EXPECT_EQ(folded.parts, 16);
  EXPECT_EQ(rows(folded, {2}), "0: 2");
}

TEST(TimedCount, BankAndProgramChooseTheVoices) {
  // Bank 0 program 3 takes 2 voices; bank 1 program 0 is unknown (2 by
  // default) and is noted.
  TimedSong song = songOf({{fx::timedEvent(0, 0, 0xC0, 3, 0), on(0, 0, 60), off(48, 0, 60),
                            fx::timedEvent(48, 0, 0xB0, 0, 1), fx::timedEvent(48, 0, 0xC0, 0, 0),
                            on(96, 0, 60), off(144, 0, 60)}},
                          192);
  TimedCountNotes notes;
  const PartVoiceMap map = countTimedSong(song, fixedGrid(48, 192), TimedCountSettings{},
                                          fx::builtinVoiceTable(), notes);
  EXPECT_EQ(rows(map, {0}), "0: 2 | 1: 0 | 2: 2 | 3: 0 | 4: 0");
  ASSERT_EQ(notes.unknowns.size(), 1u);
  EXPECT_EQ(notes.unknowns[0].bank, 1);
  EXPECT_EQ(notes.unknowns[0].slot, 2);
}

// With a module's own tones: one tone each, counted with the voice table
// and under each module, as the RCP count counts them.
TEST(TimedCount, EachModuleCountsItsOwnTones) {
  struct Case {
    const char* name;
    bool rhythm;                            // on part 10
    std::vector<std::array<int, 2>> setup;  // controller or program (-1) and value
    int key;
    // Voices with the voice table, the SC-55, the SC-55mkII, the SC-88; -1:
    // the module lacks the tone or drum set (nothing sounds, noted).
    std::array<int, 4> voices;
  };
  const std::vector<Case> cases = {
      {"reverse cymbal", false, {{-1, 119}}, 60, {2, 2, 1, 1}},
      {"variation 9/4", false, {{0, 9}, {-1, 4}}, 60, {2, 2, -1, -1}},
      {"e.piano", false, {{-1, 4}}, 60, {1, 1, 1, 2}},
      {"sc55 map", false, {{32, 1}, {-1, 4}}, 60, {1, 1, 1, 1}},
      {"own map again", false, {{32, 1}, {32, 2}, {-1, 4}}, 60, {1, 1, 1, 2}},
      {"other lsb keeps the map", false, {{32, 1}, {32, 3}, {-1, 4}}, 60, {1, 1, 1, 1}},
      {"electronic 52", true, {{-1, 24}}, 52, {2, 2, 1, 1}},
      {"standard 41", true, {{-1, 0}}, 41, {1, 1, 1, 2}},
      {"set 17", true, {{-1, 17}}, 36, {1, 1, -1, -1}},
      {"key not in the set", true, {{-1, 0}}, 10, {1, 0, 0, 0}},
  };
  const ModuleTones* tables[] = {nullptr, &moduleTones(ToneModule::Sc55),
                                 &moduleTones(ToneModule::Sc55mk2), &moduleTones(ToneModule::Sc88)};
  for (const Case& c : cases) {
    const int part = c.rhythm ? 9 : 0;
    std::vector<TimedEvent> events;
    for (const auto& [number, value] : c.setup) {
      events.push_back(number < 0 ? fx::timedEvent(0, part, 0xC0, value, 0)
                                  : fx::timedEvent(0, part, 0xB0, number, value));
    }
    events.push_back(on(0, part, c.key));
    events.push_back(off(40, part, c.key));
    const TimedSong song = songOf({events}, 48);
    for (int t = 0; t < 4; ++t) {
      TimedCountSettings settings;
      settings.tones = tables[t];
      TimedCountNotes notes;
      const PartVoiceMap map =
          countTimedSong(song, fixedGrid(48, 48), settings, fx::builtinVoiceTable(), notes);
      const int want = c.voices[t];
      EXPECT_EQ(map.cell(part, 0), want < 0 ? 0 : want) << c.name << ", table " << t;
      if (t == 0) continue;
      ASSERT_EQ(notes.unknowns.size(), want < 0 ? 1u : 0u) << c.name << ", table " << t;
      if (want < 0) {
        EXPECT_EQ(notes.unknowns[0].drum, c.rhythm) << c.name;
      }
    }
  }
}

// A key struck many times before its note-offs: each note-off ends the
// oldest, in constant time (a hostile file must not take quadratic time).
TEST(TimedCount, AKeyStruckManyTimesOver) {
  std::vector<TimedEvent> events;
  for (int i = 0; i < 100000; ++i) events.push_back(on(0, 0, 60));
  for (int i = 0; i < 100000; ++i) events.push_back(off(96, 0, 60));
  events.push_back(on(100, 0, 60));
  events.push_back(off(150, 0, 60));
  const TimedSong song = songOf({events}, 192);
  // 127: a cell holds a signed 8-bit count.
  EXPECT_EQ(rows(count(song, 96), {0}), "0: 127 | 1: 1 | 2: 0");
}

TEST(TimedCount, NotesWithoutOffEndWithTheirTrack) {
  const TimedSong song = songOf({{on(0, 0, 60)}}, 100);
  EXPECT_EQ(rows(count(song, 48), {0}), "0: 1 | 1: 1 | 2: 1");
}

}  // namespace
}  // namespace zelt2
