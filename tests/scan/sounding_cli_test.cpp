// zelt2-scan --model sounding, end to end: the table and CSV columns, the
// JSON object, the notes-cut findings, the steal policies and the reserve
// in force, on songs of every format the scan reads.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scan/scan_support.h"
#include "support/g36_builder.h"
#include "support/scratch_dir.h"
#include "support/smf_builder.h"

namespace {

using fx::Bytes;
using fx::Event;
using nlohmann::json;

// A chord of keys notes struck at once and held for gate ticks.
std::vector<Event> chord(int notes, int gate, int step = 192) {
  std::vector<Event> out;
  for (int k = 0; k < notes; ++k) out.push_back(fx::note(60 + k, k + 1 == notes ? step : 0, gate));
  return out;
}

// The Voice Reserve in block order (part 10, 1-9, 11-16): channel 1 gets
// first, channel 2 second, the others none.
std::vector<Event> voiceReserve(int first, int second) {
  return fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x10, 0, first, second, 0,   0,
                        0,    0,    0,    0,    0,    0,    0,    0,    0, 0,     0,      0x84});
}

// Channel 1 holds a chord of four from the start; channel 2 strikes two
// notes while it sounds.
Bytes crowdedSong(bool withReserve, int firstReserve = 2, int secondReserve = 2) {
  std::vector<Event> first =
      withReserve ? voiceReserve(firstReserve, secondReserve) : std::vector<Event>{};
  for (const Event& e : chord(4, 380, 384)) first.push_back(e);
  std::vector<Event> second{fx::rest(96)};
  for (const Event& e : chord(2, 96, 288)) second.push_back(e);
  return fx::SongBuilder().track(0, first).track(1, second).bytes();
}

json scanJson(const fx::ScratchDir& dir, const std::vector<std::string>& options,
              const std::string& file) {
  std::vector<std::string> args = {"--format", "json"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(file);
  const fx::RunResult r = fx::runScan(dir.path(), args);
  return json::parse(r.out).at("songs").at(0);
}

int heldCuts(const json& song, int part) {
  return song.at("sounding").at("cuts").at(part).at("held").get<int>();
}

TEST(ScanSounding, ClassicOutputStaysAsItWasWithoutTheOption) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.rcp"), crowdedSong(false));
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    const fx::RunResult plain = fx::runScan(dir.path(), {"--format", format, "a.rcp"});
    const fx::RunResult classic =
        fx::runScan(dir.path(), {"--format", format, "--model", "classic", "a.rcp"});
    EXPECT_EQ(plain.out, classic.out);
    EXPECT_EQ(plain.out.find("sounding"), std::string::npos);
    EXPECT_EQ(plain.out.find("SOUNDING"), std::string::npos);
  }
}

TEST(ScanSounding, TableAndCsvGetThePeakAndTheCuts) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.rcp"), crowdedSong(false));
  const fx::RunResult table =
      fx::runScan(dir.path(), {"--model", "sounding", "--capacity", "4", "a.rcp"});
  EXPECT_NE(table.out.find("SOUNDING  CUTS"), std::string::npos) << table.out;
  const fx::RunResult csv = fx::runScan(
      dir.path(), {"--model", "sounding", "--capacity", "4", "--format", "csv", "a.rcp"});
  const std::string head = csv.out.substr(0, csv.out.find("\r\n"));
  EXPECT_NE(head.find(",soundingPeak,soundingSlot,heldCuts,tailCuts"), std::string::npos) << head;
  const std::string row = csv.out.substr(head.size() + 2);
  // Four voices at most, and the two notes of channel 2 take two of the
  // chord's held notes (the oldest first).
  EXPECT_NE(row.find(",4,0,2,"), std::string::npos) << row;
  EXPECT_NE(row.find("notes-cut"), std::string::npos) << row;
}

TEST(ScanSounding, JsonCarriesPeakCutsMapAndTheNotesCutFinding) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.rcp"), crowdedSong(false));
  const json song = scanJson(dir, {"--model", "sounding", "--capacity", "4", "--map"}, "a.rcp");
  const json& s = song.at("sounding");
  EXPECT_EQ(s.at("peak").at("voices"), 4);
  EXPECT_EQ(s.at("peak").at("slot"), 0);
  ASSERT_EQ(s.at("cuts").size(), 16U);
  EXPECT_EQ(heldCuts(song, 0), 2);
  EXPECT_EQ(heldCuts(song, 1), 0);
  EXPECT_EQ(s.at("cuts").at(0).at("firstSlot"), 0);
  EXPECT_TRUE(s.at("cuts").at(1).at("firstSlot").is_null());
  ASSERT_EQ(s.at("map").size(), song.at("lastMeasure").get<std::size_t>() + 1);
  const json& slot0 = s.at("map").at(0);
  EXPECT_EQ(slot0.at("total"), 4);
  EXPECT_EQ(slot0.at("parts").size(), 16U);
  EXPECT_EQ(slot0.at("held"), 2);
  int found = 0;
  for (const json& f : song.at("findings")) {
    if (f.at("kind") != "notes-cut") continue;
    ++found;
    EXPECT_EQ(f.at("channel"), 1);
    EXPECT_EQ(f.at("slot"), 0);
    EXPECT_NE(f.at("text").get<std::string>().find("2 held notes"), std::string::npos);
  }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(song.at("settings").at("model"), "sounding");
  EXPECT_EQ(song.at("settings").at("steal"), "oldest");
  // Without --map, no map.
  EXPECT_FALSE(scanJson(dir, {"--model", "sounding"}, "a.rcp").at("sounding").contains("map"));
}

TEST(ScanSounding, ASongThatFitsCutsNothing) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.rcp"), crowdedSong(false));
  const json song = scanJson(dir, {"--model", "sounding", "--capacity", "64"}, "a.rcp");
  for (const json& c : song.at("sounding").at("cuts")) {
    EXPECT_EQ(c.at("held"), 0);
    EXPECT_EQ(c.at("tails"), 0);
  }
  EXPECT_EQ(song.at("sounding").at("peak").at("voices"), 6);
  for (const json& f : song.at("findings")) EXPECT_NE(f.at("kind"), "notes-cut");
}

// Under --steal reserve, the parts over their reserve lose first: with the
// song's own reserve of 2 and 2, channel 1 (holding 4) loses; without one,
// the cuts fall otherwise.
TEST(ScanSounding, TheSongsOwnReserveDecidesWhoLosesUnderStealReserve) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("plain.rcp"), crowdedSong(false));
  fx::writeFile(dir.path("reserved.rcp"), crowdedSong(true));
  const std::vector<std::string> options = {"--model", "sounding", "--capacity",
                                            "4",       "--steal",  "reserve"};
  const json plain = scanJson(dir, options, "plain.rcp");
  const json reserved = scanJson(dir, options, "reserved.rcp");
  EXPECT_EQ(heldCuts(reserved, 0), 2);
  EXPECT_EQ(heldCuts(reserved, 1), 0);
  EXPECT_NE(plain.at("sounding").at("cuts"), reserved.at("sounding").at("cuts"));
  // --priority puts channel 2 first: without a reserve, channel 1 loses.
  std::vector<std::string> first2 = options;
  first2.insert(first2.end(), {"--priority", "2"});
  EXPECT_EQ(heldCuts(scanJson(dir, first2, "plain.rcp"), 0), 2);
}

// --reserve-pattern: the reserve zelt2 would install stands for the song's
// own, slot by slot, and gives each part what its classic map needs.
TEST(ScanSounding, TheReservePatternStandsForTheSongsOwn) {
  fx::ScratchDir dir;
  // The song keeps all four voices for channel 1.
  fx::writeFile(dir.path("reserved.rcp"), crowdedSong(true, 4, 0));
  const std::vector<std::string> options = {"--model", "sounding", "--capacity",
                                            "4",       "--steal",  "reserve"};
  std::vector<std::string> pattern = options;
  pattern.insert(pattern.end(), {"--reserve-pattern", "0"});
  const json own = scanJson(dir, options, "reserved.rcp");
  const json installed = scanJson(dir, pattern, "reserved.rcp");
  EXPECT_EQ(installed.at("settings").at("reservePattern"), 0);
  // The song's own: channel 2's first note finds no part over its reserve
  // and takes one of channel 1's; its second takes channel 2's own first,
  // which is over its reserve of none.
  EXPECT_EQ(heldCuts(own, 0), 1);
  EXPECT_EQ(heldCuts(own, 1), 1);
  // The installed reserve shares the four voices: channel 1, over its
  // share, loses.
  EXPECT_EQ(heldCuts(installed, 0), 2);
  EXPECT_EQ(heldCuts(installed, 1), 0);
}

TEST(ScanSounding, StealPoliciesAndModelsAreChecked) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.rcp"), crowdedSong(false));
  for (const char* policy : {"oldest", "released-first", "reserve"}) {
    SCOPED_TRACE(policy);
    const fx::RunResult r =
        fx::runScan(dir.path(), {"--model", "sounding", "--steal", policy, "a.rcp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  const fx::RunResult badSteal = fx::runScan(dir.path(), {"--steal", "newest", "a.rcp"});
  EXPECT_EQ(badSteal.exitCode, 3);
  EXPECT_NE(badSteal.err.find("newest is not one of oldest, released-first, reserve"),
            std::string::npos)
      << badSteal.err;
  const fx::RunResult badModel = fx::runScan(dir.path(), {"--model", "loud", "a.rcp"});
  EXPECT_EQ(badModel.exitCode, 3);
}

// Every format the scan reads goes through the model: SMF, G36, and RCP on
// measure slots (the timed walk).
TEST(ScanSounding, EveryFormatIsCounted) {
  fx::ScratchDir dir;
  fx::SmfTrack smf;
  for (int k = 0; k < 6; ++k) smf.note(0, 0, 60 + k, 180);
  fx::writeFile(
      dir.path("a.mid"),
      fx::SmfBuilder().track(fx::SmfTrack().timeSignature(0, 4, 2)).track(smf.end(192)).bytes());
  std::vector<fx::G36Event> g36;
  for (int k = 0; k < 6; ++k) g36.push_back(fx::g36Note(60 + k, k == 5 ? 192 : 0, 180));
  fx::writeFile(dir.path("b.g36"), fx::G36Builder().track(0, g36).bytes());
  fx::writeFile(dir.path("c.rcp"), crowdedSong(false));
  struct Case {
    const char* file;
    std::vector<std::string> options;
  };
  const Case cases[] = {{"a.mid", {}}, {"b.g36", {}}, {"c.rcp", {"--slots", "measure"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> options = {"--model", "sounding", "--capacity", "4", "--map"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const json song = scanJson(dir, options, c.file);
    ASSERT_EQ(song.at("status"), "ok");
    EXPECT_EQ(song.at("sounding").at("peak").at("voices"), 4);
    EXPECT_EQ(heldCuts(song, 0), 2);
  }
}

}  // namespace
