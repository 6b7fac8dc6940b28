// zelt2-scan's numbers are the ones zelt2 writes into its text voice map,
// for the same settings: on the demo song, the benchmark songs and random
// songs of every kind of event, under several option sets.

#include <gtest/gtest.h>

#include <filesystem>

#include "bench_songs.h"
#include "scan_support.h"

namespace {

// scan and zelt2 hold the same settings in each program's own spelling, so the two lists must be
// changed together. capacity is what the scan should report for them.
struct OptionSet {
  std::vector<std::string> scan;
  std::vector<std::string> zelt2;
  int capacity;
};

const std::vector<OptionSet> optionSets = {
    {{}, {}, 24},
    {{"--capacity", "28", "--interval", "96", "--unknown-voices", "0"}, {"-V28", "-I96", "-0"}, 28},
    // sc88 counts two ports as 32 parts; zelt2 counts one port, so its first
    // track of a channel is the first of either port: --parts 16 is its
    // setting (32 parts: twoPortSets).
    {{"--module", "sc88", "--parts", "16", "--rhythm", "9,10", "--mute", "3", "--priority", "10,1",
      "--first-track-only"},
     {"-V64", "-D90", "-M3", "-#0123456789ABCDEF", "-O"},
     64},
    {{"--no-auto-setup", "--unknown-voices", "1", "--interval", "48", "--capacity", "20"},
     {"-A", "-1", "-I48", "-V20"},
     20},
    {{"--rhythm", "none", "--reserve-pattern", "1", "--interval", "480"},
     {"-D", "-P1", "-I480"},
     24},
};

// 32 parts, the columns of the two ports added up (with the counts of the
// random songs, no cell wraps past 127).
const std::vector<OptionSet> twoPortSets = {
    {{"--module", "sc88pro", "--rhythm", "9,10", "--mute", "3"}, {"-V64", "-D90", "-M3"}, 64},
};

// Compares every song of dir, scanned in one run with the options, with
// zelt2's text file of the same song.
void expectSameNumbers(const fx::ScratchDir& dir, const std::vector<std::string>& names,
                       const OptionSet& set) {
  std::vector<std::string> args = {"--format", "jsonl", "--map", "-q"};
  args.insert(args.end(), set.scan.begin(), set.scan.end());
  args.insert(args.end(), names.begin(), names.end());
  fx::RunResult scan = fx::runScan(dir.path(), args);
  ASSERT_FALSE(scan.timedOut);
  std::vector<nlohmann::json> songs = fx::jsonLines(scan.out);
  ASSERT_EQ(songs.size(), names.size()) << scan.err;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name);
    // zelt2 gets its own copy: a memo can ask it to rewrite the song.
    std::filesystem::copy_file(dir.path(name), dir.path("classic.rcp"),
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> zargs = {"classic.rcp,,classic.txt"};
    zargs.insert(zargs.end(), set.zelt2.begin(), set.zelt2.end());
    fx::RunResult classic = fx::runZelt2(dir.path(), zargs);
    ASSERT_FALSE(classic.timedOut);
    std::vector<fx::TextRow> rows = fx::readTextMap(dir.path("classic.txt"));
    const nlohmann::json& song = songs[i];
    ASSERT_EQ(song.at("status"), "ok");
    ASSERT_EQ(rows.size(), song.at("map").size());
    EXPECT_EQ(song.at("lastMeasure").get<std::size_t>() + 1, rows.size());
    int overSlots = 0;
    for (std::size_t slot = 0; slot < rows.size(); ++slot) {
      // With two ports (--module sc88), zelt2 counts parts 17-32 with
      // channels 1-16: each track adds its own maxima, so the columns add up.
      std::vector<int> cells = song.at("map")[slot].get<std::vector<int>>();
      if (cells.size() == 32) {
        for (int c = 0; c < 16; ++c) cells[c] += cells[c + 16];
        cells.resize(16);
      }
      ASSERT_EQ(cells, rows[slot].cells) << "slot " << slot;
      ASSERT_EQ(song.at("sums")[slot].get<int>(), rows[slot].sum) << "slot " << slot;
      if (rows[slot].over) ++overSlots;
    }
    EXPECT_EQ(song.at("over")[0].at("capacity"), set.capacity);
    EXPECT_EQ(song.at("over")[0].at("slots"), overSlots);
  }
}

void writeSongs(const fx::ScratchDir& dir,
                const std::vector<std::pair<std::string, fx::Bytes>>& songs,
                std::vector<std::string>& names) {
  // Names are appended in write order, so entries the caller put in earlier, such as demo.rcp,
  // stay in front.
  for (const auto& [name, bytes] : songs) {
    fx::writeFile(dir.path(name), bytes);
    names.push_back(name);
  }
}

TEST(ScanSameNumbers, DemoAndBenchmarkSongs) {
  fx::ScratchDir dir;
  std::vector<std::string> names;
  std::filesystem::copy_file(ZELT2_DEMO_SONG, dir.path("demo.rcp"));
  names.push_back("demo.rcp");
  std::vector<std::pair<std::string, fx::Bytes>> songs;
  for (const zelt2::bench::BenchSong& s : zelt2::bench::benchSongs(true))
    songs.push_back({s.name + ".rcp", s.bytes});
  writeSongs(dir, songs, names);
  for (const OptionSet& set : optionSets) {
    SCOPED_TRACE(::testing::PrintToString(set.scan));
    expectSameNumbers(dir, names, set);
  }
}

TEST(ScanSameNumbers, RandomSongs) {
  fx::ScratchDir dir;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, fx::Bytes>> songs;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    songs.push_back({"random" + std::to_string(seed) + ".rcp", fx::randomSong(seed)});
  }
  writeSongs(dir, songs, names);
  for (const OptionSet& set : optionSets) {
    SCOPED_TRACE(::testing::PrintToString(set.scan));
    expectSameNumbers(dir, names, set);
  }
  for (const OptionSet& set : twoPortSets) {
    SCOPED_TRACE(::testing::PrintToString(set.scan));
    expectSameNumbers(dir, names, set);
  }
}

}  // namespace
