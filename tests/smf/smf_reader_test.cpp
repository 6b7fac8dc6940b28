/*
 * Feeds Standard MIDI Files built in memory to readSmf and checks what comes back. readBytes runs
 * the bytes through the reader and gathers status, song and notes in one Read, and render turns
 * the events into a line of text, so a whole song is compared with one string. Files of an
 * unsupported kind must be refused with an exact message. Damaged tracks must still give a good
 * status, with the place of the damage recorded in the song or its notes.
 */
#include "smf/smf_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/smf_builder.h"

namespace zelt2 {
namespace {

// On a refusal just the status is filled; song and notes keep their defaults.
struct Read {
  Status status;
  TimedSong song;
  SmfNotes notes;
};

Read readBytes(const fx::Bytes& bytes) {
  // The name given to the source is the prefix of the refusal messages checked below.
  ReadStream in(std::make_unique<MemorySource>(bytes, "SONG.MID"));
  Read r;
  Result<SmfSong> read = readSmf(in);
  r.status = read.status();
  if (read) {
    r.song = std::move(read->song);
    r.notes = read->notes;
  }
  return r;
}

// "tick part status data1 data2" per channel event, "x<length>" for an
// exclusive message, tracks separated by " | ", each ending with its end
// tick.
std::string render(const TimedSong& song) {
  std::ostringstream out;
  for (std::size_t t = 0; t < song.tracks.size(); ++t) {
    if (t) out << " | ";
    for (const TimedEvent& e : song.tracks[t].events) {
      out << e.tick << ' ' << int(e.part) << ' ';
      if (isExclusive(e)) {
        out << 'x' << e.exclusiveLength;
      } else {
        // The hex setting stays on the stream, so it is switched back before the data bytes. The
        // casts keep byte-sized values from printing as characters.
        out << std::hex << int(e.status) << std::dec << ' ' << int(e.data1) << ' ' << int(e.data2);
      }
      out << ", ";
    }
    out << "end " << song.tracks[t].endTick;
  }
  return out.str();
}

TEST(SmfReader, ReadsTracksWithRunningStatusAfterExclusiveAndMeta) {
  fx::Bytes raw = fx::SmfBuilder()
                      .track(fx::SmfTrack()
                                 .noteOn(0, 0, 60)
                                 .gs(0, 0x40, 0x00, 0x7F, 0)
                                 .meta(0, 0x01, {'x'})
                                 .noteOff(48, 0, 60)
                                 .runningStatus()
                                 .end(96))
                      .bytes();
  // The builder's noteOff is a 90 with velocity 0, so it has the same status byte as the note-on
  // before it. The exclusive length 11 counts from 0xF0 to 0xF7: five bytes of start and header,
  // three of address, one of data, the checksum and the end.
  const Read r = readBytes(raw);
  ASSERT_TRUE(r.status.isOk()) << r.status.message();
  EXPECT_EQ(render(r.song), "0 0 90 60 100, 0 0 x11, 48 0 90 60 0, end 96");
  // Tracks are numbered from 1 here, so 0 means that none was cut.
  EXPECT_EQ(r.song.cutTrack, 0);
}

TEST(SmfReader, NoteOnWithVelocityZeroIsANoteOff) {
  TimedEvent e;
  e.status = 0x93;
  e.data1 = 60;
  e.data2 = 0;
  EXPECT_TRUE(isNoteOff(e));
  EXPECT_FALSE(isNoteOn(e));
  // A real note-off counts as one whatever its velocity, here 64.
  e.status = 0x83;
  e.data2 = 64;
  EXPECT_TRUE(isNoteOff(e));
}

TEST(SmfReader, PortMetaPutsATrackOnPortBAndChannelPrefixDoesNot) {
  fx::Bytes raw = fx::SmfBuilder()
                      .track(fx::SmfTrack().meta(0, 0x20, {3}).note(0, 2, 60, 10))
                      .track(fx::SmfTrack().port(0, 1).note(0, 2, 60, 10))
                      .bytes();
  // Channel 2 on port 1 becomes part 16 + 2 = 18, while the status byte stays 92. The channel
  // prefix 3 leaves its track on part 2.
  const Read r = readBytes(raw);
  ASSERT_TRUE(r.status.isOk());
  EXPECT_EQ(render(r.song),
            "0 2 92 60 100, 10 2 92 60 0, end 10 | 0 18 92 60 100, 10 18 92 60 0, end 10");
  EXPECT_EQ(r.notes.secondPortTracks, 1);
}

TEST(SmfReader, SkipsUnknownChunksAndReadsRmid) {
  fx::Bytes smf =
      fx::SmfBuilder().chunk("XFIH", {1, 2, 3}).track(fx::SmfTrack().note(0, 0, 60, 10)).bytes();
  // The RIFF wrapper and the unknown chunk before the track must leave the result unchanged.
  for (const fx::Bytes& raw : {smf, fx::rmid(smf)}) {
    const Read r = readBytes(raw);
    ASSERT_TRUE(r.status.isOk()) << r.status.message();
    EXPECT_EQ(render(r.song), "0 0 90 60 100, 10 0 90 60 0, end 10");
  }
}

TEST(SmfReader, TempoAndTimeSignatures) {
  fx::Bytes raw =
      fx::SmfBuilder()
          .track(fx::SmfTrack().tempo(0, 600000).timeSignature(0, 3, 2).timeSignature(144, 6, 3))
          .bytes();
  const Read r = readBytes(raw);
  ASSERT_EQ(r.song.timeSignatures.size(), 2u);
  EXPECT_EQ(r.song.timeSignatures[1].tick, 144u);
  EXPECT_EQ(r.song.timeSignatures[1].numerator, 6);
  // The file stores the denominator as a power of two: 3 gives 8.
  EXPECT_EQ(r.song.timeSignatures[1].denominator, 8);
  ASSERT_EQ(r.song.tempos.size(), 1u);
  EXPECT_EQ(r.song.tempos[0].microsPerQuarter, 600000u);
}

TEST(SmfReader, RefusesFormat2SmpteAndNonSmf) {
  struct Case {
    fx::Bytes bytes;
    const char* message;
  };
  // The top bit of 0xE728 is set, which marks SMPTE time instead of ticks per quarter note.
  fx::Bytes smpte = fx::SmfBuilder().division(0xE728).track(fx::SmfTrack()).bytes();
  const Case cases[] = {
      {fx::SmfBuilder().format(2).track(fx::SmfTrack()).bytes(),
       "SONG.MID: Standard MIDI File format 2 (independent patterns) is not supported"},
      {smpte, "SONG.MID: SMPTE time division is not supported (only ticks per quarter note)"},
      {fx::SmfBuilder().division(0).bytes(), "SONG.MID: division of 0 ticks per quarter note"},
      {fx::Bytes{'M', 'T', 'h', 'd', 0, 0},
       "SONG.MID: not a Standard MIDI File (no complete MThd header)"},
  };
  for (const Case& c : cases) {
    const Read r = readBytes(c.bytes);
    EXPECT_EQ(r.status.kind(), StatusKind::Refused) << c.message;
    EXPECT_EQ(r.status.message(), c.message);
  }
}

// Broken files are read as far as they go.
TEST(SmfReader, BrokenTracksAreReadAsFarAsTheyGo) {
  const fx::SmfTrack one = fx::SmfTrack().note(0, 0, 60, 48).end(96);
  fx::Bytes whole = fx::SmfBuilder().track(one).track(one).bytes();
  struct Case {
    const char* name;
    fx::Bytes bytes;
    int cutTrack;
    int tracks;
  };
  // The last 4 bytes are the end-of-track event with its delta time, so losing 8 also cuts into
  // what stands before it.
  fx::Bytes truncated(whole.begin(), whole.end() - 8);
  // cutTrack counts from 1. The length of 1 << 30 makes track 1 take in the rest of the file, so
  // track 2 is not found. Missing tracks are no cut: the last case expects 0.
  const Case cases[] = {
      {"truncated inside track 2", truncated, 2, 2},
      {"overlong length of track 1",
       fx::SmfBuilder().trackWithLength(one, 1u << 30).track(one).bytes(), 1, 1},
      {"no end of track",
       fx::SmfBuilder().track(fx::SmfTrack().note(0, 0, 60, 48).withoutEnd()).bytes(), 1, 1},
      {"exclusive without its end, length past the track",
       fx::SmfBuilder().track(fx::SmfTrack().raw(0, {0xF0, 0x7F, 0x41, 0x10})).bytes(), 1, 1},
      {"fewer tracks than announced", fx::SmfBuilder().announce(5).track(one).bytes(), 0, 1},
  };
  for (const Case& c : cases) {
    const Read r = readBytes(c.bytes);
    EXPECT_TRUE(r.status.isOk()) << c.name << ": " << r.status.message();
    EXPECT_EQ(r.song.cutTrack, c.cutTrack) << c.name;
    EXPECT_EQ(static_cast<int>(r.song.tracks.size()), c.tracks) << c.name;
  }
}

TEST(SmfReader, DataByteWithNoStatusEndsTheTrackThere) {
  fx::Bytes raw = fx::SmfBuilder()
                      .track(fx::SmfTrack().raw(0, {60, 100}).note(10, 0, 60, 10))
                      .track(fx::SmfTrack().note(0, 1, 62, 10))
                      .bytes();
  const Read r = readBytes(raw);
  ASSERT_TRUE(r.status.isOk());
  EXPECT_EQ(r.notes.noStatusTrack, 1);
  // 14 + 8 + 1 = 23, the offset of the stray data byte itself.
  EXPECT_EQ(r.notes.noStatusOffset, 23u);  // header 14, chunk header 8, delta 1
  // The valid note after the stray bytes is lost with the rest of track 1, but track 2 is read in
  // full.
  EXPECT_EQ(render(r.song), "end 0 | 0 1 91 62 100, 10 1 91 62 0, end 10");
}

TEST(SmfReader, ManyTracksAreReadAsAnnounced) {
  fx::SmfBuilder b;
  // 65535 is the largest count the header's 16-bit field holds. The file has 100000 tracks, and
  // reading must stop at the announced number.
  b.announce(65535);
  fx::SmfTrack empty;
  for (int i = 0; i < 100000; ++i) b.track(empty);
  const Read r = readBytes(b.bytes());
  ASSERT_TRUE(r.status.isOk());
  EXPECT_EQ(r.song.tracks.size(), 65535u);
}

}  // namespace
}  // namespace zelt2
