// The walk of an RCP song transposes melodic notes by the track's key
// (byte 5, 7-bit signed) plus the song's play bias (header 1C5); a rhythm
// track (key 80-FF) stays as written, and a key moved outside 0-127 sounds
// nothing.

#include <gtest/gtest.h>

#include "io/byte_stream.h"
#include "song/rcp_song.h"
#include "song/sequence_walk.h"
#include "support/song_builder.h"

namespace {

std::vector<int> keysOf(std::uint8_t keyByte, std::uint8_t playBias) {
  fx::SongBuilder b;
  b.headerByte(0x1C5, playBias);
  b.track(0, {fx::note(60, 48, 24), fx::note(120, 48, 24), fx::note(5, 48, 24), fx::measureEnd()});
  fx::Bytes bytes = b.bytes();
  bytes[1414 + 5] = keyByte;  // the first track's key
  zelt2::ReadStream in(std::make_unique<zelt2::MemorySource>(bytes));
  zelt2::Result<zelt2::RcpTimedSong> read = zelt2::readRcpTimed(in);
  std::vector<int> keys;
  if (!read) return keys;
  for (const zelt2::TimedEvent& e : read->song.tracks.at(0).events) {
    if (zelt2::isNoteOn(e)) keys.push_back(zelt2::noteKey(e));
  }
  return keys;
}

TEST(RcpSongKey, NotesMoveByTheKeyAndThePlayBias) {
  struct Case {
    std::uint8_t key;
    std::uint8_t bias;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {0x00, 0x00, {60, 120, 5}}, {0x0C, 0x00, {72, 17}},  // an octave up: 132 is past 127
      {0x74, 0x00, {48, 108}},                             // an octave down: 5 - 12 sounds nothing
      {0x02, 0x7F, {61, 121, 6}},                          // +2 and a bias of -1
      {0x80, 0x0C, {60, 120, 5}},                          // a rhythm track is not transposed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " bias " << int(c.bias));
    EXPECT_EQ(keysOf(c.key, c.bias), c.keys);
  }
}

TEST(RcpSongKey, TrackTransposeReadsSevenBitSignedBytes) {
  EXPECT_EQ(zelt2::trackTranspose(0x0C, 0x00), 12);
  EXPECT_EQ(zelt2::trackTranspose(0x74, 0x00), -12);
  EXPECT_EQ(zelt2::trackTranspose(0x3F, 0x41), 63 - 63);
  EXPECT_EQ(zelt2::trackTranspose(0x80, 0x05), 0);
  EXPECT_EQ(zelt2::trackTranspose(0xF4, 0x05), 0);
}

}  // namespace
