// The install run through the song rewrite, on files in a scratch folder.

#include <gtest/gtest.h>

#include <sstream>

#include "rcp/rewrite.h"
#include "reserve/reserve_expect.h"
#include "reserve/reserve_install.h"
#include "support/scratch_dir.h"

using namespace zelt2;

namespace {

using fx::hexDiff;
using fx::ScratchDir;
using rx::Bytes;
using rx::mapOf;

// The size field counts the track header, the body and the end event. The 200-byte body of a
// two-slot pattern 0 reserve gives 44 + 200 + 4 = 248, stored as 0xF8, 0x00.
Bytes reserveTrack(int number, const Bytes& body) {
  std::size_t size = 44 + body.size() + 4;
  Bytes t{static_cast<std::uint8_t>(size & 0xFF),
          static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(number),
          0,
          0,
          0,
          0,
          0};
  const std::string comment = "Voice Reserve Ex. by ZELT2          ";
  t.insert(t.end(), comment.begin(), comment.end());
  rx::add(t, body);
  rx::add(t, {0xFE, 0xFE, 0xFE, 0xFE});
  return t;
}

// Only four tracks are given here; the builder fills the song up to 18, and the tests rely on that
// when they install into track 18. Track 3 is blank and is the one replaced first.
fx::SongBuilder song() {
  fx::SongBuilder b;
  b.track(0, {fx::note(60, 48, 40), fx::measureEnd()})
      .track(9, {fx::note(36, 48, 10), fx::note(38, 48, 10), fx::measureEnd()})
      .blankTrack()
      .track(1, {fx::note(64, 96, 90)});
  b.trailer("RCFW");
  return b;
}

// The song as the install should leave it: the header, the tracks with the
// reserve track at installTrack, the old trailer, then the markers.
Bytes installed(const fx::SongBuilder& b, int installTrack, const Bytes& body, int markers) {
  // Works on the finished bytes, so the tracks that the builder added are carried over as well.
  // pos moves by the old size of each track, also for the replaced one, whose new size differs.
  Bytes before = b.bytes();
  Bytes want = b.header();
  std::size_t pos = want.size();
  for (int t = 1; t <= b.trackCount(); ++t) {
    std::size_t size = before[pos] | before[pos + 1] << 8;  // builder tracks carry their size
    Bytes track(before.begin() + static_cast<std::ptrdiff_t>(pos),
                before.begin() + static_cast<std::ptrdiff_t>(pos + size));
    rx::add(want, t == installTrack ? reserveTrack(t, body) : track);
    pos += size;
  }
  // What is left from pos on is the old trailer, which has to stay ahead of the new markers.
  want.insert(want.end(), before.begin() + static_cast<std::ptrdiff_t>(pos), before.end());
  const std::string marker = "ZELT2 Voice Reserve installed   ";
  for (int i = 0; i < markers; ++i) want.insert(want.end(), marker.begin(), marker.end());
  return want;
}

TEST(ReserveRewrite, InstallsIntoTheSongFile) {
  auto map = mapOf({{1, 0, 4}, {10, 0, 7}, {10, 1, 2}}, 1);
  ReserveSettings settings;
  // Slot 0 shares 24 voices as 4 + 7 and 7 + 6. In slot 1 only channel 10 has notes and takes all
  // 24. The default settings send a message for each slot.
  const Bytes body0 = rx::cat({rx::prologue(), rx::reserveMeasure(rx::shares({{1, 11}, {10, 13}})),
                               rx::reserveMeasure(rx::shares({{10, 24}}))});
  // The resulting song must be the same whether or not a folder for temporary files is given.
  for (bool useTmp : {true, false}) {
    SCOPED_TRACE(useTmp ? "with TMP" : "without TMP");
    ScratchDir dir;
    std::filesystem::create_directory(dir / "tmp");
    const std::string path = dir / "SONG.RCP";
    fx::SongBuilder b = song();
    fx::writeFile(path, b.bytes());
    std::ostringstream console;
    std::string tmp = useTmp ? dir / "tmp/" : std::string();
    Status s = rewriteRcpFile(path, tmp, reserveInstallJob(3, 18, *map, settings, console));
    ASSERT_TRUE(s.isOk()) << s.message();
    EXPECT_EQ(hexDiff(installed(b, 3, body0, 1), fx::readFile(path)), "");
    EXPECT_EQ(console.str(), "Ex.Install .................. ok\n");
    // No work file may be left behind, beside the song or in the tmp folder.
    EXPECT_EQ(joined(dir.list()), "SONG.RCP tmp/");
    EXPECT_EQ(joined(dir.list("tmp")), "");

    // Again, pattern 1 into the last track: the first marker is carried
    // along in the trailer and a second one follows it.
    ReserveSettings p1 = settings;
    // Slot 1 needs 2 voices on channel 10, which already holds 7 from slot 0, so pattern 1 keeps
    // the first message and leaves slot 1 blank.
    p1.pattern = 1;
    s = rewriteRcpFile(path, tmp, reserveInstallJob(18, 18, *map, p1, console));
    ASSERT_TRUE(s.isOk()) << s.message();
    // Built without markers, since the second install must keep the reserve track already in place
    // 3 and the markers are added by hand below.
    Bytes once = installed(b, 3, body0, 0);
    Bytes body1 = rx::cat(
        {rx::prologue(), rx::reserveMeasure(rx::shares({{1, 11}, {10, 13}})), rx::blankMeasure()});
    // Drops the four bytes of the RCFW trailer and the blank track 18 before it, which is 44 + 4 =
    // 48 bytes long.
    Bytes want(once.begin(), once.begin() + static_cast<std::ptrdiff_t>(once.size() - 4 - 48));
    rx::add(want, reserveTrack(18, body1));
    rx::add(want, Bytes{'R', 'C', 'F', 'W'});
    for (int i = 0; i < 2; ++i) {
      const std::string marker = "ZELT2 Voice Reserve installed   ";
      want.insert(want.end(), marker.begin(), marker.end());
    }
    EXPECT_EQ(hexDiff(want, fx::readFile(path)), "");
  }
}

TEST(ReserveRewrite, RefusedInstallLeavesTheSongAsItWas) {
  struct Case {
    const char* name;
    std::size_t cutAt;  // 0: the whole song
    int lastMeasure;
    StatusKind kind;
  };
  // The song header is 1414 bytes, and track 1 holds two events between its 44-byte header and its
  // end event, so track 2 starts at 1470.
  const std::size_t secondTrack = 1414 + 44 + 8 + 4;
  const Case cases[] = {
      {"song ending inside track 2", secondTrack + 50, 0, StatusKind::Truncated},
      {"reserve track too long", 0, 1090, StatusKind::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir / "SONG.RCP";
    Bytes before = song().bytes();
    if (c.cutAt) before = fx::truncated(before, c.cutAt);
    fx::writeFile(path, before);
    auto map = mapOf({}, c.lastMeasure);
    ReserveSettings settings;
    std::ostringstream console;
    Status s = rewriteRcpFile(path, "", reserveInstallJob(3, 18, *map, settings, console));
    EXPECT_EQ(s.kind(), c.kind);
    // The message must name the full path of the song, not just its file name.
    EXPECT_NE(s.message().find(path), std::string::npos) << s.message();
    // The song on disk must still match byte for byte, even though the first case fails partway
    // through the tracks.
    EXPECT_EQ(hexDiff(before, fx::readFile(path)), "");
    EXPECT_EQ(joined(dir.list()), "SONG.RCP");
  }
}

}  // namespace
