// The rewriting phases of a run as one pass over the song (the run's way)
// against the plain chain (one temporary file per phase, the reference):
// under every combination of the phases that rewrite (-36, the install, -C,
// -88, -X) and the front-end call, on random songs (some cut short inside a
// track, some with tracks longer than the one pass holds), the benchmark
// songs and the real songs where they are on this machine, both give the
// same exit code, console, song, part file and text file, and leave no
// temporary file. A run whose pass fails on what the song holds leaves the
// song as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "hardening_support.h"
#include "rcp/rewrite.h"
#include "support/random.h"
#include "support/real_songs.h"
#include "support/song_builder.h"

using namespace zelt2;

namespace {

using namespace hardening;
using fx::Bytes;
using fx::Event;

struct Outcome {
  int code = -1;
  std::string console;
  Bytes song, partFile, textFile;
  std::vector<std::string> left;  // what stays in the folder besides the run's files
};

Outcome runOnce(const Bytes& song, const std::vector<std::string>& args, ChainMode mode,
                bool withTmp) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "tmp");
  fx::writeFile(dir / "S.RCP", song);
  Outcome o;
  {
    WorkingDirectory here(dir.path());
    Arguments all{"zelt2"};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream console;
    const std::optional<std::string> tmp =
        withTmp ? std::optional<std::string>(dir / "tmp/") : std::nullopt;
    RunEnvironment env{tmp, realFileSystem(), console, mode};
    o.code = runPhases(all, env);
    o.console = console.str();
  }
  o.song = fx::readFile(dir / "S.RCP");
  if (std::filesystem::exists(dir / "S.PRT")) o.partFile = fx::readFile(dir / "S.PRT");
  if (std::filesystem::exists(dir / "S.TXT")) o.textFile = fx::readFile(dir / "S.TXT");
  o.left = strayFiles(dir, {"S.RCP", "S.PRT", "S.TXT", "tmp"});
  for (const std::string& name : dir.list("tmp")) o.left.push_back("tmp/" + name);
  return o;
}

// Every combination of the rewriting phases, the install into track
// `installTrack` with pattern 0 or 1, and the front-end call.
std::vector<std::vector<std::string>> everyCombination(int installTrack) {
  std::vector<std::vector<std::string>> sets;
  for (int mask = 0; mask < 32; ++mask) {
    std::vector<std::string> args{"S.RCP,S.PRT,S.TXT"};
    if (mask & 1) args.push_back("-36");
    if (mask & 2) {
      args.push_back("-S" + std::to_string(installTrack));
      args.push_back(mask & 4 ? "-P1" : "-P0");
    }
    if (mask & 4) args.push_back("-C");
    if (mask & 8) args.push_back("-88");
    if (mask & 16) args.push_back("-X");
    if (mask == 4) args.push_back("-DEBUG");  // the relink's lines
    sets.push_back(args);
  }
  sets.push_back({".", "S.RCP"});
  return sets;
}

// How many compared runs rewrote the song.
int rewrittenRuns = 0;

// Compares the two chains on song under every combination; returns the
// first difference, or "".
std::string compareChains(const Bytes& song, int installTrack, bool withTmp = true) {
  for (const auto& args : everyCombination(installTrack)) {
    const Outcome one = runOnce(song, args, ChainMode::OnePass, withTmp);
    const Outcome plain = runOnce(song, args, ChainMode::Plain, withTmp);
    const std::string label = joined(args) + ": ";
    if (one.code != plain.code) {
      return label + "exit " + std::to_string(one.code) + " against " + std::to_string(plain.code) +
             "\n" + one.console;
    }
    if (one.console != plain.console) {
      return label + "console\n" + one.console + "\nagainst\n" + plain.console;
    }
    if (one.song != plain.song) return label + "song\n" + fx::hexDiff(plain.song, one.song);
    if (one.partFile != plain.partFile) return label + "part file";
    if (one.textFile != plain.textFile) return label + "text file";
    if (!one.left.empty()) return label + "left behind: " + joined(one.left);
    if (one.code != ExitOk && one.song != song) return label + "a failing run changed the song";
    if (one.code == ExitOk && one.song != song) ++rewrittenRuns;
  }
  return "";
}

// A random song of the events the phases look at: notes, measure ends,
// same-measure references, NRPN/RPN selects and data entries, bank
// selects, programs; random channels (none, the second port), sometimes
// blank tracks, a trailer, and a 36-track code. (No repeats: they would
// send the count to its measure limit and the reserve past what a part file
// holds, and no phase would rewrite.)
Bytes randomSong(fx::Random& rng) {
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  fx::SongBuilder b;
  const bool wide = below(4) == 0;
  b.trackCountCode(wide ? 36 : 18);
  const int tracks = wide ? 36 : 18;
  for (int t = 0; t < tracks; ++t) {
    if (below(5) == 0) {
      b.blankTrack();
      continue;
    }
    const int channels[] = {0, 1, 2, 9, 10, 15, 0x13, 0x19, 0xFF};
    std::vector<Event> events;
    const int n = below(80);
    for (int i = 0; i < n; ++i) {
      switch (below(12)) {
        case 0:
        case 1:
          events.push_back(fx::measureEnd());
          break;
        case 2:
          events.push_back(fx::sameMeasure(below(6)));
          break;
        case 3:
          events.push_back(fx::control(98, below(3) ? 0x20 : below(128)));
          break;
        case 4:
          events.push_back(fx::control(6, below(128), below(50)));
          break;
        case 5:
          events.push_back(fx::control(100, below(128)));
          break;
        case 6:
          events.push_back(fx::control(below(2) ? 0 : 32, below(20)));
          break;
        case 7:
          events.push_back(fx::program(below(128)));
          break;
        case 8:
          events.push_back(fx::bankProgram(below(128), below(20)));
          break;
        default:
          events.push_back(fx::note(40 + below(40), 1 + below(48), 1 + below(96)));
          break;
      }
    }
    b.track(channels[below(9)], events);
  }
  if (below(2)) b.trailer(below(2) ? "RCFW" : "RCFWZELT2 88program converted   ");
  return b.bytes();
}

TEST(OnePassChain, GivesThePlainChainOnRandomSongs) {
  // The same songs on every run.
  fx::Random rng(20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  rewrittenRuns = 0;
  for (int round = 0; round < 30; ++round) {
    Bytes song = randomSong(rng);
    // Some cut short inside a track: every phase then refuses the song.
    if (round % 5 == 4) song.resize(1414 + rng() % (song.size() - 1414));
    const int installTrack = 1 + static_cast<int>(rng() % 18);
    ASSERT_EQ(compareChains(song, installTrack, round % 3 != 0), "") << "round " << round;
  }
  // The songs give the phases work: most runs of whole songs rewrite them.
  EXPECT_GT(rewrittenRuns, 24 * 31 * 3 / 4);
}

// One track longer than the one pass holds for a track (its size field
// cannot describe it, and the walks do not look at it): the pass gives way
// to the plain chain, whose song and console the run then has.
TEST(OnePassChain, ATrackLongerThanThePassHoldsGivesThePlainChain) {
  std::vector<Event> events;
  for (std::size_t i = 0; i < TrackBufferSize / 4 + 100; ++i) {
    events.push_back(i % 50 == 0 ? fx::measureEnd() : fx::control(32, 3));
  }
  const Bytes song = fx::SongBuilder().track(0, events).trailer("RCFW").bytes();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"S.RCP", "-N", "-X"}, {"S.RCP", "-N", "-X", "-88"}, {"S.RCP", "-N", "-36", "-X"}}) {
    const Outcome one = runOnce(song, args, ChainMode::OnePass, true);
    const Outcome plain = runOnce(song, args, ChainMode::Plain, true);
    EXPECT_EQ(one.code, ExitOk) << joined(args) << "\n" << one.console;
    EXPECT_EQ(one.console, plain.console) << joined(args);
    EXPECT_EQ(one.song, plain.song) << joined(args);
    EXPECT_NE(one.song, song) << joined(args);
    EXPECT_EQ(joined(one.left), "") << joined(args);
  }
}

// A cutoff conversion that makes a track too long for its size field fails
// the run in both chains alike, with the song left as it was.
TEST(OnePassChain, ACutoffTrackTooLongFailsAsThePlainChainDoes) {
  std::vector<Event> events{fx::control(98, 0x20)};
  for (int i = 0; i < 2200; ++i) events.push_back(fx::control(6, i % 128));
  const Bytes song = fx::SongBuilder().track(0, events).bytes();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"S.RCP", "-N", "-C"}, {"S.RCP", "-N", "-88", "-C", "-X"}, {".", "S.RCP"}}) {
    const Outcome one = runOnce(song, args, ChainMode::OnePass, true);
    const Outcome plain = runOnce(song, args, ChainMode::Plain, true);
    EXPECT_NE(one.code, ExitOk) << joined(args);
    EXPECT_EQ(one.code, plain.code) << joined(args);
    EXPECT_EQ(one.console, plain.console) << joined(args);
    EXPECT_EQ(one.song, song) << joined(args);
    EXPECT_EQ(joined(one.left), "") << joined(args);
  }
}

TEST(OnePassChain, GivesThePlainChainOnTheRealSongs) {
  const std::vector<std::filesystem::path> files = fx::realSongs();
  if (files.empty()) GTEST_SKIP() << fx::noRealSongs();
  for (const auto& file : files) {
    EXPECT_EQ(compareChains(fx::readFile(file.string()), 5), "") << file;
  }
}

// The benchmark songs (their quick sizes), built here. The songs that only
// make the count slow (their rewrites are those of `large`) are left out:
// 66 runs of each would take a minute.
TEST(OnePassChain, GivesThePlainChainOnTheBenchmarkSongs) {
  const std::vector<std::string> slow = {"lookahead", "shortrepeat", "deepnest"};
  for (const bench::BenchSong& song : bench::benchSongs(true)) {
    if (std::find(slow.begin(), slow.end(), song.name) != slow.end()) continue;
    EXPECT_EQ(compareChains(song.bytes, 5), "") << song.name;
  }
}

}  // namespace
