// zelt2-scan on Standard MIDI Files, RIFF MIDI and G36 songs, as a user
// meets it: one folder of every format, hostile SMF files, 32-part maps,
// slots on measures, a folder without songs, and zelt2's refusal.

#include <gtest/gtest.h>

#include "scan_support.h"
#include "support/g36_builder.h"
#include "support/smf_builder.h"

namespace {

using fx::Bytes;
using nlohmann::json;

// Each bar is a three-note chord (keys 60, 64, 68) at a multiple of 192 ticks. The length of 180
// ends it before the next bar, so the sum stays at 3 and never reaches 6. The track ends at bars *
// 192, a tick that the slot counts in the tests below depend on. A port event is written only for
// a port other than 0.
fx::SmfTrack chords(int ch, int bars, int port = 0) {
  fx::SmfTrack t;
  if (port != 0) t.port(0, port);
  for (int b = 0; b < bars; ++b) {
    for (int k = 0; k < 3; ++k) t.note(static_cast<std::uint32_t>(b) * 192, ch, 60 + 4 * k, 180);
  }
  return t.end(static_cast<std::uint32_t>(bars) * 192);
}

Bytes smfSong() {
  // The time signature stores its denominator as a power of two, so 4 and 2 mean 4/4. It stands in
  // a track of its own, which makes this a song of two tracks and four measures.
  return fx::SmfBuilder().track(fx::SmfTrack().timeSignature(0, 4, 2)).track(chords(0, 4)).bytes();
}

Bytes g36Song() {
  std::vector<fx::G36Event> t;
  for (int b = 0; b < 4; ++b) {
    // Step 0 keeps the second note at the same time as the first, so each measure holds two
    // voices.
    t.push_back(fx::g36Note(60, 0, 180));
    t.push_back(fx::g36Note(64, 192, 180));
    t.push_back(fx::g36MeasureEnd());
  }
  return fx::G36Builder().track(1, t).bytes();
}

// Runs the scan with --format json put before the caller's arguments and returns the parsed
// document. The exit status is not checked here: a test that cares passes exitCode. Output that is
// not JSON makes parse throw, which fails the test.
json scanJson(const std::string& dir, std::vector<std::string> args, int* exitCode = nullptr) {
  args.insert(args.begin(), {"--format", "json"});
  const fx::RunResult r = fx::runScan(dir, args);
  if (exitCode) *exitCode = r.exitCode;
  return json::parse(r.out);
}

TEST(ScanReaders, OneFolderOfEveryFormat) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.mid"), smfSong());
  fx::writeFile(dir.path("b.rmi"), fx::rmid(smfSong()));
  fx::writeFile(dir.path("c.g36"), g36Song());
  fx::writeFile(dir.path("d.rcp"), fx::SongBuilder().track(0, {fx::note(60, 192, 100)}).bytes());
  // Starts at a value the scan is not expected to give, so that a status never stored cannot pass
  // for 0.
  int code = -1;
  const json doc = scanJson(dir.path(), {"--map", "."}, &code);
  EXPECT_EQ(code, 0);
  std::vector<std::string> formats;
  for (const json& s : doc["songs"]) {
    formats.push_back(s["format"].get<std::string>() + " " + s["slots"]["kind"].get<std::string>() +
                      " " + std::to_string(s["peak"]["sum"].get<int>()));
  }
  // The peaks differ by format (3 for the SMF chords, 2 for G36, 1 for RCP), so a file read as the
  // wrong song would show. RIFF MIDI is reported as "smf", and only the RCP song has slots by
  // ticks instead of measures.
  EXPECT_EQ(formats, (std::vector<std::string>{"smf measure 3", "smf measure 3", "g36 measure 2",
                                               "rcp ticks 1"}));
  EXPECT_EQ(doc["songs"][0]["slots"]["start"], json({0, 192, 384, 576}));
  EXPECT_EQ(doc["songs"][0]["slots"]["measure"], json({1, 2, 3, 4}));
}

TEST(ScanReaders, HostileSmfFilesGetAMessageAndTheirExitStatus) {
  const Bytes whole = smfSong();
  fx::SmfBuilder many;
  // The header's track count has 16 bits, so 65535 is the most it can announce; the file then
  // carries 100,000 track chunks.
  many.announce(65535);
  for (int i = 0; i < 100000; ++i) many.track(fx::SmfTrack());
  struct Case {
    const char* name;
    Bytes bytes;
    int exitCode;
    const char* finding;  // "" none; or the refusal's text on standard error
  };
  // Damage inside a track leaves the song scanned, with a finding and status 0; an unsupported or
  // incomplete header refuses the file with status 2. The cut of 30 bytes falls inside the chord
  // track. The data bytes 60 and 100 have no status byte before them. After 0xF0, the length 0x70
  // asks for 112 bytes, more than follow. The top bit of 0xE728 marks an SMPTE division.
  const std::vector<Case> cases = {
      {"truncated", Bytes(whole.begin(), whole.end() - 30), 0, "ends-inside-track"},
      {"overlong length", fx::SmfBuilder().trackWithLength(chords(0, 2), 1u << 31).bytes(), 0,
       "ends-inside-track"},
      {"running status with no status before",
       fx::SmfBuilder().track(fx::SmfTrack().raw(0, {60, 100})).bytes(), 0, "bad-event"},
      {"exclusive without its end",
       fx::SmfBuilder().track(fx::SmfTrack().raw(0, {0xF0, 0x70, 0x41, 0x10, 0x42})).bytes(), 0,
       "ends-inside-track"},
      {"100,000 tracks", many.bytes(), 0, ""},
      {"format 2", fx::SmfBuilder().format(2).track(chords(0, 1)).bytes(), 2,
       "Standard MIDI File format 2 (independent patterns) is not supported"},
      {"SMPTE", fx::SmfBuilder().division(0xE728).track(chords(0, 1)).bytes(), 2,
       "SMPTE time division is not supported"},
      {"header only", Bytes{'M', 'T', 'h', 'd', 0, 0, 0}, 2, "no complete MThd header"},
  };
  for (const Case& c : cases) {
    fx::ScratchDir dir;
    fx::writeFile(dir.path("x.mid"), c.bytes);
    const fx::RunResult r = fx::runScan(dir.path(), {"--format", "json", "x.mid"});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    // Parsed before the branch on purpose: a refused file must still leave a valid document with
    // an entry for the song.
    const json doc = json::parse(r.out);
    const json& song = doc["songs"][0];
    if (c.exitCode == 2) {
      EXPECT_NE(r.err.find(c.finding), std::string::npos) << c.name << ": " << r.err;
      EXPECT_NE(r.err.find("x.mid"), std::string::npos) << c.name;
      continue;
    }
    const std::vector<std::string> kinds = fx::findingKinds(song);
    if (*c.finding) {
      // The named finding may stand among others; a case that names none allows none at all.
      EXPECT_NE(std::find(kinds.begin(), kinds.end(), c.finding), kinds.end()) << c.name;
    } else {
      EXPECT_TRUE(kinds.empty()) << c.name;
    }
  }
}

TEST(ScanReaders, ThirtyTwoPartsAndThePortFinding) {
  fx::ScratchDir dir;
  // Both tracks play on channel 0, the second on port 1. With 32 parts it lands 16 further on, so
  // parts 0 and 16 show 3 voices each; with 16 parts both fall on part 0, which shows 3 + 3 = 6
  // and brings the finding.
  fx::writeFile(dir.path("two.mid"),
                fx::SmfBuilder().track(chords(0, 1)).track(chords(0, 1, 1)).bytes());
  // Copied by value because the document is a temporary; a reference into it would dangle after
  // this line.
  const json wide = scanJson(dir.path(), {"--map", "--parts", "32", "two.mid"})["songs"][0];
  EXPECT_EQ(wide["parts"], 32);
  EXPECT_EQ(wide["map"][0].size(), 32u);
  EXPECT_EQ(wide["map"][0][0], 3);
  EXPECT_EQ(wide["map"][0][16], 3);
  const json folded = scanJson(dir.path(), {"--map", "two.mid"})["songs"][0];
  EXPECT_EQ(folded["parts"], 16);
  EXPECT_EQ(folded["map"][0][0], 6);
  EXPECT_EQ(fx::findingKinds(folded), std::vector<std::string>{"second-port-channel"});
  // The first module named decides the default.
  EXPECT_EQ(scanJson(dir.path(), {"--module", "sc88pro,sc55", "two.mid"})["songs"][0]["parts"], 32);
  EXPECT_EQ(scanJson(dir.path(), {"--module", "sc55,sc88", "two.mid"})["songs"][0]["parts"], 16);
}

TEST(ScanReaders, SlotsByWidthMeasureOrBeat) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.mid"), smfSong());
  struct Case {
    std::vector<std::string> args;
    std::string kind;
    std::size_t slots;
  };
  // The song is 4 measures of 192 ticks, 768 in all: 4 slots by measure and 16 by beat. Slots of
  // 96 ticks give 768 / 96 = 8 and one more that starts at the end tick, so 9. --interval with a
  // number gives the same as --slots.
  const std::vector<Case> cases = {
      {{}, "measure", 4},
      {{"--slots", "beat"}, "beat", 16},
      {{"--slots", "96"}, "ticks", 9},
      {{"--interval", "96"}, "ticks", 9},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--map", "a.mid"});
    const json song = scanJson(dir.path(), args)["songs"][0];
    EXPECT_EQ(song["slots"]["kind"], c.kind);
    EXPECT_EQ(song["map"].size(), c.slots) << c.kind;
  }
  EXPECT_EQ(fx::runScan(dir.path(), {"--slots", "bar", "a.mid"}).exitCode, 3);
}

TEST(ScanReaders, FindingsOfTheNewFormats) {
  fx::ScratchDir dir;
  // The exclusives at ticks 200 and 300 come after the first chord at tick 0, which is what makes
  // them "after start". Controller 0 is bank select, and bank 1 here leads to the unknown voice.
  // The expected list is compared in order, and that order is not by tick: the bank select is at
  // tick 0 but its finding comes last.
  fx::writeFile(dir.path("a.mid"), fx::SmfBuilder()
                                       .track(chords(0, 2)
                                                  .gs(0, 0x40, 0x01, 0x10, 4)
                                                  .exclusive(200, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                                  .gs(300, 0x40, 0x00, 0x7F, 0)
                                                  .control(0, 0, 0, 1))
                                       .bytes());
  fx::writeFile(dir.path("b.g36"),
                fx::G36Builder().gsd("SC88PRO.GSD").track(0, {fx::g36Note(60, 48, 48)}).bytes());
  const json doc = scanJson(dir.path(), {"a.mid", "b.g36"});
  EXPECT_EQ(fx::findingKinds(doc["songs"][0]),
            (std::vector<std::string>{"voice-reserve-in-song", "gm-on-after-start",
                                      "reset-after-start", "unknown-voice"}));
  EXPECT_EQ(fx::findingKinds(doc["songs"][1]), std::vector<std::string>{"control-file"});
}

TEST(ScanReaders, AFolderWithoutSongsEndsWithExit2) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("notes.txt"), Bytes{'h', 'i'});
  const fx::RunResult r = fx::runScan(dir.path(), {"."});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("no song found"), std::string::npos) << r.err;
}

TEST(ScanReaders, TheClassicToolSaysWhatTheFileIs) {
  fx::ScratchDir dir;
  // The name says RCP but the bytes are a Standard MIDI File, so the answer has to come from the
  // content. The argument "A" finds the file without its extension.
  fx::writeFile(dir.path("A.RCP"), smfSong());
  const fx::RunResult r = fx::runZelt2(dir.path(), {"A"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(
      r.out.find("A.RCP isn't RCPfile.\nA.RCP is a Standard MIDI File: zelt2-scan reads it.\n"),
      std::string::npos)
      << r.out;
}

TEST(ScanReaders, TheSchemaHoldsForTheNewFormats) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.mid"), smfSong());
  fx::writeFile(dir.path("c.g36"), g36Song());
  const fx::RunResult r = fx::runScan(
      dir.path(), {"--format", "json", "--map", "--parts", "32", "--slots", "beat", "."});
  // Written only after the scan, which reads the whole folder ".", so the output is not among the
  // files scanned.
  fx::writeFile(dir.path("out.json"), Bytes(r.out.begin(), r.out.end()));
  const fx::RunResult check = fx::runProgram(
      "/usr/bin/python3", dir.path(), {ZELT2_SCHEMA_CHECK, ZELT2_SCAN_SCHEMA, "json", "out.json"});
  // The checker uses status 77 to say that its Python module is missing; that skips the test
  // instead of failing it.
  if (check.exitCode == 77) GTEST_SKIP() << "python3-jsonschema is not installed";
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

}  // namespace

namespace {

TEST(ScanReaders, TableAndCsvCarryThePartsAndTheSlots) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.mid"), smfSong());
  const fx::RunResult table =
      fx::runScan(dir.path(), {"--parts", "32", "--slots", "beat", "a.mid"});
  EXPECT_EQ(table.out.substr(0, table.out.find('\n')),
            "SONG   TITLE  TRACKS  PARTS  SLOTS  PEAK  SUM  OVER24  FIRST  FINDINGS  KIND");
  // Two tracks, 32 parts and 4 measures * 4 beats = 16 slots. The peak of 3 voices is first
  // reached in the opening beat, shown as 1.1.
  EXPECT_NE(table.out.find("a.mid              2     32     16   1.1    3       0      -"),
            std::string::npos)
      << table.out;
  const fx::RunResult csv = fx::runScan(dir.path(), {"--format", "csv", "--parts", "32", "a.mid"});
  // The row ends with the format, the parts and the slot kind, then CRLF. No --slots is given
  // here, so the kind is the SMF default, measure.
  EXPECT_NE(csv.out.find(",smf,32,measure\r\n"), std::string::npos) << csv.out;
}

}  // namespace

namespace {

// An RCP song with 32 parts is counted by the timed count on its 192-tick
// slots; its numbers are those of the classic count where the two agree.
TEST(ScanReaders, AnRcpSongWithThirtyTwoPartsKeepsItsSlots) {
  fx::ScratchDir dir;
  // Channel 0x11 is 17, so its note shows at index 17 of a 32-part row and at 17 - 16 = 1 when
  // folded to 16 parts. Its gate of 150 outlasts its step of 96 but ends before tick 192, so it
  // counts in the first slot only.
  fx::writeFile(dir.path("a.rcp"), fx::SongBuilder()
                                       .track(0, {fx::note(60, 192, 100), fx::note(62, 192, 100)})
                                       .track(0x11, {fx::note(60, 96, 150)})
                                       .bytes());
  const json wide = scanJson(dir.path(), {"--map", "--parts", "32", "a.rcp"})["songs"][0];
  EXPECT_EQ(wide["slots"]["kind"], "ticks");
  // Slot 0 has the first note of channel 0 and the one of channel 0x11; slot 1 has the second
  // note, from 192 to 292. The last row starts at 384, where the song ends, and is all zeros.
  EXPECT_EQ(wide["map"], json({{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                               {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
  const json folded = scanJson(dir.path(), {"--map", "a.rcp"})["songs"][0];
  EXPECT_EQ(folded["map"][0][1], 1);
}

}  // namespace
