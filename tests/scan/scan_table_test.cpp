// The table of zelt2-scan: fitted to the terminal's width (the title cut
// first, then columns left out in their stated order), whole when the
// output is no terminal, the findings per song, and the summary lines per
// capacity.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "scan/scan_output.h"
#include "scan/scan_run.h"
#include "scan_support.h"

namespace {

using fx::Bytes;
using fx::Event;
using fx::SongBuilder;

const std::string LongTitle = "A rather long title that goes on and on for the test";

std::vector<Event> chord(int notes) {
  std::vector<Event> out;
  for (int k = 0; k < notes; ++k) out.push_back(fx::note(40 + k, k + 1 == notes ? 192 : 0, 190));
  return out;
}

std::vector<Event> voiceReserve() {
  return fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x10, 2, 2, 2, 2,   2,
                        2,    2,    2,    2,    2,    2,    2,    0,    0, 0, 0, 0x84},
                       0, 0, 0);
}

struct Table {
  std::vector<std::string> lines;
  std::vector<std::string> heading;  // the column names
};

Table scanTable(const std::vector<std::string>& paths, int columns,
                std::vector<int> capacities = {24}) {
  zelt2::ScanOptions options;
  options.paths = paths;
  options.capacities = std::move(capacities);
  options.jobs = 1;
  std::ostringstream out;
  std::ostringstream err;
  // A terminal when there is a width, but without colour.
  zelt2::ScanConsole console{out,    err, columns > 0, false, true, nullptr, zelt2::DefaultLockWait,
                             columns};
  zelt2::runScan(options, console);
  Table t;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) t.lines.push_back(line);
  if (!t.lines.empty()) {
    std::istringstream words(t.lines[0]);
    for (std::string w; words >> w;) t.heading.push_back(w);
  }
  return t;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class ScanTable : public ::testing::Test {
 protected:
  void SetUp() override {
    fx::writeFile(dir.path("over.rcp"), SongBuilder()
                                            .title(LongTitle)
                                            .track(0, fx::cat({chord(20), voiceReserve()}))
                                            .track(1, chord(9))
                                            .bytes());
    fx::writeFile(dir.path("fits.rcp"), SongBuilder().track(0, chord(3)).bytes());
    paths = {dir.path("over.rcp"), dir.path("fits.rcp")};
  }
  fx::ScratchDir dir;
  std::vector<std::string> paths;
};

TEST_F(ScanTable, WholeWhenNoTerminal) {
  Table t = scanTable(paths, 0);
  ASSERT_EQ(t.lines.size(), 5u);
  EXPECT_EQ(t.heading, (std::vector<std::string>{"SONG", "TITLE", "TRACKS", "SLOTS", "PEAK", "SUM",
                                                 "OVER24", "FIRST", "FINDINGS", "KIND"}));
  // Paths as given, the title whole, the findings' count and first kind.
  EXPECT_EQ(t.lines[1].rfind(paths[0], 0), 0u);
  EXPECT_NE(t.lines[1].find(LongTitle), std::string::npos);
  EXPECT_TRUE(t.lines[1].ends_with(" 1  voice-reserve-in-song")) << t.lines[1];
  EXPECT_TRUE(t.lines[2].ends_with(" 0  -")) << t.lines[2];
  EXPECT_EQ(t.lines[3],
            "2 songs read, 1 over 24, 0 files refused; voices by the built-in voice table");
  // Channel 1 needs the most voices in the one slot over 24.
  EXPECT_EQ(t.lines[4],
            "over 24: 1 song (" + paths[0] + "); most often to blame: channel 1 (1 slot)");
}

// From wide to narrow: the rows fit as long as columns can go; the title is
// cut first (with an ellipsis), then the columns go in their order.
TEST_F(ScanTable, FitsTheWidthByCuttingTheTitleThenLeavingColumnsOut) {
  const std::vector<std::string> dropOrder = {"TRACKS", "SLOTS", "PEAK", "KIND", "FIRST", "TITLE"};
  const Table whole = scanTable(paths, 0);
  const int full = zelt2::displayWidth(whole.lines[1]);
  const int pathWidth = static_cast<int>(paths[0].size());
  std::size_t dropped = 0;
  bool sawCutTitle = false;
  for (int columns = full + 5; columns >= pathWidth; --columns) {
    SCOPED_TRACE("width " + std::to_string(columns));
    Table t = scanTable(paths, columns);
    ASSERT_GE(t.lines.size(), 3u);
    // Never left out.
    for (const char* kept : {"SONG", "SUM", "OVER24", "FINDINGS"})
      EXPECT_TRUE(has(t.heading, kept));
    // The columns left out are the first ones of the order, and only more
    // of them as the width shrinks.
    std::size_t gone = 0;
    while (gone < dropOrder.size() && !has(t.heading, dropOrder[gone])) ++gone;
    for (std::size_t k = gone; k < dropOrder.size(); ++k) EXPECT_TRUE(has(t.heading, dropOrder[k]));
    EXPECT_GE(gone, dropped);
    dropped = gone;
    const bool everyColumnCanGo = gone == dropOrder.size();
    for (std::size_t k = 0; k < 3; ++k) {
      if (!everyColumnCanGo) {
        EXPECT_LE(zelt2::displayWidth(t.lines[k]), columns) << t.lines[k];
      }
    }
    if (columns >= full) {
      EXPECT_EQ(t.lines, whole.lines);
    }
    if (has(t.heading, "TITLE") && t.lines[1].find(LongTitle) == std::string::npos) {
      sawCutTitle = true;
      EXPECT_NE(t.lines[1].find("\xE2\x80\xA6"), std::string::npos) << t.lines[1];
      // No column goes while the title can still be cut.
      if (gone > 0) {
        EXPECT_NE(t.lines[1].find("A rather lo\xE2\x80\xA6"), std::string::npos);
      }
    }
  }
  EXPECT_TRUE(sawCutTitle);
  EXPECT_EQ(dropped, dropOrder.size());
}

TEST_F(ScanTable, SummaryNamesTheSongsOverEachCapacity) {
  std::vector<std::string> many = paths;
  for (int k = 1; k <= 6; ++k) {
    const std::string name = dir.path("big" + std::to_string(k) + ".rcp");
    fx::writeFile(name, SongBuilder().track(9, chord(31)).bytes());
    many.push_back(name);
  }
  Table t = scanTable(many, 0, {24, 30, 64});
  ASSERT_EQ(t.lines.size(), 12u);
  EXPECT_EQ(t.lines[9],
            "8 songs read, 7 over 24, 6 over 30, 0 over 64, 0 files refused; voices by the "
            "built-in voice table");
  // Five names, then how many more; the channels most often to blame.
  EXPECT_EQ(t.lines[10], "over 24: 7 songs (" + many[0] + ", " + many[2] + ", " + many[3] + ", " +
                             many[4] + ", " + many[5] + " and 2 more); most often to blame: " +
                             "channel 10 (6 slots), channel 1 (1 slot)");
  EXPECT_TRUE(t.lines[11].starts_with("over 30: 6 songs (" + many[2] + ", ")) << t.lines[11];
  EXPECT_TRUE(t.lines[11].ends_with(" and 1 more); most often to blame: channel 10 (6 slots)"))
      << t.lines[11];
}

// Only the songs over a capacity, in every format; the summary and the
// exit status still take every song.
TEST_F(ScanTable, OnlyOverPrintsOnlyTheSongsOverACapacity) {
  fx::RunResult table = fx::runScan(dir.path(), {"--only-over", "over.rcp", "fits.rcp"});
  EXPECT_EQ(table.exitCode, 1);
  EXPECT_NE(table.out.find("\nover.rcp "), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("fits.rcp"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(
                "\n2 songs read, 1 over 24, 0 files refused; voices by the built-in voice table\n"),
            std::string::npos);
  fx::RunResult csv =
      fx::runScan(dir.path(), {"--only-over", "--format", "csv", "fits.rcp", "over.rcp"});
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2) << csv.out;
  EXPECT_NE(csv.out.find("\nover.rcp,"), std::string::npos) << csv.out;
  fx::RunResult none = fx::runScan(dir.path(), {"--only-over", "--format", "jsonl", "fits.rcp"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "");
}

}  // namespace
