/*
 * Checks how an RCP song is read in memory: its header, the walks that skip or copy a track, the
 * test for a blank track and the trailer behind the last track. SongBuilder makes the bytes,
 * streamOf opens a stream on them, and the expected positions follow from the layout: 1414 bytes
 * of song header, then tracks of a 44-byte header and four-byte events up to a track end. The
 * track walks start wherever the stream stands, so the tests seek to the first track before them,
 * while checkTrailer is given a fresh stream and finds its own way. The last test runs skipTrack
 * against a plain reference version.
 */
#include "rcp/rcp_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "reference/plain_twins.h"
#include "support/failing_source.h"
#include "support/random.h"
#include "support/song_builder.h"

using namespace zelt2;

using namespace fx;

namespace {

ReadStream streamOf(const Bytes& b) {
  return ReadStream(std::make_unique<MemorySource>(b));
}

// Only 18 and 36 are taken as track counts in these cases; 0, 37 and 255 fall back to 18. The
// count is filled in and the stream left at the first track even when the magic does not match.
TEST(RcpHeader, MagicAndTrackCount) {
  struct Case {
    std::string magic;
    int code;
    bool matches;
    int tracks;
  } cases[] = {
      {"RCM-PC98V2.0", 18, true, 18},
      {"RCM-PC98V2.0", 36, true, 36},
      {"RCM-PC98V2.0", 0, true, 18},
      {"RCM-PC98V2.0", 37, true, 18},
      {"RCM-PC98V2.0", 255, true, 18},
      {"RCM-PC98V2.1", 18, false, 18},
      {std::string("RCM-PC98V2.\0", 12), 18, false, 18},
  };
  for (const Case& c : cases) {
    auto bytes = SongBuilder().magic(c.magic).trackCountCode(c.code).title("HELLO").bytes();
    auto in = streamOf(bytes);
    RcpHeader h = readRcpHeader(in);
    EXPECT_EQ(h.magicMatches, c.matches) << c.magic << " " << c.code;
    EXPECT_EQ(h.trackCount, c.tracks) << c.code;
    EXPECT_EQ(in.position(), FirstTrackPosition);
  }
}

// One byte short of the 1414-byte header. The magic itself is all there, yet it must not count as
// a match, so a caller that tests magicMatches never goes on with half a header.
TEST(RcpHeader, ShortFileNeverMatches) {
  auto bytes = truncated(SongBuilder().bytes(), 1413);
  auto in = streamOf(bytes);
  RcpHeader h = readRcpHeader(in);
  EXPECT_FALSE(h.complete);
  EXPECT_FALSE(h.magicMatches);
}

TEST(RcpHeader, TitleEndsAtNulOrAfter64Bytes) {
  // The title field starts at 0x20, so a zero at 0x20 + 3 leaves "ABC".
  auto in = streamOf(SongBuilder().headerByte(0x20 + 3, 0).title("ABCDEFG").bytes());
  EXPECT_EQ(readRcpHeader(in).title, "ABC");
  // With all 64 bytes used there is no NUL, and only the count stops the title from running into
  // the next field.
  auto full = streamOf(SongBuilder().title(std::string(64, 'x')).bytes());
  EXPECT_EQ(readRcpHeader(full).title, std::string(64, 'x'));
}

TEST(TrackWalks, WrongSizeFieldAndFeDataBytesDoNotDisturbTheWalk) {
  Track t;
  t.channel = 0;
  // The first note has 0xFE in every byte but its command, and only a command of 0xFE may end the
  // track.
  t.events = {note(60, 0xFE, 0xFE, 0xFE), note(62, 10, 10), note(64, 10, 10)};
  t.sizeOverride = 100;
  auto bytes = SongBuilder().track(t).bytes();
  auto in = streamOf(bytes);
  in.seek(FirstTrackPosition);
  EXPECT_EQ(skipTrack(in), TrackWalk::Ended);
  // 44 bytes of header, three notes and the track end make 44 + 12 + 4 = 60, whatever the size
  // field says.
  EXPECT_EQ(in.position(), FirstTrackPosition + 60);

  in.seek(FirstTrackPosition);
  auto sink = std::make_unique<MemorySink>();
  // The stream takes over the sink, so this pointer is good only while the stream lives.
  const MemorySink* written = sink.get();
  WriteStream out(std::move(sink));
  EXPECT_EQ(copyTrack(in, out), TrackWalk::Ended);
  // The stream buffers what it is given; without the flush the sink would not have the bytes yet.
  out.flush();
  const auto& copied = written->bytes();
  EXPECT_EQ(copied, Bytes(bytes.begin() + 1414, bytes.begin() + 1414 + 60));
  // The copy passes the size field on as it was, 100, and does not correct it to 60.
  EXPECT_EQ(readU16(copied.data()), 100);
}

TEST(TrackWalks, StopAtTheEndOfTheFile) {
  auto bytes = SongBuilder().track(0, {note(60, 10, 10)}).bytes();
  for (std::size_t cut : {std::size_t{1414}, std::size_t{1414 + 20}, std::size_t{1414 + 46},
                          std::size_t{1414 + 48 + 2}}) {
    auto in = streamOf(truncated(bytes, cut));
    in.seek(FirstTrackPosition);
    skipTrack(in);  // the first track is whole only for the last cut
    EXPECT_EQ(skipTrack(in), TrackWalk::FileEnded) << cut;
    EXPECT_LE(in.position(), cut);
    in.seek(FirstTrackPosition);
    auto sink = std::make_unique<MemorySink>();
    const MemorySink* written = sink.get();
    WriteStream out(std::move(sink));
    TrackWalk first = copyTrack(in, out);
    out.flush();
    const auto& copied = written->bytes();
    // A copy cut short still hands on the bytes there were, even part of an event: with 46 bytes
    // left, that is the 44-byte header and half of the note.
    EXPECT_EQ(copied.size(), std::min<std::size_t>(cut - 1414, 52)) << cut;
    EXPECT_EQ(first == TrackWalk::Ended, cut >= 1414 + 52) << cut;
  }
}

TEST(TrackWalks, BlankTrackLooksAtTheSizeFieldAlone) {
  Track zero;
  zero.sizeOverride = 0;
  auto bytes = SongBuilder().blankTrack().track(zero).bytes();
  auto in = streamOf(bytes);
  in.seek(FirstTrackPosition);
  TrackHeader h;
  ASSERT_TRUE(readTrackHeader(in, h));
  EXPECT_TRUE(isBlankTrack(h));
  // The blank track takes 48 bytes, a header and a track end, so the second track begins there. It
  // was given no events either, but its size field of 0 does not make it blank.
  in.seek(FirstTrackPosition + 48);
  ASSERT_TRUE(readTrackHeader(in, h));
  EXPECT_FALSE(isBlankTrack(h));
}

TEST(Trailer, OnlyRcfwRightAfterTheLastTrackMakesTheWinVariant) {
  struct Case {
    std::string trailer;
    bool win;
  } cases[] = {{"RCFW", true}, {"RCFWxyz", true}, {"RCF", false}, {"ZELT2", false}, {"", false}};
  for (const Case& c : cases) {
    // A trailer of fewer than four bytes, or none, is an ordinary song and gives an ok result with
    // winVariant false.
    auto in = streamOf(SongBuilder().trailer(c.trailer).bytes());
    Result<TrailerCheck> check = checkTrailer(in, 18);
    ASSERT_TRUE(check.isOk()) << c.trailer;
    EXPECT_EQ(check->winVariant, c.win) << c.trailer;
  }
  auto in = streamOf(SongBuilder().trackCountCode(36).trailer("RCFW").bytes());
  // The count passed has to be that of the song, since the trailer is looked for behind that many
  // tracks.
  Result<TrailerCheck> check = checkTrailer(in, 36);
  ASSERT_TRUE(check.isOk());
  EXPECT_TRUE(check->winVariant);
}

TEST(Trailer, AReadErrorIsNoEndOfTheSong) {
  ReadStream in(std::make_unique<fx::FailingSource>());
  Result<TrailerCheck> check = checkTrailer(in, 18);
  // If the error were dropped here, a caller could take an unreadable song for one that merely has
  // no RCFW.
  EXPECT_FALSE(check.isOk());
  const Status& s = check.status();
  EXPECT_EQ(s.kind(), StatusKind::ReadError);
  EXPECT_EQ(s.message(), "cannot read SONG.RCP: Input/output error");
}

}  // namespace

namespace {

// Random bytes in which about one command byte in 300 ends a track, files
// of several windows cut at any length, walked from unaligned starts as
// well: skipTrack stops where its plain twin does, with the same result.
TEST(TrackWalks, SkipTrackMatchesItsPlainTwin) {
  fx::Random random(0x243F6A8885A308D3ULL);
  auto next = [&random] { return random.next(); };
  for (int round = 0; round < 12; ++round) {
    Bytes bytes(ReadStream::WindowSize * 3 + next() % 4099);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // 0xFE occurs only at multiples of four. From start 0 those are command bytes and end
      // tracks; from start 1 they are the last byte of each event, so both walks must pass over
      // them and run to the end of the file.
      const bool end = i % 4 == 0 && next() % 300 == 0;
      bytes[i] = end ? 0xFE : static_cast<std::uint8_t>(next() % 0xFE);
    }
    const StreamPos start = round % 4;
    ReadStream fast = streamOf(bytes);
    ReadStream plain = streamOf(bytes);
    fast.seek(start);
    plain.seek(start);
    for (int track = 0;; ++track) {
      TrackWalk a = skipTrack(fast);
      TrackWalk b = reference::skipTrackPlain(plain);
      ASSERT_EQ(a, b) << "round " << round << " track " << track;
      // Equal positions matter as much as equal results, because the next track is walked from
      // where this one stopped.
      ASSERT_EQ(fast.position(), plain.position()) << "round " << round << " track " << track;
      if (a == TrackWalk::FileEnded) break;
    }
  }
}

}  // namespace
