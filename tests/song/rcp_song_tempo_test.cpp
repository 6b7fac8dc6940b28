// The walk of an RCP song gives the song its tempo: the header's (1C1),
// changed by the E7 tempo modifiers of any track (p1 / 64 times the
// header's tempo, at once or over p2 ticks), whatever the track's channel.

#include <gtest/gtest.h>

#include "io/byte_stream.h"
#include "song/rcp_song.h"
#include "support/song_builder.h"

namespace {

std::vector<zelt2::TempoChange> temposOf(std::uint8_t headerTempo,
                                         const std::vector<fx::Event>& conductor) {
  fx::SongBuilder b;
  b.headerByte(0x1C1, headerTempo);
  b.track(0, {fx::note(60, 48, 24), fx::note(62, 48, 24), fx::measureEnd()});
  b.track(0xFF, conductor);  // a track without a channel
  zelt2::ReadStream in(std::make_unique<zelt2::MemorySource>(b.bytes()));
  zelt2::Result<zelt2::RcpTimedSong> read = zelt2::readRcpTimed(in);
  if (!read) return {};
  return read->song.tempos;
}

TEST(RcpSongTempo, TheHeadersTempoStartsTheSong) {
  const std::vector<zelt2::TempoChange> t = temposOf(100, {fx::measureEnd()});
  ASSERT_EQ(t.size(), 1U);
  EXPECT_EQ(t[0].tick, 0U);
  EXPECT_EQ(t[0].microsPerQuarter, 600000U);
}

TEST(RcpSongTempo, AModifierChangesItAtOnce) {
  // Twice the header's 100 from tick 48.
  const std::vector<zelt2::TempoChange> t =
      temposOf(100, {fx::rest(48), fx::ev(0xE7, 0, 0x80, 0), fx::measureEnd()});
  ASSERT_EQ(t.size(), 2U);
  EXPECT_EQ(t[1].tick, 48U);
  EXPECT_EQ(t[1].microsPerQuarter, 300000U);
}

TEST(RcpSongTempo, AGradualModifierMovesATickAtATime) {
  // From 100 to 200 over 4 ticks from tick 48: three steps, then 200.
  const std::vector<zelt2::TempoChange> t =
      temposOf(100, {fx::rest(48), fx::ev(0xE7, 0, 0x80, 4), fx::measureEnd()});
  ASSERT_EQ(t.size(), 5U);
  EXPECT_EQ(t[1].tick, 48U);
  for (std::size_t i = 2; i < t.size(); ++i)
    EXPECT_LT(t[i].microsPerQuarter, t[i - 1].microsPerQuarter) << i;
  EXPECT_EQ(t.back().tick, 51U);
  EXPECT_EQ(t.back().microsPerQuarter, 300000U);
}

}  // namespace
