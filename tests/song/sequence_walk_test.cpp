// The walk's transposition: a track's key byte plus the song's play bias
// move its notes, as the players play them; rhythm tracks stay.

#include "song/sequence_walk.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/byte_stream.h"
#include "rcp/header.h"
#include "song/rcp_song.h"
#include "support/song_builder.h"

namespace {

using zelt2::trackTranspose;

TEST(TrackTranspose, KeyBytePlusPlayBiasInTheirSevenBitForm) {
  struct Case {
    std::uint8_t key;
    std::uint8_t bias;
    int semitones;
  };
  const Case cases[] = {
      {0x00, 0x00, 0},   {0x0C, 0x00, 12}, {0x74, 0x00, -12}, {0x7F, 0x00, -1},
      {0x40, 0x00, -64}, {0x3F, 0x00, 63}, {0x02, 0x7E, 0},   {0x00, 0x05, 5},
      {0x80, 0x05, 0},   {0xFF, 0x00, 0},  // rhythm tracks: not transposed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.key} << " " << int{c.bias});
    EXPECT_EQ(trackTranspose(c.key, c.bias), c.semitones);
  }
}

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

TEST(RcpTimedSong, TheTracksKeyAndThePlayBiasTransposeMelodicTracksOnly) {
  const fx::Bytes plain = fx::SongBuilder()
                              .headerByte(zelt2::PlayBiasOffset, 0x02)
                              .track(0, {fx::note(60, 48, 40)})
                              .track(9, {fx::note(36, 48, 40)})
                              .bytes();
  // Track 1 one octave up; track 2 a rhythm track (key byte 80).
  constexpr std::size_t KeyByte = 5;
  fx::Bytes song = fx::poked(plain, zelt2::FirstTrackPosition + KeyByte, 0x0C);
  const std::size_t second =
      zelt2::FirstTrackPosition +
      (plain[zelt2::FirstTrackPosition] | (plain[zelt2::FirstTrackPosition + 1] << 8));
  song = fx::poked(song, second + KeyByte, 0x80);
  zelt2::ReadStream in(std::make_unique<zelt2::MemorySource>(song));
  zelt2::Result<zelt2::RcpTimedSong> read = zelt2::readRcpTimed(in);
  ASSERT_TRUE(read);
  const zelt2::TimedSong& timed = read->song;
  ASSERT_GE(timed.tracks.size(), 2U);  // the builder pads to 18 tracks
  EXPECT_EQ(noteOnKeys(timed.tracks[0]), (std::vector<int>{74}));
  EXPECT_EQ(noteOnKeys(timed.tracks[1]), (std::vector<int>{36}));
}

}  // namespace
