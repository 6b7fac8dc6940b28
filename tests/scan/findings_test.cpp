// Each finding of zelt2-scan on a small song that shows it, and songs
// that must not show it.

#include <gtest/gtest.h>

#include "scan_support.h"

namespace {

using fx::Bytes;
using fx::Event;
using fx::SongBuilder;
using nlohmann::json;

// Scans one song with the options and gives its JSON object.
json scanOne(const Bytes& song, const std::vector<std::string>& options = {}) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("song.rcp"), song);
  std::vector<std::string> args = {"--format", "jsonl"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("song.rcp");
  fx::RunResult r = fx::runScan(dir.path(), args);
  std::vector<json> lines = fx::jsonLines(r.out);
  EXPECT_EQ(lines.size(), 1u) << r.err;
  if (lines.empty()) return json::object();
  // A finding's text does not repeat its subject: the track, the channel
  // and the slot are fields of their own.
  for (const json& f : lines[0].at("findings")) {
    const std::string text = f.at("text");
    EXPECT_EQ(text.find("MEAS"), std::string::npos) << text;
    if (f.at("track").is_number()) {
      EXPECT_EQ(text.find("track " + std::to_string(f.at("track").get<int>())), std::string::npos)
          << text;
    }
    if (f.at("channel").is_number()) {
      EXPECT_EQ(text.find("channel " + std::to_string(f.at("channel").get<int>())),
                std::string::npos)
          << text;
    }
  }
  return lines[0];
}

// The findings of one kind.
std::vector<json> findings(const json& song, const std::string& kind) {
  // The findings keep the order of the scan, which the tests rely on when they index the result.
  std::vector<json> out;
  for (const json& f : song.at("findings"))
    if (f.at("kind") == kind) out.push_back(f);
  return out;
}

std::vector<Event> chord(int notes, int step = 192, int gate = 190) {
  // All notes but the last have step 0, so they start on the same tick, and the last one carries
  // the step for the whole chord. With the defaults a chord fills one slot of 192 ticks, and its
  // gate of 190 ends before the next chord starts.
  std::vector<Event> out;
  for (int k = 0; k < notes; ++k) out.push_back(fx::note(40 + k, k + 1 == notes ? step : 0, gate));
  return out;
}

// With the default step of 0 the message takes no time, so the chord after it starts on the same
// tick. The two helpers below work the same way.
std::vector<Event> voiceReserve(int step = 0) {
  return fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x10, 2, 2, 2, 2,   2,
                        2,    2,    2,    2,    2,    2,    2,    0,    0, 0, 0, 0x84},
                       0, 0, step);
}
std::vector<Event> gsReset(int step = 0) {
  return fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84}, 0, 0, step);
}
std::vector<Event> systemModeSet(int step = 0) {
  return fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x00, 0x00, 0x7F, 0x01, 0x84}, 0, 0, step);
}

TEST(ScanFindings, VoiceReserveInSongByExclusiveAndByRolandEvents) {
  json song =
      scanOne(SongBuilder()
                  .track(0, fx::cat({chord(2), chord(2), voiceReserve(), chord(2)}))
                  .track(1, {fx::rolandBase(0x01), fx::rolandParam(0x12, 4), fx::note(60, 10, 5)})
                  .bytes());
  // Tracks are counted from 1 and slots from 0. The two chords before the exclusive fill slots 0
  // and 1, which puts it in slot 2. On the second track the base must come before the parameter
  // that builds on it, and a single value written this way is enough for a finding.
  std::vector<json> f = findings(song, "voice-reserve-in-song");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].at("track"), 1);
  EXPECT_EQ(f[0].at("slot"), 2);
  EXPECT_EQ(f[1].at("track"), 2);
  EXPECT_EQ(f[1].at("slot"), 0);
}

// After zelt2 -S: the reserve track it installed is the installed reserve,
// not the song's own, and the song counts as before the install (as the
// re-run counts it); a Voice Reserve of the song's own is still its own.
TEST(ScanFindings, ReserveTrackThatZelt2InstalledIsNotTheSongs) {
  fx::ScratchDir dir;
  const Bytes song = SongBuilder()
                         .track(0, fx::cat({chord(20), chord(12), chord(26)}))
                         .track(1, fx::cat({chord(3), voiceReserve(), chord(3), chord(3)}))
                         .bytes();
  fx::writeFile(dir.path("song.rcp"), song);
  const json before = scanOne(song);
  fx::RunResult install = fx::runZelt2(dir.path(), {"song.rcp", "-S", "-P1", "-T"});
  ASSERT_EQ(install.exitCode, 0) << install.out;
  const Bytes installed = fx::readFile(dir.path("song.rcp"));
  ASSERT_NE(installed, song);
  json after = scanOne(installed);
  std::vector<json> mine = findings(after, "installed-reserve");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].at("track"), 3);  // the first blank track
  std::vector<json> own = findings(after, "voice-reserve-in-song");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].at("track"), 2);
  for (const char* key : {"lastMeasure", "peak", "over", "channels"}) {
    EXPECT_EQ(after.at(key), before.at(key)) << key;
  }
  // A second install replaces the first; the scan sees one reserve track.
  ASSERT_EQ(fx::runZelt2(dir.path(), {"song.rcp", "-S", "-P1", "-T"}).exitCode, 0);
  EXPECT_EQ(findings(scanOne(fx::readFile(dir.path("song.rcp"))), "installed-reserve").size(), 1u);
  EXPECT_TRUE(findings(before, "installed-reserve").empty());
}

TEST(ScanFindings, ResetOrSystemModeAfterTheFirstTick) {
  json late = scanOne(SongBuilder()
                          .track(0, fx::cat({chord(1), gsReset(), chord(1)}))
                          .track(1, fx::cat({chord(1), chord(1), chord(1), systemModeSet()}))
                          .bytes());
  // One chord of 192 ticks comes before the reset, so it falls in slot 1; three come before the
  // system mode set, so it falls in slot 3.
  std::vector<json> f = findings(late, "reset-after-start");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].at("track"), 1);
  EXPECT_EQ(f[0].at("slot"), 1);
  EXPECT_NE(f[0].at("text").get<std::string>().find("GS reset"), std::string::npos);
  EXPECT_EQ(f[1].at("track"), 2);
  EXPECT_EQ(f[1].at("slot"), 3);
  EXPECT_NE(f[1].at("text").get<std::string>().find("system mode set"), std::string::npos);

  // At the first tick a reset is where it belongs.
  json early =
      scanOne(SongBuilder().track(0, fx::cat({gsReset(), systemModeSet(), chord(3)})).bytes());
  // Both messages have step 0, so the second one still stands at the first tick.
  EXPECT_TRUE(findings(early, "reset-after-start").empty());
}

TEST(ScanFindings, UnknownVoiceOnMelodicChannelsOnly) {
  // Bank 1, program 0 is not in the voice table; bank 0, program 3 is.
  Bytes bytes =
      SongBuilder()
          .track(
              0,
              fx::cat(
                  {{fx::bankProgram(3, 0)}, chord(1), {fx::bankProgram(0, 1)}, chord(2), chord(2)}))
          .track(9, fx::cat({{fx::bankProgram(0, 1)}, chord(2)}))
          .bytes();
  // The helper takes the program first and the bank second, so bankProgram(0, 1) is bank 1,
  // program 0. Channel 10 gets the same change and must stay without a finding.
  json song = scanOne(bytes, {"--unknown-voices", "1"});
  std::vector<json> f = findings(song, "unknown-voice");
  // Two chords play with the unknown program, in slots 1 and 2, but it is reported once, at the
  // first of them.
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].at("track"), 1);
  EXPECT_EQ(f[0].at("slot"), 1);
  EXPECT_EQ(f[0].at("channel"), 1);
  EXPECT_NE(f[0].at("text").get<std::string>().find("bank 1 program 0"), std::string::npos);
  EXPECT_NE(f[0].at("text").get<std::string>().find("counted as 1 voices"), std::string::npos);
  // The unknown program counts as the setting says: 2 notes of 1 voice.
  EXPECT_EQ(song.at("channels")[0].at("peak"), 2);

  // A program change that no note follows is not met.
  json silent = scanOne(SongBuilder().track(0, {fx::bankProgram(0, 1), fx::rest(192)}).bytes());
  EXPECT_TRUE(findings(silent, "unknown-voice").empty());
}

TEST(ScanFindings, UnderReservedUnderThePatternInForce) {
  // Channel 1 needs 20 voices, channel 2 10: pattern 0 with 24 voices gives
  // channel 1 14 and channel 2 10.
  Bytes bytes = SongBuilder().track(0, chord(20)).track(1, chord(10)).bytes();
  json song = scanOne(bytes, {"--reserve-pattern", "0", "--map"});
  std::vector<json> f = findings(song, "under-reserved");
  // Channel 1 is 20 - 14 = 6 voices short. Channel 2 needs 10 and gets 10, and an exact fit is no
  // finding.
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].at("channel"), 1);
  EXPECT_EQ(f[0].at("slot"), 0);
  // The shortage belongs to a channel as a whole, so the finding names no track.
  EXPECT_EQ(f[0].at("track"), nullptr);
  EXPECT_NE(f[0].at("text").get<std::string>().find("needs 20 voices"), std::string::npos);
  EXPECT_NE(f[0].at("text").get<std::string>().find("gives it 14"), std::string::npos);
  EXPECT_EQ(song.at("reserve")[0][0], 14);
  EXPECT_EQ(song.at("reserve")[0][1], 10);
  // Slot 0 holds the chords and slot 1 is where the song ends; each starts a reserve of its own.
  EXPECT_EQ(song.at("reserveStarts"), json::array({0, 1}));

  // No reserve pattern in force: nothing to check.
  EXPECT_TRUE(findings(scanOne(bytes), "under-reserved").empty());
  // The memo's auto setup puts a pattern in force.
  Bytes memo = SongBuilder().memoLine("@V2 001").track(0, chord(20)).track(1, chord(10)).bytes();
  // No option is given here, so the pattern can come only from the memo. The last check scans the
  // same bytes with the auto setup turned off and finds no pattern.
  json fromMemo = scanOne(memo);
  EXPECT_EQ(fromMemo.at("settings").at("reservePattern"), 1);
  EXPECT_EQ(fromMemo.at("settings").at("autoSetupApplied"), true);
  EXPECT_EQ(findings(fromMemo, "under-reserved").size(), 1u);
  EXPECT_EQ(scanOne(memo, {"--no-auto-setup"}).at("settings").at("reservePattern"), nullptr);
}

TEST(ScanFindings, SecondPortChannel) {
  // Channel index 17 is the second channel of the second port. Its voices are counted on channel
  // 2, as the peak of 3 shows.
  json song = scanOne(SongBuilder().track(0, chord(2)).track(17, chord(3)).bytes());
  std::vector<json> f = findings(song, "second-port-channel");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].at("track"), 2);
  EXPECT_EQ(f[0].at("channel"), 2);
  EXPECT_EQ(song.at("channels")[1].at("peak"), 3);
}

TEST(ScanFindings, WalkStoppedByTheMeasureLimitOrALoopBound) {
  // 255 x 255 passes of one slot: far beyond the measure limit.
  json limit =
      scanOne(SongBuilder()
                  .track(2, fx::cat({{fx::repeatStart(), fx::repeatStart()},
                                     chord(1),
                                     {fx::measureEnd(), fx::repeatEnd(255), fx::repeatEnd(255)}}))
                  .bytes());
  std::vector<json> f = findings(limit, "walk-stopped");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].at("track"), 1);
  EXPECT_EQ(f[0].at("channel"), 3);
  // The repeats ask for 65025 slots, and the finding carries the slot at which the walk gave up.
  EXPECT_EQ(f[0].at("slot"), 2045);
  EXPECT_NE(f[0].at("text").get<std::string>().find("measure limit"), std::string::npos);

  // Five nested repeats of 255 around a passage that takes no time.
  std::vector<Event> zero;
  // Nested like this the passage would run 255 to the fifth power times, over a million million.
  // No tick passes inside it, so the measure limit can never end the walk and a bound on the loops
  // themselves has to.
  for (int k = 0; k < 5; ++k) zero.push_back(fx::repeatStart());
  zero.push_back(fx::ev(0xE6, 0));
  for (int k = 0; k < 5; ++k) zero.push_back(fx::repeatEnd(255));
  json loop = scanOne(SongBuilder().track(0, fx::cat({chord(2), zero, chord(2)})).bytes());
  f = findings(loop, "walk-stopped");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].at("text").get<std::string>().find("loop"), std::string::npos);

  EXPECT_TRUE(findings(scanOne(SongBuilder().track(0, chord(2)).bytes()), "walk-stopped").empty());
}

TEST(ScanFindings, SongThatEndsInsideATrack) {
  // The track has no end event, and pad(false) keeps the builder from adding tracks behind it, so
  // the file stops right after the last chord.
  fx::Track cut;
  cut.channel = 0;
  cut.events = fx::cat({chord(3), chord(3)});
  cut.withEnd = false;
  json song = scanOne(SongBuilder().track(0, chord(2)).track(cut).pad(false).bytes());
  std::vector<json> f = findings(song, "ends-inside-track");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].at("track"), 2);
  // An early end is only a finding: the song is still counted and its status stays ok.
  EXPECT_EQ(song.at("status"), "ok");
  // Both tracks are on channel 1: 2 + 3 voices.
  EXPECT_EQ(song.at("channels")[0].at("peak"), 5);

  // All tracks there but fewer than the header says.
  json shortSong = scanOne(SongBuilder().track(0, chord(2)).pad(false).bytes());
  EXPECT_EQ(findings(shortSong, "ends-inside-track").size(), 1u);
  EXPECT_TRUE(
      findings(scanOne(SongBuilder().track(0, chord(2)).bytes()), "ends-inside-track").empty());
}

TEST(ScanFindings, PlainSongHasNone) {
  json song =
      scanOne(SongBuilder().track(0, fx::cat({gsReset(), chord(4)})).track(9, chord(2)).bytes());
  // The reset stands at the first tick and the second chord is on the rhythm channel, so neither
  // gives a finding. The dump names the culprit if one turns up.
  EXPECT_TRUE(song.at("findings").empty()) << song.at("findings").dump();
  EXPECT_EQ(song.at("rhythmChannels"), json::array({10}));
}

}  // namespace
