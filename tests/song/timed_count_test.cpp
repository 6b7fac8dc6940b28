#include "song/timed_count.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zelt2 {
namespace {

const VoiceTable& table() {
  static const VoiceTable t = [] {
    VoiceTable v;
    parseVoiceTable(v);
    return v;
  }();
  return t;
}

TimedEvent ev(std::uint32_t tick, int part, int status, int d1, int d2) {
  TimedEvent e;
  e.tick = tick;
  e.part = static_cast<std::uint8_t>(part);
  e.status = static_cast<std::uint8_t>(status | (part % 16));
  e.data1 = static_cast<std::uint8_t>(d1);
  e.data2 = static_cast<std::uint8_t>(d2);
  return e;
}
TimedEvent on(std::uint32_t tick, int part, int key) {
  return ev(tick, part, 0x90, key, 100);
}
TimedEvent off(std::uint32_t tick, int part, int key) {
  return ev(tick, part, 0x80, key, 0);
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
  return countTimedSong(song, fixedGrid(width, song.endTick()), settings, table(), notes);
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
  TimedSong song =
      songOf({{ev(0, 0, 0xC0, 3, 0), on(0, 0, 60), off(48, 0, 60), ev(48, 0, 0xB0, 0, 1),
               ev(48, 0, 0xC0, 0, 0), on(96, 0, 60), off(144, 0, 60)}},
             192);
  TimedCountNotes notes;
  const PartVoiceMap map =
      countTimedSong(song, fixedGrid(48, 192), TimedCountSettings{}, table(), notes);
  EXPECT_EQ(rows(map, {0}), "0: 2 | 1: 0 | 2: 2 | 3: 0 | 4: 0");
  ASSERT_EQ(notes.unknowns.size(), 1u);
  EXPECT_EQ(notes.unknowns[0].bank, 1);
  EXPECT_EQ(notes.unknowns[0].slot, 2);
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
