// The walk's transposition at the edges of the keys: a note moved outside
// 0-127 is not played, and its note-off goes with it (tests/song/
// rcp_song_key_test.cpp reads the key byte and the play bias), and the
// bound on what a song's unrolled tracks may hold.

#include "song/sequence_walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "io/byte_stream.h"
#include "song/rcp_song.h"
#include "support/song_builder.h"

namespace {

std::vector<int> noteOnKeys(const zelt2::TimedTrack& track) {
  std::vector<int> keys;
  for (const zelt2::TimedEvent& e : track.events) {
    if (zelt2::isNoteOn(e)) keys.push_back(e.data1);
  }
  return keys;
}

TEST(SequenceWalk, NotesMoveByTheTransposeAndThoseOutsideTheKeysAreNotPlayed) {
  zelt2::SequenceTrack track;
  track.part = 0;
  track.transpose = 12;
  for (int key : {60, 120, 100}) {
    zelt2::SequenceEvent e;
    e.command = static_cast<std::uint8_t>(key);
    e.step = 48;
    e.gate = 40;
    e.velocity = 100;
    track.events.push_back(e);
  }
  zelt2::TimedTrack out;
  std::vector<std::uint8_t> exclusive;
  zelt2::walkSequenceTrack(track, 1U << 20, zelt2::TimedSongByteBudget, out, exclusive);
  EXPECT_EQ(noteOnKeys(out), (std::vector<int>{72, 112}));
  // Each note-off is of the key its note-on sounded.
  int offs72 = 0;
  for (const zelt2::TimedEvent& e : out.events) offs72 += zelt2::isNoteOff(e) && e.data1 == 72;
  EXPECT_EQ(offs72, 1);
}

TEST(SequenceWalk, ASongOfNestedRepeatsUnrollsNoFurtherThanTheBudget) {
  // Three tracks of a few bytes each whose repeats would unroll into
  // billions of notes: the first fills the budget and stops, the others
  // stop at once.
  std::vector<fx::Event> events;
  for (int level = 0; level < 5; ++level) events.push_back(fx::repeatStart());
  events.push_back(fx::note(60, 1, 1));
  for (int level = 0; level < 5; ++level) events.push_back(fx::repeatEnd(99));
  events.push_back(fx::measureEnd());
  fx::SongBuilder b;
  for (int t = 0; t < 3; ++t) b.track(t, events);
  zelt2::ReadStream in(std::make_unique<zelt2::MemorySource>(b.bytes()));
  zelt2::Result<zelt2::RcpTimedSong> read = zelt2::readRcpTimed(in);
  ASSERT_TRUE(read);
  const std::vector<zelt2::TimedTrack>& tracks = read->song.tracks;
  ASSERT_GE(tracks.size(), 3U);
  std::size_t held = read->song.exclusive.size();
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    EXPECT_EQ(tracks[t].walkStopped, t < 3) << t;
    held += tracks[t].events.size() * sizeof(zelt2::TimedEvent);
  }
  // The walk looks at the room before each event, which may end notes.
  EXPECT_LE(held, zelt2::TimedSongByteBudget + 16 * sizeof(zelt2::TimedEvent));
  EXPECT_GT(held, zelt2::TimedSongByteBudget / 2);
}

}  // namespace
