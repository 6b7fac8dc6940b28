// Songs cut at every length (or, for the long demo song, at a stride and at
// every boundary that matters), run through the whole tool in-process with
// option sets that reach every phase. No cut may crash the run or leave a
// temporary file; a cut inside the header is no RCP file (exit code 2); a
// cut inside the tracks is refused by the first phase that rewrites the
// song (exit code 6) and the song stays byte-identical; a cut in the trailer
// loses nothing of the tracks and the run goes through.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "hardening_support.h"

using namespace zelt2;

namespace {

using namespace hardening;
using fx::Bytes;

struct OptionSet {
  const char* name;
  std::vector<std::string> options;  // after the three file names
  bool frontEnd = false;
  bool rewrites = true;  // some phase rewrites the song
};

const std::vector<OptionSet>& optionSets() {
  static const std::vector<OptionSet> sets = {
      {"install+converters", {"-S", "-P1", "-C", "-88", "-X", "-DEBUG"}},
      {"expansion+install", {"-36", "-S", "-P0", "-I96", "-C"}},
      {"no counting, -88 -X", {"-N", "-88", "-X", "-O"}},
      {"front end", {}, true},
      {"counting only", {"-I7", "-V8", "-DEBUG"}, false, false},
  };
  return sets;
}

// Runs every option set on the song cut at each length; reports at most a
// few failures per song, each naming the cut and the option set.
void sweep(const std::string& label, const Bytes& whole, int trackCount,
           const std::vector<std::size_t>& lengths) {
  const std::vector<std::size_t> ends = trackEnds(whole, trackCount);
  ASSERT_EQ(ends.size(), static_cast<std::size_t>(trackCount))
      << label << ": the uncut song must be whole";
  const std::size_t tracksEnd = ends.back();

  ScratchDir dir;
  const std::string tmp = dir.path() + "/";
  WorkingDirectory here(dir.path());
  const std::string rcp = "S.RCP";
  int failures = 0;
  auto fail = [&](const std::string& what) {
    if (++failures <= 8) ADD_FAILURE() << label << ": " << what;
  };

  for (std::size_t n : lengths) {
    const Bytes cut = fx::truncated(whole, n);
    for (const OptionSet& set : optionSets()) {
      dir.clear();
      fx::writeFile(rcp, cut);
      std::vector<std::string> args;
      if (set.frontEnd) {
        args = {".", rcp};
      } else {
        args = {rcp, ",", "S.PRT", ",", "S.TXT"};
        args.insert(args.end(), set.options.begin(), set.options.end());
      }
      const RunResult r = runTool(args, tmp);
      const Bytes after = fx::readFile(rcp);
      const std::string where = "cut at " + std::to_string(n) + " of " +
                                std::to_string(whole.size()) + ", " + set.name + ": exit " +
                                std::to_string(r.code) + "\n" + r.console;

      if (n < RcpHeaderSize) {
        if (r.code != ExitNotRcp) fail(where + "\nwant exit 2 for a cut inside the header");
        if (after != cut) fail(where + "\na cut header was changed");
      } else if (n < tracksEnd) {
        const int want = set.rewrites ? ExitRewriteFailed : ExitOk;
        if (r.code != want)
          fail(where + "\nwant exit " + std::to_string(want) + " for a cut inside the tracks");
        if (after != cut) fail(where + "\nthe cut song was changed:\n" + fx::hexDiff(cut, after));
        if (r.code == ExitRewriteFailed && r.console.find(rcp) == std::string::npos) {
          fail(where + "\nthe failure message does not name the song");
        }
      } else {
        if (r.code != ExitOk) fail(where + "\nwant exit 0 for a cut in the trailer");
        // The tracks of the old song are all still there (expansion and
        // converters change bytes inside them, so compare the size only).
        if (after.size() < tracksEnd) fail(where + "\nthe rewritten song lost bytes");
      }
      const std::vector<std::string> stray = strayFiles(dir, {"S.RCP", "S.PRT", "S.TXT"});
      if (!stray.empty()) fail(where + "\nfiles left behind: " + joined(stray));
    }
  }
  EXPECT_LE(failures, 8) << label << ": " << failures << " failures in all";
}

std::vector<std::size_t> everyLength(const Bytes& song) {
  std::vector<std::size_t> lengths(song.size() + 1);
  for (std::size_t i = 0; i < lengths.size(); ++i) lengths[i] = i;
  return lengths;
}

// A stride over the whole song plus the lengths around every boundary: the
// magic, the header, every track header and track end, the trailer's end.
std::vector<std::size_t> strideAndBoundaries(const Bytes& song, int trackCount,
                                             std::size_t stride) {
  std::set<std::size_t> lengths;
  for (std::size_t n = 0; n <= song.size(); n += stride) lengths.insert(n);
  std::vector<std::size_t> marks = {0, 1, 11, 12, 13, RcpHeaderSize, song.size()};
  std::size_t start = RcpHeaderSize;
  for (std::size_t end : trackEnds(song, trackCount)) {
    marks.insert(marks.end(), {start + 44, end});
    start = end;
  }
  for (std::size_t m : marks) {
    for (std::size_t d = 0; d <= 4; ++d) {
      if (m >= d) lengths.insert(m - d);
      if (m + d <= song.size()) lengths.insert(m + d);
    }
  }
  return {lengths.begin(), lengths.end()};
}

TEST(TruncationSweep, EveryLengthOfSmallSongs) {
  const Bytes song18 = everyPhaseSong();
  sweep("18 tracks", song18, 18, everyLength(song18));
}

TEST(TruncationSweep, ThirtySixTracksAtEveryBoundary) {
  const Bytes song36 = everyPhaseSong(36, 6);
  sweep("36 tracks", song36, 36, strideAndBoundaries(song36, 36, 7));
}

TEST(TruncationSweep, DemoSongAtStrideAndBoundaries) {
  const std::filesystem::path demo =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples" /
      "demo.rcp";
  if (!std::filesystem::exists(demo)) GTEST_SKIP() << demo << " is not there";
  const Bytes song = fx::readFile(demo.string());
  ASSERT_GE(song.size(), RcpHeaderSize);
  const int trackCount = song[0x1E6] == 36 ? 36 : 18;
  sweep("demo song", song, trackCount,
        strideAndBoundaries(song, trackCount, std::max<std::size_t>(1, song.size() / 300)));
}

}  // namespace
