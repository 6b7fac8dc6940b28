/*
 * Expands songs stored as real files in a scratch directory and checks both the file and the
 * directory listing afterwards. Each test writes a song, calls expandTo36Tracks with a header
 * parsed from the same bytes, and compares the file with the expected bytes. When the expansion
 * refuses or fails, the old bytes must still be there and no temporary file may remain beside
 * them.
 */
#include "convert/track_expansion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "rcp/rewrite.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"
#include "support/song_builder.h"

using namespace zelt2;

using namespace fx;

namespace {

RcpHeader headerOf(const Bytes& song) {
  ReadStream in(std::make_unique<MemorySource>(song));
  return readRcpHeader(in);
}

// An 18-track song with a few tracks in use; `code` is its track count code.
SongBuilder songWith(int code) {
  SongBuilder b;
  // The explicit length 15 keeps the nine characters after the NUL, so the comparison also covers
  // title bytes past the terminator.
  b.trackCountCode(code).title(std::string("TITLE\0after NUL", 15));
  b.track(0, {note(60, 48, 40), measureEnd()});
  Track odd;
  odd.channel = 0x13;
  odd.events = {note(36, 24, 10), measureEnd()};
  odd.sizeOverride = 100;  // copied as it stands
  odd.comment = "odd size";
  b.track(odd);
  b.track(9, {control(7, 100), rest(96), measureEnd()});
  return b;
}

// The same song built as the expansion should leave it: code 36, the 18
// tracks, 18 blank tracks numbered one more than their place, no trailer.
Bytes expandedForm(int code) {
  SongBuilder b = songWith(code);
  b.trackCountCode(36);
  // songWith fills places 1 to 3, so 4 to 18 need blank tracks before the added ones can start at
  // place 19.
  for (int place = 4; place <= 18; ++place) b.blankTrack();
  for (int place = 19; place <= 36; ++place) {
    Track added;
    added.channel = 0xFF;
    added.trackNumber = place + 1;
    b.track(added);
  }
  return b.bytes();
}

TEST(ExpandTo36Tracks, AddsEighteenBlankTracksAndDropsTheTrailer) {
  struct Case {
    int code;
    std::string trailer;
    bool viaTmp;
  } cases[] = {
      {18, "", false},
      {18, "RCFW", false},
      {0, std::string("RCFW") + "ZELT2 Voice Reserve installed   ",
       true},  // any code but 36 means 18 tracks
      {37, std::string(1024, 'x'), false},
      {255, "RCF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + ", trailer of " +
                 std::to_string(c.trailer.size()) + (c.viaTmp ? ", TMP set" : ", TMP unset"));
    const Bytes old = songWith(c.code).trailer(c.trailer).bytes();
    ScratchDir dir;
    const std::string song = dir / "SONG.RCP";
    writeFile(song, old);
    const std::string tmpValue = dir / "";
    // With viaTmp the temporary location is the scratch directory itself, so the listing below
    // would also show a file left there.
    const std::string temp = c.viaTmp ? tmpValue : "";

    Status s = expandTo36Tracks(headerOf(old), song, temp);
    ASSERT_TRUE(s.isOk()) << s.message();

    const Bytes got = readFile(song);
    EXPECT_EQ(hexDiff(expandedForm(c.code), got), "");
    // The trailer goes and 18 blank tracks of 48 bytes come, 864 in all, so the song with the
    // 1024-byte trailer ends 160 bytes shorter. The assertion also guards the indexing that
    // follows.
    ASSERT_EQ(got.size(), old.size() - c.trailer.size() + 18 * BlankTrackSize);
    EXPECT_EQ(got[TrackCountOffset], 36);
    const std::size_t track19 = got.size() - 18 * BlankTrackSize;
    // Byte 2 of a track is its number: place 19 holds 20 (0x14) and place 36 holds 37 (0x25).
    EXPECT_EQ(got[track19 + 2], 0x14);
    EXPECT_EQ(got[got.size() - BlankTrackSize + 2], 0x25);
    EXPECT_EQ(joined(dir.list()), "SONG.RCP");

    // The result is read back with the ordinary readers. One stream serves both calls, so atEnd
    // shows that nothing follows track 36.
    ReadStream in(std::make_unique<MemorySource>(got));
    RcpHeader h = readRcpHeader(in);
    EXPECT_EQ(h.trackCount, 36);
    Result<TrailerCheck> check = checkTrailer(in, h.trackCount);
    ASSERT_TRUE(check.isOk());
    EXPECT_FALSE(check->winVariant);  // no longer "/WIN"
    EXPECT_TRUE(check->tracksComplete);
    EXPECT_TRUE(in.atEnd());
  }
}

TEST(ExpandTo36Tracks, LeavesA36TrackSongAlone) {
  // The trailer must survive here, since dropping it is part of the expansion that code 36 skips.
  const Bytes old = SongBuilder().trackCountCode(36).trailer("RCFW").bytes();
  ScratchDir dir;
  const std::string song = dir / "SONG.R36";
  writeFile(song, old);
  ::chmod(song.c_str(), 0444);  // not even touched
  EXPECT_TRUE(expandTo36Tracks(headerOf(old), song, "").isOk());
  EXPECT_EQ(hexDiff(old, readFile(song)), "");
  EXPECT_EQ(joined(dir.list()), "SONG.R36");
}

TEST(ExpandTo36Tracks, RefusesASongThatEndsInsideItsTracks) {
  const Bytes whole = songWith(18).bytes();  // 18 tracks, no trailer
  struct Case {
    // Cutting 48 bytes removes exactly one blank track, so the file ends cleanly after track 17.
    // The error still names track 18, because the expected number of tracks comes from the header
    // and not from the data present.
    std::size_t cut;
    int track;
  } cases[] = {
      {whole.size() - 1, 18},   // inside the end event of track 18
      {whole.size() - 48, 18},  // track 18 missing entirely
      {FirstTrackPosition + 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cut at " + std::to_string(c.cut));
    const Bytes old = truncated(whole, c.cut);
    ScratchDir dir;
    const std::string song = dir / "SONG.RCP";
    writeFile(song, old);
    Status s = expandTo36Tracks(headerOf(old), song, "");
    EXPECT_EQ(s.kind(), StatusKind::Truncated);
    EXPECT_EQ(s.message(),
              "track expansion: " + song + " ends inside track " + std::to_string(c.track));
    EXPECT_EQ(hexDiff(old, readFile(song)), "");
    EXPECT_EQ(joined(dir.list()), "SONG.RCP");
  }
}

TEST(ExpandTo36Tracks, AFailingWriteLeavesTheSongAsItWas) {
  const Bytes old = songWith(18).trailer("RCFW").bytes();
  ScratchDir dir;
  const std::string song = dir / "SONG.RCP";
  writeFile(song, old);
  FaultyFileSystem fs;
  // The disk fills up after 2000 bytes, so the failure comes during the writing of the new file.
  fs.diskFullAfter(2000);
  Status s = expandTo36Tracks(headerOf(old), song, "", fs);
  EXPECT_EQ(s.kind(), StatusKind::IoError);
  // rfind from position 0 with a result of 0 is a prefix test; the system's error text is looked
  // for separately.
  EXPECT_EQ(s.message().rfind("track expansion: cannot write " + song + ".tmp", 0), 0u)
      << s.message();
  EXPECT_NE(s.message().find(std::strerror(ENOSPC)), std::string::npos) << s.message();
  EXPECT_EQ(hexDiff(old, readFile(song)), "");
  // The message names SONG.RCP.tmp, yet the listing holds just the song, so the partial file has
  // been removed.
  EXPECT_EQ(joined(dir.list()), "SONG.RCP");
}

}  // namespace
