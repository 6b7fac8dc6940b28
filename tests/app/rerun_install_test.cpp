// End to end: a run after a run. Musicians run the tool again after every
// edit of a song; with the install track searched ("-S"), the second run
// replaces the reserve the first one installed, and the song comes out as
// after one run, with one more install marker at its end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/run_e2e.h"
#include "io/byte_stream.h"
#include "reserve/install_track_search.h"
#include "reserve/reserve_install.h"
#include "support/real_songs.h"

using namespace zelt2;

using namespace fx;
using namespace e2e;

namespace {

std::filesystem::path sourceDir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// Channel 1 plays two whole slots, so its track ends right at a slot
// boundary; track 2 is the user's own, with the reserve track's comment
// over notes of channel 2; the first blank track is track 3.
Bytes rerunSong() {
  Track mine;
  mine.channel = 1;
  mine.comment = "Voice Reserve Ex. by ZELT2";
  mine.events = {note(64, 96, 90), rest(96), measureEnd()};
  return SongBuilder()
      .track(0,
             {note(60, 0, 192), note(67, 192, 192), measureEnd(), note(62, 192, 96), measureEnd()})
      .track(mine)
      .bytes();
}

bool holdsReserve(const Bytes& song, int track) {
  ReadStream in(std::make_unique<MemorySource>(song));
  return holdsInstalledReserve(in, track);
}

struct TwoRuns {
  RunResult first, second;
  Bytes afterFirst, afterSecond;
};

TwoRuns runTwice(const Bytes& song, const std::vector<std::string>& firstArgs,
                 const std::vector<std::string>& secondArgs) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), song);
  TwoRuns r;
  r.first = runBinary(dir.path(), firstArgs);
  r.afterFirst = readFile(dir.path("SONG.RCP"));
  r.second = runBinary(dir.path(), secondArgs);
  r.afterSecond = readFile(dir.path("SONG.RCP"));
  return r;
}

// The second run gives the song of the first, one install marker longer,
// and prints the same lines.
void expectSameAsOneRun(const TwoRuns& r, bool installed) {
  EXPECT_EQ(r.first.exitCode, r.second.exitCode);
  EXPECT_EQ(r.second.out, r.first.out);
  const std::string marker = installed ? InstallMarker : "";
  Bytes want = r.afterFirst;
  want.insert(want.end(), marker.begin(), marker.end());
  EXPECT_EQ(hexDiff(want, r.afterSecond), "");
}

TEST(RerunInstall, SecondSearchReplacesTheFirstReserve) {
  const std::vector<std::vector<std::string>> optionSets = {
      {"-S"}, {"-S", "-P1"}, {"-S", "-I300"}, {"-S", "-P1", "-36"}, {"-S", "-I48", "-V8"}};
  for (const auto& options : optionSets) {
    std::vector<std::string> args{"SONG,SONG,SONG.TXT"};
    args.insert(args.end(), options.begin(), options.end());
    SCOPED_TRACE(args.back());
    TwoRuns r = runTwice(rerunSong(), args, args);
    ASSERT_EQ(r.first.exitCode, 0) << r.first.out;
    // The user's track with the comment is kept; the reserve is in track 3.
    EXPECT_FALSE(holdsReserve(r.afterFirst, 2));
    EXPECT_TRUE(holdsReserve(r.afterFirst, 3));
    EXPECT_FALSE(holdsReserve(r.afterFirst, 4));
    EXPECT_FALSE(holdsReserve(r.afterSecond, 4));
    expectSameAsOneRun(r, true);
  }
}

TEST(RerunInstall, GivenTrackNumberStandsAsItIs) {
  // Naming the reserve's own track replaces it as the search would.
  TwoRuns same = runTwice(rerunSong(), {"SONG", "-S"}, {"SONG", "-S3"});
  expectSameAsOneRun(same, true);

  // Another number puts a second reserve there; the first stays.
  TwoRuns other = runTwice(rerunSong(), {"SONG", "-S"}, {"SONG", "-S5"});
  ASSERT_EQ(other.second.exitCode, 0) << other.second.out;
  EXPECT_TRUE(holdsReserve(other.afterSecond, 3));
  EXPECT_TRUE(holdsReserve(other.afterSecond, 5));
  EXPECT_NE(other.afterSecond.size(), other.afterFirst.size() + 32);
}

TEST(RerunInstall, DemoSong) {
  Bytes demo = readFile((sourceDir() / "examples" / "demo.rcp").string());
  ASSERT_GT(demo.size(), 1414u) << "examples/demo.rcp is missing";
  for (const char* pattern : {"-P0", "-P1"}) {
    TwoRuns r = runTwice(demo, {"SONG", "-S", pattern}, {"SONG", "-S", pattern});
    ASSERT_EQ(r.first.exitCode, 0) << r.first.out;
    ASSERT_NE(r.first.out.find("Ex.Install "), std::string::npos) << pattern;
    expectSameAsOneRun(r, true);
  }
}

TEST(RerunInstall, RealSongs) {
  const std::vector<std::filesystem::path> songs = realSongs();
  if (songs.empty()) GTEST_SKIP() << noRealSongs();
  for (const auto& path : songs) {
    for (const char* pattern : {"-P0", "-P1"}) {
      SCOPED_TRACE(path.filename().string() + " " + pattern);
      TwoRuns r = runTwice(readFile(path.string()), {"SONG.RCP", "-S", pattern},
                           {"SONG.RCP", "-S", pattern});
      // Songs without a blank track, or no RCP songs at all, stay as they were.
      expectSameAsOneRun(r, r.first.out.find("Ex.Install ") != std::string::npos);
    }
  }
}

}  // namespace
