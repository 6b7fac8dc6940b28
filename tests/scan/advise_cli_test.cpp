// zelt2-scan --advise, end to end: the plan, the cuts of each way to
// reserve and the sentences in the table and in JSON, on a song built to
// need a reserve; without the option nothing changes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scan/scan_support.h"
#include "support/pedal_song.h"
#include "support/scratch_dir.h"
#include "support/smf_builder.h"

namespace {

using nlohmann::json;

// Length given to the two notes in the second-port test, 384 in all; the other tests take their
// song from fx::pedalSong.
constexpr int Measure = 4 * 96;
constexpr int Piano = 0;

// Shared by the tests that go through with(). The capacity of 10 is also the bound the plan's sum
// is checked against below, so the two must change together.
const std::vector<std::string> Counting = {"--capacity", "10", "--slots", "measure"};

// Puts the counting options first and the song last: {"--advise"} and "pedal.mid" become
// --capacity 10 --slots measure --advise pedal.mid. The list is taken by value, so the insertions
// never reach the caller.
std::vector<std::string> with(std::vector<std::string> args, const std::string& file) {
  args.insert(args.begin(), Counting.begin(), Counting.end());
  args.push_back(file);
  return args;
}

TEST(ScanAdvise, JsonPlanCutsFewerHeldNotesThanBothPatterns) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("pedal.mid"), fx::pedalSong(4, 12, 8));
  const fx::RunResult r =
      fx::runScan(dir.path(), with({"--advise", "--format", "json"}, "pedal.mid"));
  // Any code from zero up passes, so the test does not depend on which one the scan gives for this
  // song.
  ASSERT_GE(r.exitCode, 0) << r.err;
  const json song = json::parse(r.out).at("songs").at(0);
  ASSERT_TRUE(song.contains("advice")) << r.out;
  const json& advice = song.at("advice");
  // --advise counts on the sounding model.
  EXPECT_TRUE(song.contains("sounding"));
  const json& cuts = advice.at("cuts");
  const int plan = cuts.at("plan").get<int>();
  // Strictly fewer than either pattern, but a tie with no reserve at all is accepted two lines
  // down.
  EXPECT_LT(plan, cuts.at("pattern0").get<int>()) << cuts;
  EXPECT_LT(plan, cuts.at("pattern1").get<int>()) << cuts;
  EXPECT_LE(plan, cuts.at("none").get<int>()) << cuts;
  // The song sends no Voice Reserve of its own.
  EXPECT_TRUE(cuts.at("own").is_null());
  // One section starting at slot 0 means a single reserve holds for the whole song. The assertion
  // also guards the at(0) that follows.
  ASSERT_EQ(advice.at("plan").size(), 1U);
  const json& section = advice.at("plan").at(0);
  EXPECT_EQ(section.at("fromSlot"), 0);
  ASSERT_EQ(section.at("parts").size(), 16U);
  int sum = 0;
  for (const json& v : section.at("parts")) sum += v.get<int>();
  // A reserve cannot hand out more voices than the capacity. Sixteen zeros would pass this too,
  // hence the next check that the first part gets something.
  EXPECT_LE(sum, 10);
  EXPECT_GT(section.at("parts").at(0).get<int>(), 0) << section;
  EXPECT_FALSE(advice.at("secondPort").get<bool>());
  // An empty list passes; what is checked is that each sentence present has text and a slot from 0
  // to lastMeasure, both included.
  for (const json& s : advice.at("sentences")) {
    EXPECT_GE(s.at("slot").get<int>(), 0);
    EXPECT_LE(s.at("slot").get<int>(), song.at("lastMeasure").get<int>());
    EXPECT_FALSE(s.at("text").get<std::string>().empty());
  }
}

TEST(ScanAdvise, TableShowsThePlanLineAndTheSentencesUnderTheRow) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("pedal.mid"), fx::pedalSong(4, 12, 8));
  const fx::RunResult r = fx::runScan(dir.path(), with({"--advise"}, "pedal.mid"));
  ASSERT_GE(r.exitCode, 0) << r.err;
  const std::size_t row = r.out.find("pedal.mid");
  // The line break and four blanks tie the match to the start of an indented line, so the words
  // elsewhere in the output do not count.
  const std::size_t plan = r.out.find("\n    plan: ch1 ");
  ASSERT_NE(row, std::string::npos) << r.out;
  ASSERT_NE(plan, std::string::npos) << r.out;
  EXPECT_LT(row, plan);
  EXPECT_NE(r.out.find("; held-note cuts: none "), std::string::npos) << r.out;
  // The table writes "-" where the JSON has null for the song's own reserve.
  EXPECT_NE(r.out.find(", own -, pattern 0 "), std::string::npos) << r.out;
  // A second run in JSON supplies the expected sentences, so their wording is not fixed here, only
  // that both formats agree.
  const json song =
      json::parse(fx::runScan(dir.path(), with({"--advise", "--format", "json"}, "pedal.mid")).out)
          .at("songs")
          .at(0);
  for (const json& s : song.at("advice").at("sentences")) {
    // With a line break on both sides, a sentence must fill its indented line alone; wrapping it
    // or adding to it would fail.
    EXPECT_NE(r.out.find("\n    " + s.at("text").get<std::string>() + "\n"), std::string::npos)
        << r.out;
  }
}

TEST(ScanAdvise, WithoutTheOptionNothingChanges) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("pedal.mid"), fx::pedalSong(4, 12, 8));
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    const fx::RunResult plain = fx::runScan(dir.path(), with({"--format", format}, "pedal.mid"));
    EXPECT_EQ(plain.out.find("advice"), std::string::npos);
    EXPECT_EQ(plain.out.find("plan:"), std::string::npos);
    // --advise brings in the sounding model, so that model chosen by itself must not bring in the
    // advice.
    const fx::RunResult sounding =
        fx::runScan(dir.path(), with({"--model", "sounding", "--format", format}, "pedal.mid"));
    EXPECT_EQ(sounding.out.find("advice"), std::string::npos);
    EXPECT_EQ(sounding.out.find("plan:"), std::string::npos);
  }
  // The rows themselves stay: --advise only adds lines under them.
  const fx::RunResult sounding =
      fx::runScan(dir.path(), with({"--model", "sounding"}, "pedal.mid"));
  // Compared with the sounding run, not the plain one, because the counts in the rows depend on
  // the model.
  const fx::RunResult advised = fx::runScan(dir.path(), with({"--advise"}, "pedal.mid"));
  std::string kept;
  std::size_t at = 0;
  while (at < advised.out.size()) {
    const std::size_t end = advised.out.find('\n', at);
    // The + 1 keeps the line break, so the kept lines join up into text that can be compared byte
    // for byte.
    const std::string line = advised.out.substr(at, end - at + 1);
    // Searching backwards from position 0 can match only at the start, so this drops just the
    // lines indented by four blanks or more.
    if (line.rfind("    ", 0) != 0) kept += line;
    at = end == std::string::npos ? advised.out.size() : end + 1;
  }
  EXPECT_EQ(kept, sounding.out);
}

}  // namespace

namespace {

// A song with a part on the second port: its reserve is not planned, and
// the advice says so.
TEST(ScanAdvise, SecondPortPartsAreToldTheirReserveIsNotPlanned) {
  fx::ScratchDir dir;
  fx::SmfTrack first;
  first.tempo(0, 500000).program(0, 0, Piano).note(0, 0, 60, Measure);
  fx::SmfTrack second;
  // Both tracks use channel 0, so only the port event tells their parts apart.
  second.port(0, 1).program(0, 0, Piano).note(0, 0, 64, Measure);
  fx::writeFile(dir.path("two.mid"), fx::SmfBuilder().track(first).track(second).bytes());
  const fx::RunResult json32 =
      fx::runScan(dir.path(), {"--advise", "--parts", "32", "--format", "json", "two.mid"});
  const json advice = json::parse(json32.out).at("songs").at(0).at("advice");
  EXPECT_TRUE(advice.at("secondPort").get<bool>()) << json32.out;
  const fx::RunResult table = fx::runScan(dir.path(), {"--advise", "--parts", "32", "two.mid"});
  EXPECT_NE(table.out.find("\n    The parts of port B (parts 17-32) are not in the plan"),
            std::string::npos)
      << table.out;
  // The counterpart: still --parts 32, but only the first track. The flag must come from what the
  // song uses, not from the option.
  fx::writeFile(dir.path("one.mid"), fx::SmfBuilder().track(first).bytes());
  const fx::RunResult alone =
      fx::runScan(dir.path(), {"--advise", "--parts", "32", "--format", "json", "one.mid"});
  EXPECT_FALSE(json::parse(alone.out).at("songs").at(0).at("advice").at("secondPort").get<bool>());
}

}  // namespace
