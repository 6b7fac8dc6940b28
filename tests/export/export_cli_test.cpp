// zelt2-export end to end: the counts survive the export, the file is a
// valid Standard MIDI File to the project's reader and to an independent
// check, the reset and the reserve come in front with the delay, the song's
// own reserve and resets are left out and listed, the .syx and hex bytes,
// and no file is written over without --force.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bench_songs.h"
#include "export/export_command_line.h"
#include "export/song_export.h"
#include "export_support.h"
#include "rcp/gs_exclusive.h"
#include "song/gs_sysex.h"
#include "support/faulty_file_system.h"
#include "support/g36_builder.h"
#include "support/random.h"
#include "support/real_songs.h"
#include "support/smf_builder.h"
#include "support/song_builder.h"

namespace {

using fx::Bytes;
using nlohmann::json;

std::vector<json> jsonLines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(json::parse(line));
  }
  return lines;
}

// Whether an RCP song holds what the export changes on purpose: a memo's
// settings (a Standard MIDI File has no memo), or a track with a tick
// offset (byte 6) or muted (byte 7).
bool roundTrips(const Bytes& song) {
  if (song.size() > 0x197 && std::string(song.begin() + 0x194, song.begin() + 0x197) == "@V2")
    return false;
  std::size_t at = 1414;
  while (at + 44 <= song.size()) {
    const std::size_t size = song[at] | song[at + 1] << 8;
    if (size < 44) break;
    if (song[at + 6] != 0 || song[at + 7] != 0) return false;
    at += size;
  }
  return true;
}

// A song of random notes, programs, repeats and references on a few
// channels (port B too), tempo changes and GS messages among them.
Bytes generatedSong(std::uint64_t seed) {
  fx::Random rng(seed);
  fx::SongBuilder song;
  song.title("GENERATED " + std::to_string(seed));
  const int tracks = 2 + rng.below(8);
  // Every track of as many measures as the first (whose measures lay the
  // slots), repeats aside.
  const int measures = 2 + rng.below(16);
  for (int t = 0; t < tracks; ++t) {
    std::vector<fx::Event> events;
    int channel = t == 0 ? 9 : rng.below(16);
    if (rng.chance(10)) channel += 16;
    for (int m = 0; m < measures; ++m) {
      const bool repeat = rng.chance(15);
      if (repeat) events.push_back(fx::repeatStart());
      if (rng.chance(20)) events.push_back(fx::bankProgram(rng.below(128), 0));
      if (rng.chance(10)) events.push_back(fx::ev(0xE7, 0, 0x30 + rng.below(0x40), 0));
      // Four quarter notes a measure, three in every fifth (a 3/4 measure
      // among the 4/4 ones), the same in every track.
      const int notes = m % 5 == 3 ? 3 : 4;
      for (int k = 0; k < notes; ++k) {
        events.push_back(fx::note(36 + rng.below(50), 48, 6 + rng.below(80), 90));
      }
      events.push_back(fx::measureEnd());
      if (repeat) events.push_back(fx::repeatEnd(2 + rng.below(2)));
    }
    song.track(channel, events);
  }
  return song.bytes();
}

struct Counted {
  std::string name;
  json song;
};

std::vector<json> scanAll(const fx::ScratchDir& dir, const std::vector<std::string>& names,
                          const std::string& slots) {
  std::vector<std::string> args = {"--format", "jsonl", "--map", "-q", "--slots", slots};
  args.insert(args.end(), names.begin(), names.end());
  const fx::RunResult r = fx::runScan(dir.path(), args);
  return jsonLines(r.out);
}

// Exports every song with --reserve none --reset none and compares the
// count of each exported file with the song's, on the slots given. Measure
// and beat slots count both sides by the same walk. The exported file may
// end with one more slot, empty: a grid of time signatures opens the slot
// that holds a file's end, a grid of measure ends does not.
void expectSameCounts(const fx::ScratchDir& dir, const std::vector<std::string>& songs,
                      const std::vector<std::string>& slotKinds = {"measure", "beat"}) {
  std::vector<std::string> mids;
  for (const std::string& name : songs) {
    const std::string mid = name + ".mid";
    const fx::RunResult r = fx::runExport(
        dir.path(), {"--reserve", "none", "--reset", "none", "--force", "-o", mid, name});
    ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, "") << name;
    mids.push_back(mid);
  }
  for (const std::string& slots : slotKinds) {
    SCOPED_TRACE("--slots " + slots);
    const std::vector<json> before = scanAll(dir, songs, slots);
    const std::vector<json> after = scanAll(dir, mids, slots);
    ASSERT_EQ(before.size(), songs.size());
    ASSERT_EQ(after.size(), songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) {
      SCOPED_TRACE(songs[i]);
      ASSERT_EQ(after[i].at("status"), "ok");
      const json& a = before[i].at("map");
      const json& b = after[i].at("map");
      ASSERT_GE(b.size(), a.size());
      ASSERT_LE(b.size(), a.size() + 1);
      for (std::size_t slot = 0; slot < b.size(); ++slot) {
        if (slot < a.size()) {
          ASSERT_EQ(b[slot], a[slot]) << "slot " << slot;
        } else {
          ASSERT_EQ(after[i].at("sums")[slot], 0) << "the extra slot is empty";
        }
      }
      EXPECT_EQ(after[i].at("channels"), before[i].at("channels"));
      EXPECT_EQ(after[i].at("peak"), before[i].at("peak"));
      EXPECT_EQ(after[i].at("over"), before[i].at("over"));
    }
  }
  // Each file is a valid Standard MIDI File to the project's reader and to
  // the independent check.
  std::vector<std::string> check = {ZELT2_SMF_CHECK};
  for (const std::string& mid : mids) {
    EXPECT_TRUE(fx::readSmfFile(dir.path(mid)).ok) << mid;
    check.push_back(mid);
  }
  const fx::RunResult checked = fx::runProgram("/usr/bin/env", dir.path(), [&] {
    std::vector<std::string> a = {"python3"};
    a.insert(a.end(), check.begin(), check.end());
    return a;
  }());
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

TEST(ExportRoundTrip, DemoAndBenchmarkSongsCountAsTheSong) {
  fx::ScratchDir dir;
  std::vector<std::string> names;
  std::filesystem::copy_file(ZELT2_DEMO_SONG, dir.path("demo.rcp"));
  names.push_back("demo.rcp");
  for (const zelt2::bench::BenchSong& s : zelt2::bench::benchSongs(true)) {
    const std::string name = s.name + ".rcp";
    fx::writeFile(dir.path(name), s.bytes);
    // The adversarial songs unroll past what a map holds: refused.
    const fx::RunResult scan = fx::runScan(dir.path(), {"--format", "jsonl", name});
    if (scan.out.find("walk-stopped") != std::string::npos) {
      const fx::RunResult r = fx::runExport(dir.path(), {name});
      EXPECT_EQ(r.exitCode, 2) << name;
      EXPECT_NE(r.err.find("too long to export"), std::string::npos) << r.err;
      EXPECT_FALSE(dir.exists(s.name + ".mid"));
      continue;
    }
    if (roundTrips(s.bytes)) names.push_back(name);
  }
  ASSERT_GT(names.size(), 3U);
  expectSameCounts(dir, names, {"measure"});
  expectSameCounts(dir, {"demo.rcp", "tiny.rcp"}, {"beat"});
  // Fixed slots count an RCP 2.0 song by the classic count, which reads the
  // song its own way (byte 7 as a start tick, its walk's shortcuts); on the
  // demo song both readings agree.
  expectSameCounts(dir, {"demo.rcp"}, {"48", "192"});
}

TEST(ExportRoundTrip, RealSongsCountAsTheSong) {
  const std::vector<std::filesystem::path> real = fx::realSongs();
  if (real.empty())
    GTEST_SKIP() << "no songs in " << fx::realSongsFolder() << " (ZELT2_REAL_SONGS)";
  fx::ScratchDir dir;
  std::vector<std::string> names;
  for (const std::filesystem::path& p : real) {
    const Bytes bytes = fx::readBytes(p.string());
    if (!roundTrips(bytes)) continue;
    const std::string name = "real" + std::to_string(names.size()) + ".rcp";
    fx::writeFile(dir.path(name), bytes);
    names.push_back(name);
  }
  if (names.empty()) GTEST_SKIP() << "every song has tick offsets, mutes or a memo";
  expectSameCounts(dir, names, {"measure"});
}

TEST(ExportRoundTrip, StandardMidiFilesAndG36SongsCountAsTheSong) {
  fx::ScratchDir dir;
  // A format 1 file with a tempo track, a part on port B, a 3/4 measure.
  fx::SmfTrack conductor;
  conductor.name("SMF SONG").tempo(0, 400000).timeSignature(0, 4, 2).timeSignature(384, 3, 2);
  fx::SmfTrack a;
  fx::SmfTrack b;
  b.port(0, 1);
  for (int k = 0; k < 16; ++k) {
    a.note(static_cast<std::uint32_t>(k * 48), 0, 60 + k % 5, 90)
        .note(static_cast<std::uint32_t>(k * 48), 9, 36, 10);
    b.note(static_cast<std::uint32_t>(k * 96), 3, 48 + k % 7, 200);
  }
  fx::writeFile(dir.path("song.mid"),
                fx::SmfBuilder().division(48).track(conductor).track(a).track(b).bytes());
  fx::G36Builder g36;
  g36.beat(3, 4);
  std::vector<fx::G36Event> events;
  for (int m = 0; m < 6; ++m) {
    for (int k = 0; k < 3; ++k) events.push_back(fx::g36Note(50 + m + k, 48, 40));
    events.push_back(fx::g36MeasureEnd());
  }
  g36.track(2, events).track(9, {fx::g36Note(38, 144, 10), fx::g36MeasureEnd()});
  fx::writeFile(dir.path("song.g36"), g36.bytes());
  expectSameCounts(dir, {"song.mid", "song.g36"}, {"measure", "beat", "48"});
  const fx::ReadBack back = fx::readSmfFile(dir.path("song.mid.mid"));
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.song.title, "SMF SONG");
  ASSERT_EQ(back.song.tracks.size(), 3U);
  EXPECT_EQ(back.song.tracks[2].events.front().part, 16 + 3) << "port B kept";
}

TEST(ExportRoundTrip, AnRcpSongKeepsItsTempo) {
  // The header's 150 quarter notes a minute, halved at tick 96 by a
  // modifier on a track without a channel.
  fx::ScratchDir dir;
  fx::SongBuilder song;
  song.headerByte(0x1C1, 150);
  song.track(0, {fx::note(60, 96, 90), fx::note(62, 96, 90), fx::measureEnd()});
  song.track(0xFF, {fx::rest(96), fx::ev(0xE7, 0, 0x20, 0), fx::measureEnd()});
  fx::writeFile(dir.path("song.rcp"), song.bytes());
  const fx::RunResult r = fx::runExport(
      dir.path(), {"--reserve", "none", "--reset", "none", "-o", "song.mid", "song.rcp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fx::ReadBack back = fx::readSmfFile(dir.path("song.mid"));
  ASSERT_TRUE(back.ok);
  ASSERT_EQ(back.song.tempos.size(), 2U);
  EXPECT_EQ(back.song.tempos[0].microsPerQuarter, 400000U);
  EXPECT_EQ(back.song.tempos[1].tick, 96U);
  EXPECT_EQ(back.song.tempos[1].microsPerQuarter, 800000U);
}

TEST(ExportRoundTrip, GeneratedSongsCountAsTheSong) {
  fx::ScratchDir dir;
  std::vector<std::string> names;
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    const std::string name = "gen" + std::to_string(seed) + ".rcp";
    fx::writeFile(dir.path(name), generatedSong(seed));
    names.push_back(name);
  }
  expectSameCounts(dir, names, {"measure"});
}

// A song that sends its own Voice Reserve and a GS reset.
Bytes songWithItsOwnSetup() {
  fx::SongBuilder song;
  song.title("OWN SETUP");
  std::vector<fx::Event> events =
      fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84}, 0, 0, 0);
  const std::vector<fx::Event> reserve =
      fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x10, 2, 2, 2, 2,   2,
                     2,    2,    2,    2,    2,    2,    2,    2,    2, 2, 2, 0x84},
                    0, 0, 0);
  events.insert(events.end(), reserve.begin(), reserve.end());
  for (int k = 0; k < 8; ++k) events.push_back(fx::note(60 + k, 24, 20));
  events.push_back(fx::measureEnd());
  song.track(0, events);
  song.track(9, {fx::note(36, 48, 10), fx::note(38, 48, 10), fx::measureEnd()});
  return song.bytes();
}

TEST(ExportFront, ResetThenReserveAfterTheDelayThenTheSong) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("own.rcp"), songWithItsOwnSetup());
  for (const auto& [delay, ticks] : {std::pair{"50", 5U}, std::pair{"500", 48U}}) {
    SCOPED_TRACE(delay);
    const fx::RunResult r = fx::runExport(
        dir.path(), {"--force", "--delay", delay, "--reserve", "pattern0", "own.rcp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // At 120 quarter notes a minute and 48 ticks a quarter: 50 ms is 4.8
    // ticks, taken up to 5; 500 ms is 48.
    const fx::ReadBack back = fx::readSmfFile(dir.path("own.mid"));
    ASSERT_TRUE(back.ok);
    const zelt2::TimedTrack& conductor = back.song.tracks.at(0);
    std::vector<std::pair<std::uint32_t, zelt2::GsSystemMessage>> front;
    for (const zelt2::TimedEvent& e : conductor.events) {
      ASSERT_TRUE(zelt2::isExclusive(e));
      front.push_back(
          {e.tick, zelt2::receivedSystemMessage(back.song.exclusiveBytes(e), e.exclusiveLength)});
    }
    ASSERT_GE(front.size(), 2U);
    EXPECT_EQ(front[0], std::make_pair(0U, zelt2::GsSystemMessage::GsReset));
    EXPECT_EQ(front[1], std::make_pair(ticks, zelt2::GsSystemMessage::VoiceReserve));
    std::uint32_t first = UINT32_MAX;
    int reserves = 0;
    for (std::size_t t = 1; t < back.song.tracks.size(); ++t) {
      for (const zelt2::TimedEvent& e : back.song.tracks[t].events) {
        first = std::min(first, e.tick);
        if (zelt2::isExclusive(e) &&
            zelt2::receivedSystemMessage(back.song.exclusiveBytes(e), e.exclusiveLength) !=
                zelt2::GsSystemMessage::None)
          ++reserves;
      }
    }
    EXPECT_EQ(first, ticks) << "the song moved just far enough";
    EXPECT_EQ(reserves, 0) << "the song's own reset and reserve are left out";
    EXPECT_NE(r.err.find("left out: the song's GS reset in track 1 at tick 0"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("left out: the song's Voice Reserve in track 1 at tick 0"),
              std::string::npos)
        << r.err;
  }
}

TEST(ExportFront, NothingInFrontKeepsTheSongsOwnMessages) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("own.rcp"), songWithItsOwnSetup());
  const fx::RunResult r =
      fx::runExport(dir.path(), {"--reserve", "none", "--reset", "none", "own.rcp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fx::ReadBack back = fx::readSmfFile(dir.path("own.mid"));
  ASSERT_TRUE(back.ok);
  int system = 0;
  for (const zelt2::TimedTrack& t : back.song.tracks) {
    for (const zelt2::TimedEvent& e : t.events) {
      if (zelt2::isExclusive(e)) ++system;
    }
  }
  EXPECT_EQ(system, 2);
  EXPECT_EQ(back.song.title, "OWN SETUP");
}

// The hex lines of --hex: two-digit numbers separated by spaces.
std::vector<Bytes> hexMessages(const std::string& out) {
  std::vector<Bytes> messages;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Bytes m;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      EXPECT_EQ(word.size(), 2U) << line;
      m.push_back(static_cast<std::uint8_t>(std::stoi(word, nullptr, 16)));
    }
    messages.push_back(m);
  }
  return messages;
}

TEST(ExportSyx, TheSyxFileAndTheHexLinesHoldTheResetAndTheReserve) {
  fx::ScratchDir dir;
  std::filesystem::copy_file(ZELT2_DEMO_SONG, dir.path("demo.rcp"));
  const fx::RunResult r =
      fx::runExport(dir.path(), {"--syx", "demo.syx", "--hex", "--capacity", "16", "demo.rcp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<Bytes> messages = hexMessages(r.out);
  ASSERT_EQ(messages.size(), 2U) << r.out;
  EXPECT_EQ(messages[0], zelt2::gsResetMessage());
  EXPECT_EQ(r.out.substr(0, 33), "F0 41 10 42 12 40 00 7F 00 41 F7\n");
  const Bytes& reserve = messages[1];
  ASSERT_EQ(reserve.size(), 8U + 16U + 2U);
  EXPECT_EQ(zelt2::receivedSystemMessage(reserve.data(), reserve.size()),
            zelt2::GsSystemMessage::VoiceReserve);
  // The checksum makes the address, data and itself a multiple of 128.
  int sum = 0;
  int voices = 0;
  for (std::size_t i = 5; i + 1 < reserve.size(); ++i) sum += reserve[i];
  for (std::size_t i = 8; i + 2 < reserve.size(); ++i) voices += reserve[i];
  EXPECT_EQ(sum % 128, 0);
  EXPECT_LE(voices, 16);
  EXPECT_GT(voices, 0);
  Bytes both = messages[0];
  both.insert(both.end(), reserve.begin(), reserve.end());
  EXPECT_EQ(fx::readBytes(dir.path("demo.syx")), both);
}

TEST(ExportFiles, NeverOverAFileWithoutForceNorOverTheSong) {
  fx::ScratchDir dir;
  std::filesystem::copy_file(ZELT2_DEMO_SONG, dir.path("demo.rcp"));
  const Bytes song = fx::readBytes(dir.path("demo.rcp"));
  fx::writeFile(dir.path("taken.mid"), Bytes{'k', 'e', 'e', 'p'});

  fx::RunResult r = fx::runExport(dir.path(), {"-o", "taken.mid", "demo.rcp"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.err.find("taken.mid: exists (give --force to replace it)"), std::string::npos);
  EXPECT_EQ(fx::readBytes(dir.path("taken.mid")), (Bytes{'k', 'e', 'e', 'p'}));

  r = fx::runExport(dir.path(), {"-o", "taken.mid", "--force", "demo.rcp"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fx::readSmfFile(dir.path("taken.mid")).ok);

  // NAME.mid beside the song; a second run refuses it without --force.
  r = fx::runExport(dir.path(), {"demo.rcp"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(dir.exists("demo.mid"));
  r = fx::runExport(dir.path(), {"demo.rcp"});
  EXPECT_EQ(r.exitCode, 4);

  // The song itself is never the output.
  r = fx::runExport(dir.path(), {"-o", "demo.rcp", "--force", "demo.rcp"});
  EXPECT_EQ(r.exitCode, 4);
  r = fx::runExport(dir.path(), {"--force", "demo.mid"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(fx::readBytes(dir.path("demo.rcp")), song);
  // No temporary file stays behind.
  for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos);
}

// Once the file is renamed into place, a folder that cannot be opened or
// synced is no failure of the export: one warning, and the file stands.
TEST(ExportFiles, AFolderThatCannotBeSyncedLeavesTheFileWithAWarning) {
  fx::ScratchDir dir;
  const Bytes song = fx::readBytes(ZELT2_DEMO_SONG);
  fx::writeFile(dir.path("demo.rcp"), song);
  for (const char* operation : {"openDirectory", "syncDirectory"}) {
    SCOPED_TRACE(operation);
    std::filesystem::remove(dir.path("demo.mid"));
    zelt2::FaultyFileSystem files;
    files.onlyCount(operation);
    files.failOperation(1);
    std::ostringstream out;
    std::ostringstream err;
    const zelt2::ExportCommand command = zelt2::parseExportCommandLine(
        {"zelt2-export", "--reserve", "none", dir.path("demo.rcp")}, out, err);
    ASSERT_EQ(command.outcome, zelt2::ExportParse::Run);
    EXPECT_EQ(zelt2::runExport(command.options, out, err, files), 0) << err.str();
    EXPECT_EQ(files.failedOperation(), operation);
    EXPECT_TRUE(std::filesystem::exists(dir.path("demo.mid")));
    EXPECT_NE(err.str().find("may not yet survive a power cut"), std::string::npos) << err.str();
  }
}

TEST(ExportCommandLine, RefusalsAndUnreadableSongs) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("text.rcp"), Bytes{'h', 'i'});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--reserve", "pattern2", "text.rcp"}, 3, "--reserve"},
      {{"--reset", "gm", "text.rcp"}, 3, "--reset"},
      {{"--delay", "-1", "text.rcp"}, 3, "--delay"},
      {{"--capacity", "0", "text.rcp"}, 3, "--capacity"},
      {{}, 3, "SONG"},
      {{"text.rcp"}, 2, "text.rcp: not a song"},
      {{"missing.rcp"}, 2, "missing.rcp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const fx::RunResult r = fx::runExport(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const fx::RunResult help = fx::runExport(dir.path(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--steal"), std::string::npos);
  EXPECT_NE(help.out.find("--priority"), std::string::npos);
}

}  // namespace
