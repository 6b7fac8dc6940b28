// zelt2-scan on trees built to make it work too hard or report twice:
// folders linked to each other many times over, songs reached by several
// links, hard links and paths.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "scan/collection.h"
#include "scan_support.h"

namespace {

using fx::Bytes;
using fx::SongBuilder;
using nlohmann::json;

Bytes smallSong() {
  return SongBuilder().track(0, {fx::note(60, 48, 40), fx::measureEnd()}).bytes();
}

std::vector<std::string> pathsOf(const std::string& jsonl) {
  std::vector<std::string> paths;
  for (const json& song : fx::jsonLines(jsonl)) paths.push_back(song.at("path"));
  return paths;
}

// Folders L0 to L<depth>, each holding two links to the next, the last one
// a song: 2^depth paths lead to it.
void linkLadder(const fx::ScratchDir& dir, int depth) {
  for (int k = 0; k <= depth; ++k)
    std::filesystem::create_directories(dir.path("tree/L" + std::to_string(k)));
  for (int k = 0; k < depth; ++k) {
    const std::string next = "../L" + std::to_string(k + 1);
    const std::string here = dir.path("tree/L" + std::to_string(k));
    std::filesystem::create_directory_symlink(next, here + "/a");
    std::filesystem::create_directory_symlink(next, here + "/b");
  }
  fx::writeFile(dir.path("tree/L" + std::to_string(depth) + "/song.rcp"), smallSong());
}

TEST(HostileTree, FollowSearchesEachFolderOnce) {
  for (int depth : {6, 30}) {
    SCOPED_TRACE(depth);
    fx::ScratchDir dir;
    linkLadder(dir, depth);
    fx::RunResult r = fx::runScan(dir.path(), {"--format", "jsonl", "--follow", "tree/L0"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string first = "tree/L0";
    for (int k = 0; k < depth; ++k) first += "/a";
    EXPECT_EQ(pathsOf(r.out), std::vector<std::string>{first + "/song.rcp"});
  }
}

TEST(HostileTree, SongReachedTwiceIsGivenOnceUnderTheFirstPath) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("tree/x"));
  fx::writeFile(dir.path("tree/x/song.rcp"), smallSong());
  fx::writeFile(dir.path("tree/other.rcp"), smallSong());
  // A hard link, a link to the file, and a link to its folder, all sorted
  // after the real one or before it.
  ASSERT_EQ(::link(dir.path("tree/x/song.rcp").c_str(), dir.path("tree/z-hard.rcp").c_str()), 0);
  std::filesystem::create_symlink("x/song.rcp", dir.path("tree/y-link.rcp"));
  std::filesystem::create_directory_symlink("x", dir.path("tree/w"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {{"tree"}, {"tree/other.rcp", "tree/x/song.rcp"}},
      // With --follow the link to the folder comes first in byte order.
      {{"--follow", "tree"}, {"tree/other.rcp", "tree/w/song.rcp"}},
      // A path named twice, or inside a folder also named.
      {{"tree/x/song.rcp", "tree", "tree/x", "tree/z-hard.rcp"},
       {"tree/x/song.rcp", "tree/other.rcp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--format", "jsonl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fx::RunResult r = fx::runScan(dir.path(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pathsOf(r.out), c.paths);
  }
}

TEST(HostileTree, LinkBackToAnEnclosingFolderIsStillALoop) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("tree/sub"));
  fx::writeFile(dir.path("tree/sub/song.rcp"), smallSong());
  std::filesystem::create_directory_symlink("..", dir.path("tree/sub/up"));
  fx::RunResult r = fx::runScan(dir.path(), {"--format", "jsonl", "--follow", "tree"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "zelt2-scan: tree/sub/up: symbolic link loop\n");
  EXPECT_EQ(pathsOf(r.out), (std::vector<std::string>{"tree/sub/song.rcp", "tree/sub/up"}));
}

// A file that begins like a song and goes on past any song's size (a
// sparse file here): refused by both programs, with the one limit.
TEST(HostileTree, FileTooLargeForASongIsRefusedAsZelt2RefusesIt) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("tree"));
  const Bytes song = smallSong();
  for (const char* name : {"tree/at-limit.rcp", "tree/huge.bin"})
    fx::writeFile(dir.path(name), song);
  constexpr std::uintmax_t Limit = std::uintmax_t{64} * 1024 * 1024;
  std::filesystem::resize_file(dir.path("tree/at-limit.rcp"), Limit);
  std::filesystem::resize_file(dir.path("tree/huge.bin"), Limit + 1);
  fx::RunResult r = fx::runScan(dir.path(), {"--format", "jsonl", "-j1", "tree"});
  EXPECT_EQ(r.exitCode, 2);
  // Reported although its name does not say it is a song: it begins as one.
  EXPECT_EQ(r.err,
            "zelt2-scan: tree/huge.bin: too large for an RCPfile: 67108865 bytes (at most "
            "67108864)\n");
  const std::vector<json> songs = fx::jsonLines(r.out);
  ASSERT_EQ(songs.size(), 2U);
  EXPECT_EQ(songs[0].at("status"), "ok");
  EXPECT_EQ(songs[1].at("status"), "too large for an RCPfile: 67108865 bytes (at most 67108864)");

  fx::RunResult classic = fx::runZelt2(dir.path(), {"tree/huge.bin"});
  EXPECT_EQ(classic.exitCode, 2);
  EXPECT_NE(classic.out.find("tree/huge.bin is too large for an RCPfile: 67108865 bytes (at most "
                             "67108864).\n"),
            std::string::npos)
      << classic.out;
}

}  // namespace
