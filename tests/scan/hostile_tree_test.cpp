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

}  // namespace
