// The walk's transposition at the edges of the keys: a note moved outside
// 0-127 is not played, and its note-off goes with it (tests/song/
// rcp_song_key_test.cpp reads the key byte and the play bias).

#include "song/sequence_walk.h"

#include <gtest/gtest.h>

#include <vector>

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
  zelt2::walkSequenceTrack(track, 1U << 20, out, exclusive);
  EXPECT_EQ(noteOnKeys(out), (std::vector<int>{72, 112}));
  // Each note-off is of the key its note-on sounded.
  int offs72 = 0;
  for (const zelt2::TimedEvent& e : out.events) offs72 += zelt2::isNoteOff(e) && e.data1 == 72;
  EXPECT_EQ(offs72, 1);
}

}  // namespace
