// zelt2-scan --module counting with the module's own tones: songs built in
// code, one tone each, counted with the built-in table and under each
// module, in every output form; and the command line of the voice table.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "scan_support.h"
#include "support/smf_builder.h"

namespace {

using fx::Bytes;
using fx::Event;
using fx::SongBuilder;
using nlohmann::json;

// The tables, as the command line asks for them.
enum Table { Builtin, Sc55, Sc55mk2, Sc88, Sc88pro, Tables };

const std::vector<std::string> TableArgs[Tables] = {{},
                                                    {"--module", "sc55"},
                                                    {"--module", "sc55mk2"},
                                                    {"--module", "sc88"},
                                                    {"--module", "sc88pro"}};
const char* const TableKeys[Tables] = {"builtin", "sc55", "sc55mk2", "sc88", "sc88"};

struct ToneCase {
  const char* name;
  bool rhythm;  // on channel 10
  std::vector<Event> setup;
  int key;
  // The voices of the song's one note, per table but sc88pro (which takes
  // the SC-88's); -1: the module lacks the tone or drum set, nothing sounds
  // and the song gets a finding no-tone.
  std::array<int, 4> voices;
};

// clang-format off
const std::vector<ToneCase> Cases = {
    // builtin, sc55, sc55mk2, sc88
    // 0/119 Reverse Cymbal: 2 voices on the early SC-55, 1 on the later ones.
    {"reverse_cymbal", false, {fx::bankProgram(119, 0)}, 60, {2, 2, 1, 1}},
    // 9/4: the SC-55 falls back to 8/4 (2 voices); the mkII and the SC-88 play nothing.
    {"variation", false, {fx::bankProgram(4, 9)}, 60, {2, 2, -1, -1}},
    {"e_piano", false, {fx::bankProgram(4, 0)}, 60, {1, 1, 1, 2}},
    // The SC-88's map by CC32: 0/4 is 1 voice in its SC-55 map.
    {"sc55_map", false, {fx::control(32, 1), fx::bankProgram(4, 0)}, 60, {1, 1, 1, 1}},
    {"own_map", false, {fx::control(32, 1), fx::control(32, 2), fx::bankProgram(4, 0)}, 60, {1, 1, 1, 2}},
    {"other_lsb", false, {fx::control(32, 1), fx::control(32, 0), fx::bankProgram(4, 0)}, 60, {1, 1, 1, 1}},
    // Drum keys whose voices differ between modules.
    {"electronic_52", true, {fx::program(24)}, 52, {2, 2, 1, 1}},
    {"standard_41", true, {fx::program(0)}, 41, {1, 1, 1, 2}},
    // A drum set the module lacks follows the module's rule.
    {"set_17", true, {fx::program(17)}, 36, {1, 1, -1, -1}},
};
// clang-format on

// A song of one note of the case's tone.
Bytes caseSong(const ToneCase& c) {
  std::vector<Event> events = c.setup;
  events.push_back(fx::note(c.key, 192, 190));
  return SongBuilder().track(c.rhythm ? 9 : 0, events).bytes();
}

// Scans the cases' songs in one run with the table's options; the song
// objects by case name.
std::map<std::string, json> scanCases(const fx::ScratchDir& dir, int table) {
  std::vector<std::string> args = {"--format", "jsonl"};
  args.insert(args.end(), TableArgs[table].begin(), TableArgs[table].end());
  for (const ToneCase& c : Cases) args.push_back(std::string(c.name) + ".rcp");
  const fx::RunResult r = fx::runScan(dir.path(), args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, json> songs;
  for (const json& song : fx::jsonLines(r.out)) {
    std::string name = song.at("path").get<std::string>();
    songs[name.substr(0, name.size() - 4)] = song;
  }
  return songs;
}

int noToneCount(const json& song) {
  const std::vector<std::string> kinds = fx::findingKinds(song);
  return static_cast<int>(std::count(kinds.begin(), kinds.end(), "no-tone"));
}

TEST(ModuleTones, EachModuleCountsItsOwnTones) {
  fx::ScratchDir dir;
  for (const ToneCase& c : Cases)
    fx::writeFile(dir.path(std::string(c.name) + ".rcp"), caseSong(c));
  for (int table = 0; table < Tables; ++table) {
    SCOPED_TRACE(TableKeys[table] + std::string(table == Sc88pro ? " (sc88pro)" : ""));
    const std::map<std::string, json> songs = scanCases(dir, table);
    ASSERT_EQ(songs.size(), Cases.size());
    for (const ToneCase& c : Cases) {
      const json& song = songs.at(c.name);
      const int want = c.voices[table == Sc88pro ? Sc88 : table];
      EXPECT_EQ(song.at("peak").at("sum"), want < 0 ? 0 : want) << c.name;
      EXPECT_EQ(noToneCount(song), want < 0 ? 1 : 0) << c.name;
      EXPECT_EQ(song.at("settings").at("voiceTable"), TableKeys[table]) << c.name;
    }
  }
}

TEST(ModuleTones, NoToneNamesPartBankProgramAndSlot) {
  fx::ScratchDir dir;
  fx::writeFile(
      dir.path("song.rcp"),
      SongBuilder()
          .track(2, {fx::rest(192), fx::rest(192), fx::bankProgram(4, 9), fx::note(60, 192, 190)})
          .track(9, {fx::program(17), fx::note(36, 192, 190)})
          // Channel byte 18: the second port's channel 3.
          .track(18, {fx::bankProgram(4, 9), fx::note(60, 192, 190)})
          .bytes());
  const fx::RunResult r =
      fx::runScan(dir.path(), {"--format", "jsonl", "--module", "sc88", "song.rcp"});
  const std::vector<json> lines = fx::jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  std::vector<json> found;
  for (const json& f : lines[0].at("findings"))
    if (f.at("kind") == "no-tone") found.push_back(f);
  ASSERT_EQ(found.size(), 3u);
  // Channel order of the count: channel 3 before channel 10.
  EXPECT_EQ(found[0].at("track"), 1);
  EXPECT_EQ(found[0].at("channel"), 3);
  EXPECT_EQ(found[0].at("slot"), 2);
  EXPECT_EQ(found[0].at("text"),
            "part 3 (track 1) selects bank 10, program 5 (CC0 9, program change 4), a tone the "
            "SC-88 in its own map lacks: its notes sound nothing, first at MEAS 3");
  EXPECT_EQ(found[1].at("channel"), 10);
  EXPECT_EQ(found[1].at("slot"), 0);
  EXPECT_EQ(found[1].at("text"),
            "part 10 (track 2) selects bank 1, program 18 (CC0 0, program change 17), a drum set "
            "the SC-88 in its own map lacks: its notes sound nothing, first at MEAS 1");
  // With two ports (the SC-88's default) it is part 19.
  EXPECT_EQ(found[2].at("track"), 3);
  EXPECT_EQ(found[2].at("channel"), 3);
  EXPECT_EQ(found[2].at("text"),
            "part 19 (track 3) selects bank 10, program 5 (CC0 9, program change 4), a tone the "
            "SC-88 in its own map lacks: its notes sound nothing, first at MEAS 1");
}

TEST(ModuleTones, TheTimedCountTakesThemToo) {
  // A Standard MIDI File: 9/4 on channel 3 (the SC-55 plays 8/4, 2 voices;
  // the SC-88 nothing), 0/4 after CC32 1 on channel 4 (1 voice in the
  // SC-88's SC-55 map, 2 in its own).
  fx::ScratchDir dir;
  fx::writeFile(dir.path("song.mid"), fx::SmfBuilder()
                                          .track(fx::SmfTrack()
                                                     .control(0, 2, 0, 9)
                                                     .program(0, 2, 4)
                                                     .note(0, 2, 60, 400)
                                                     .control(0, 3, 32, 1)
                                                     .program(0, 3, 4)
                                                     .note(0, 3, 60, 400))
                                          .bytes());
  struct Want {
    std::vector<std::string> args;
    int channel3;
    int channel4;
    bool noTone;
  };
  for (const Want& w : {Want{{}, 2, 1, false}, Want{{"--module", "sc55"}, 2, 1, false},
                        Want{{"--module", "sc88", "--parts", "16"}, 0, 1, true}}) {
    std::vector<std::string> args = {"--format", "jsonl"};
    args.insert(args.end(), w.args.begin(), w.args.end());
    args.push_back("song.mid");
    const fx::RunResult r = fx::runScan(dir.path(), args);
    const std::vector<json> lines = fx::jsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    const json& channels = lines[0].at("channels");
    EXPECT_EQ(channels.at(2).at("peak"), w.channel3) << ::testing::PrintToString(w.args);
    EXPECT_EQ(channels.at(3).at("peak"), w.channel4) << ::testing::PrintToString(w.args);
    EXPECT_EQ(noToneCount(lines[0]), w.noTone ? 1 : 0) << ::testing::PrintToString(w.args);
    if (w.noTone) {
      for (const json& f : lines[0].at("findings")) {
        if (f.at("kind") != "no-tone") continue;
        EXPECT_EQ(f.at("channel"), 3);
        EXPECT_EQ(f.at("text"),
                  "part 3 (track 1) selects bank 10, program 5 (CC0 9, program change 4), a tone "
                  "the SC-88 in its own map lacks: its notes sound nothing, first at MEAS 1");
      }
    }
  }
}

TEST(ModuleTones, EveryOutputNamesTheTable) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("song.rcp"), caseSong(Cases[1]));
  // The table's summary line.
  const fx::RunResult builtin = fx::runScan(dir.path(), {"song.rcp"});
  EXPECT_NE(builtin.out.find("; voices by the built-in voice table\n"), std::string::npos)
      << builtin.out;
  const fx::RunResult mk2 = fx::runScan(dir.path(), {"--module", "sc55mk2,sc88", "song.rcp"});
  EXPECT_NE(mk2.out.find("0 over 28, 0 over 64, 0 files refused; voices by the SC-55mkII tones\n"),
            std::string::npos)
      << mk2.out;
  // JSON: the first module sets the table; the built-in table keeps its
  // guess for unknown tones, a module's table has none.
  const fx::RunResult json1 =
      fx::runScan(dir.path(), {"--format", "json", "--module", "sc88pro,sc55", "song.rcp"});
  const json doc = json::parse(json1.out);
  EXPECT_EQ(doc.at("settings").at("voiceTable"), "sc88");
  EXPECT_TRUE(doc.at("settings").at("unknownVoices").is_null());
  EXPECT_EQ(doc.at("settings").at("capacities"), json::array({64, 24}));
  const fx::RunResult json2 =
      fx::runScan(dir.path(), {"--format", "json", "--module", "sc55", "--voice-table", "builtin",
                               "--unknown-voices", "1", "song.rcp"});
  const json doc2 = json::parse(json2.out);
  EXPECT_EQ(doc2.at("settings").at("voiceTable"), "builtin");
  EXPECT_EQ(doc2.at("settings").at("unknownVoices"), 1);
  // 9/4 is unknown to the built-in table: counted as 1 voice.
  EXPECT_EQ(doc2.at("songs").at(0).at("peak").at("sum"), 1);
  // The page.
  const fx::RunResult pages =
      fx::runScan(dir.path(), {"--html", "pages", "--module", "sc55mk2", "song.rcp"});
  EXPECT_EQ(pages.exitCode, 0) << pages.err;
  const Bytes page = fx::readFile(dir.path("pages/song.rcp.html"));
  const std::string text(page.begin(), page.end());
  EXPECT_NE(text.find("<dt>Voice table</dt><dd>SC-55mkII tones, the SC-55mkII&#39;s own</dd>"),
            std::string::npos);
  EXPECT_EQ(text.find("Unknown programs"), std::string::npos);
  // The index of several songs.
  fx::writeFile(dir.path("other.rcp"), caseSong(Cases[0]));
  const fx::RunResult index =
      fx::runScan(dir.path(), {"--html", "index", "--module", "sc55", "song.rcp", "other.rcp"});
  EXPECT_EQ(index.exitCode, 0) << index.err;
  const Bytes indexPage = fx::readFile(dir.path("index/index.html"));
  EXPECT_NE(std::string(indexPage.begin(), indexPage.end())
                .find("voice table SC-55 tones (firmware 1.20), the SC-55&#39;s own."),
            std::string::npos);
}

TEST(ModuleTones, TheCommandLineOfTheVoiceTable) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("song.rcp"), caseSong(Cases[0]));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;  // in standard error; "" for none
  };
  const std::vector<Case> cases = {
      {{"--voice-table", "module", "song.rcp"}, 3, "module needs a module named by --module"},
      {{"--module", "sc55", "--unknown-voices", "0", "song.rcp"},
       3,
       "applies to the built-in voice table only"},
      {{"--module", "sc55", "--voice-table", "module", "--unknown-voices", "0", "song.rcp"},
       3,
       "applies to the built-in voice table only"},
      {{"--voice-table", "rom", "song.rcp"}, 3, "--voice-table"},
      {{"--voice-table", "builtin", "--unknown-voices", "0", "song.rcp"}, 0, ""},
      {{"--module", "sc88", "--voice-table", "builtin", "--unknown-voices", "0", "song.rcp"},
       0,
       ""},
  };
  for (const Case& c : cases) {
    const fx::RunResult r = fx::runScan(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
