// The export of a timed song: the reserve scaled to the capacity, the
// conductor and the tracks, the port meta event, the GS messages.

#include "export/song_export.h"

#include <gtest/gtest.h>

#include "export/reserve_plan.h"
#include "io/byte_stream.h"
#include "smf/smf_reader.h"
#include "song/gs_sysex.h"
#include "song/slot_grid.h"

namespace {

using zelt2::PortParts;

std::array<int, PortParts> parts(std::initializer_list<int> first) {
  std::array<int, PortParts> out{};
  std::copy(first.begin(), first.end(), out.begin());
  return out;
}

TEST(ReservePlan, PeaksScaledToTheCapacityInPriorityOrder) {
  struct Case {
    std::array<int, PortParts> peaks;
    int capacity;
    std::array<int, PortParts> reserve;
  };
  const std::vector<Case> cases = {
      {parts({4, 2, 0, 6}), 24, parts({4, 2, 0, 6})},  // they fit: the peaks
      {parts({12, 12, 12}), 24, parts({8, 8, 8})},
      // One each, then 21 shared by 6, 6 and 15: 4, 4, 11; the two left go
      // to channels 1 and 2 (the default order serves 1, 2, ... 16).
      {parts({7, 7, 16}), 24, parts({6, 6, 12})},
      // A part of a small need keeps a voice (channel 10 here).
      {parts({16, 16, 32, 2, 4, 0, 0, 0, 0, 3}), 24, parts({6, 6, 9, 1, 1, 0, 0, 0, 0, 1})},
      // More parts sounding than voices: one each in priority order.
      {parts({5, 5, 5}), 2, parts({1, 1, 0})},
      {parts({0, 0, 0}), 24, parts({0, 0, 0})},
  };
  for (const Case& c : cases) {
    const std::array<int, PortParts> r =
        zelt2::scaleToCapacity(c.peaks, c.capacity, zelt2::defaultPriorityOrder());
    EXPECT_EQ(r, c.reserve);
    int sum = 0;
    for (int v : r) sum += v;
    EXPECT_LE(sum, c.capacity);
  }
}

zelt2::TimedEvent channelEvent(std::uint32_t tick, int part, std::uint8_t kind, int d1, int d2) {
  zelt2::TimedEvent e;
  e.tick = tick;
  e.part = static_cast<std::uint8_t>(part);
  e.status = static_cast<std::uint8_t>(kind | (part % PortParts));
  e.data1 = static_cast<std::uint8_t>(d1);
  e.data2 = static_cast<std::uint8_t>(d2);
  return e;
}

TEST(SongExport, TracksPerPortWithThePortMetaAndTheConductorFirst) {
  zelt2::TimedSong song;
  song.ticksPerQuarter = 96;
  song.title = "T";
  song.tempos.push_back({0, 400000});
  song.tempos.push_back({96, 600000});
  song.tracks.resize(2);
  song.tracks[0].events = {channelEvent(0, 0, zelt2::midi::NoteOn, 60, 100),
                           channelEvent(96, 0, zelt2::midi::NoteOn, 60, 0)};
  song.tracks[0].endTick = 96;
  song.tracks[1].events = {channelEvent(48, 16 + 2, zelt2::midi::NoteOn, 62, 90),
                           channelEvent(300, 16 + 2, zelt2::midi::NoteOn, 62, 0)};
  song.tracks[1].endTick = 192;  // the note is still held at the end
  zelt2::ExportSettings settings;
  settings.reset = zelt2::ResetMode::None;
  const zelt2::ExportResult r = zelt2::exportSong(song, {}, settings);
  EXPECT_EQ(r.tracks, 3);
  EXPECT_EQ(r.shift, 0U);
  EXPECT_TRUE(r.frontMessages.empty());

  zelt2::ReadStream in(std::make_unique<zelt2::MemorySource>(r.smf));
  zelt2::Result<zelt2::SmfSong> read = zelt2::readSmf(in);
  ASSERT_TRUE(static_cast<bool>(read));
  const zelt2::TimedSong& back = read->song;
  const zelt2::SmfNotes& notes = read->notes;
  EXPECT_EQ(back.ticksPerQuarter, 96);
  EXPECT_EQ(back.title, "T");
  ASSERT_EQ(back.tempos.size(), 2U);
  EXPECT_EQ(back.tempos[1].tick, 96U);
  EXPECT_EQ(back.tempos[1].microsPerQuarter, 600000U);
  ASSERT_EQ(back.tracks.size(), 3U);
  EXPECT_EQ(notes.secondPortTracks, 1);
  ASSERT_EQ(back.tracks[2].events.size(), 2U);
  EXPECT_EQ(back.tracks[2].events[0].part, 16 + 2);
  EXPECT_EQ(back.tracks[2].events[1].tick, 192U) << "let go at the song's end";
}

TEST(SongExport, TheDelayAtTheSongsFirstTempo) {
  zelt2::TimedSong song;
  song.ticksPerQuarter = 480;
  song.tempos.push_back({0, 1000000});  // 60 a minute: 480 ticks a second
  song.tracks.resize(1);
  song.tracks[0].events = {channelEvent(10, 0, zelt2::midi::NoteOn, 60, 100),
                           channelEvent(20, 0, zelt2::midi::NoteOn, 60, 0)};
  song.tracks[0].endTick = 20;
  zelt2::ReservePlan plan;
  plan.sections.push_back({0, 0, parts({4, 4})});
  zelt2::ExportSettings settings;
  settings.delayMs = 100;  // 48 ticks
  const zelt2::ExportResult r = zelt2::exportSong(song, plan, settings);
  EXPECT_EQ(r.reserveTick, 48U);
  EXPECT_EQ(r.shift, 38U) << "the first note lands on the reserve's tick";
  ASSERT_EQ(r.frontMessages.size(), 2U);
  EXPECT_EQ(r.frontMessages[1], zelt2::voiceReserveMessage(parts({4, 4})));
  const std::vector<std::uint8_t>& m = r.frontMessages[1];
  // Part 10 first, then 1 to 9, 11 to 16.
  EXPECT_EQ(m[8], 0);
  EXPECT_EQ(m[9], 4);
  EXPECT_EQ(m[10], 4);
  EXPECT_EQ(zelt2::hexLine({0xF0, 0x0A, 0xF7}), "F0 0A F7");
}

TEST(SongExport, MeasuresOfAnyLengthBecomeTimeSignatures) {
  // 48 ticks a quarter: 4/4 is 192 ticks, 7/8 168, 3/4 144, 2/4 96; no
  // signature gives 100 ticks (25/12 quarters). The song ends inside a
  // measure of 2/4: the last one is of the beat.
  const zelt2::SlotGrid measures =
      zelt2::measureEndGrid({192, 360, 528, 672, 768, 868, 1060, 1156}, {0, 4, 4}, 48, 1200, false);
  const std::vector<zelt2::TimeSignature> s = zelt2::measureSignatures(measures, {0, 4, 4}, 48);
  ASSERT_EQ(s.size(), 7U);
  auto is = [](const zelt2::TimeSignature& t, std::uint32_t tick, int n, int d) {
    return t.tick == tick && t.numerator == n && t.denominator == d;
  };
  EXPECT_TRUE(is(s[0], 0, 4, 4));
  EXPECT_TRUE(is(s[1], 192, 7, 8));
  EXPECT_TRUE(is(s[2], 528, 3, 4));
  EXPECT_TRUE(is(s[3], 672, 2, 4));
  EXPECT_TRUE(is(s[4], 868, 4, 4)) << "100 ticks keep 2/4";
  EXPECT_TRUE(is(s[5], 1060, 2, 4));
  EXPECT_TRUE(is(s[6], 1156, 4, 4));
}

}  // namespace
