// End to end: whole runs through the counting, the reports, the part file,
// the install, the converters and the expansion, and the runs in which one
// of them fails.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/run_e2e.h"
#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/xg_bank.h"
#include "reserve/reserve_install.h"

using namespace zelt2;

using namespace fx;
using namespace e2e;

namespace {

// The 16 dots are one mark for each channel. A muted channel shows P in place of its dot, which is
// why the muted case below expects P followed by 15 dots.
const std::string DataCheck = "DATA CHECK ................ ok\n";
const std::string MapHeading = "MEAS 1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 SUM\n";

// A map row of the console: slot label, 16 cells, the sum (red above 24).
std::string row(int slot, std::vector<int> cells) {
  // Short lists are filled up with zeros, so a case names only the leading channels: row(13, {})
  // is a slot with 16 zero cells and the sum 0.
  cells.resize(16, 0);
  std::string line = std::to_string(slot);
  // The min keeps the unsigned subtraction from wrapping for labels longer than three characters;
  // those simply get no padding. Slot 1 gets two blanks in front, slot 13 gets one.
  line.insert(0, 3 - std::min<std::size_t>(3, line.size()), ' ');
  line += ' ';
  int sum = 0;
  for (int c : cells) {
    line += (c < 10 ? " " : "") + std::to_string(c) + " ";
    sum += c;
  }
  std::string total = (sum < 10 ? " " : "") + std::to_string(sum);
  // The limit of 24 is fixed here, so rows expected from a run with another capacity have to be
  // written out by hand. The second blank before the sum belongs to the red part: 8+8+8+1+2+2 = 29
  // is coloured from that blank on, while 8+8+1+2+2 = 21 stays plain.
  return sum > 24 ? line + "\x1b[31m " + total + "\x1b[37m\n" : line + " " + total + "\n";
}

std::string dots(int n) {
  return std::string(static_cast<std::size_t>(n), '.');
}

// Climbs from this source file through app and tests to the root, where examples lies. Moving the
// file to another depth changes the number of parent_path calls needed, and a relative __FILE__
// resolves only from the directory it was compiled in.
std::filesystem::path sourceDir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// The demo song with the README's command: count, map, part file, install.
TEST(PhaseMarkers, TextAndLength) {
  // The three trailing blanks belong to the marker: 29 visible characters and 3 blanks make the 32
  // checked next. Trimming them would change the bytes appended to a song.
  EXPECT_EQ(std::string(InstallMarker), "ZELT2 Voice Reserve installed   ");
  EXPECT_EQ(std::strlen(InstallMarker), 32u);
  EXPECT_EQ(std::strlen(CutoffMarker), 35u);
  EXPECT_EQ(std::strlen(Program88Marker), 28u);
  EXPECT_EQ(std::strlen(XgBankMarker), 31u);
}

TEST(RunPhases, DemoSongMainJob) {
  ScratchDir dir;
  Bytes demo = readFile((sourceDir() / "examples" / "demo.rcp").string());
  // An ASSERT, because the rest of the test is meaningless without the song, and the track walk
  // below indexes from byte 1414, where the first track starts.
  ASSERT_GT(demo.size(), 1414u) << "examples/demo.rcp is missing";
  writeFile(dir.path("demo.rcp"), demo);

  // The first argument lists song, part file and text file. The first two are given without an
  // extension and come back as demo.rcp and demo.PRT.
  RunResult r = runBinary(dir.path(), {"demo,demo,demo.txt", "-S", "-P1"});
  std::string map = MapHeading;
  // The three groups of slots sum to 17, 29 and 21, so only slots 5 to 8 are expected in red. An
  // empty slot 13 closes the map.
  for (int m = 1; m <= 4; ++m) map += row(m, {6, 8, 0, 1, 0, 0, 0, 0, 0, 2});
  for (int m = 5; m <= 8; ++m) map += row(m, {8, 8, 8, 1, 2, 0, 0, 0, 0, 2});
  for (int m = 9; m <= 12; ++m) map += row(m, {8, 8, 0, 1, 2, 0, 0, 0, 0, 2});
  map += row(13, {});
  // The whole console is compared as one string, which also fixes the order of the steps:
  // information, data check, map, install.
  EXPECT_EQ(r.out, banner() +
                       Info("demo.rcp")
                           .prt("demo.PRT")
                           .text("demo.txt")
                           .title("ZELT2 demo song: chords, drums, repeats")
                           .pattern(1) +
                       DataCheck + map + "Ex.Install " + dots(18) + " ok\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");

  Bytes song = readFile(dir.path("demo.rcp"));
  EXPECT_TRUE(endsWith(song, InstallMarker));
  // Track 7 was the first blank track; it now holds the reserve.
  std::size_t at = 1414;
  // A track starts with its own size, low byte first, and the size covers the whole track, so
  // adding six sizes leads to track 7. Bytes 34 01 in hex, for example, give 0x134 = 308.
  for (int t = 1; t < 7; ++t) at += static_cast<std::size_t>(song[at] | song[at + 1] << 8);
  // The comment field starts 8 bytes into the track and is 36 characters wide: 26 of text and 10
  // blanks of padding.
  EXPECT_EQ(text(song).substr(at + 8, 36), "Voice Reserve Ex. by ZELT2          ");
  EXPECT_EQ(text(readFile(dir.path("demo.PRT"))).substr(0, 6), "RCPPR\x01");
  std::string list = text(readFile(dir.path("demo.txt")));
  // Cuts out the first line with its line feed. Without any line feed, npos + 1 wraps to 0 and the
  // comparison fails on an empty string instead of throwing.
  EXPECT_EQ(list.substr(0, list.find('\n') + 1), std::string("ZELT2.EXE Tessalind II  Version ") +
                                                     ProgramVersion + "  " + ProgramAttribution +
                                                     "\r\n");
  // The text file marks a slot above the capacity with a word, where the console uses red. 29 is
  // the sum of slots 5 to 8.
  EXPECT_NE(list.find(" 29  over\r\n"), std::string::npos);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"demo.PRT", "demo.rcp", "demo.txt"}));
}

TEST(RunPhases, CountingOptions) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;  // after the information lines
  };
  const std::string chord = "  1  3  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0   3\n";
  const std::string empty = row(2, {});
  // Muting channel 1 silences all the notes of this song, so its map ends after one empty row.
  // With -V2 the sum 3 exceeds the capacity and turns red, far below the 24 built into row(). -T
  // drops only the map, -N the data check as well.
  const Case cases[] = {
      {"defaults", {"SONG"}, DataCheck + MapHeading + chord + empty},
      {"muted channel 1",
       {"SONG", "-M1"},
       "DATA CHECK P" + dots(15) + " ok\n" + MapHeading + row(1, {})},
      {"capacity 2: red",
       {"SONG", "-V2"},
       DataCheck + MapHeading +
           "  1  3  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0 \x1b[31m  3\x1b[37m\n" + empty},
      {"no map on the console", {"SONG", "-T"}, DataCheck},
      {"nothing counted", {"SONG", "-N"}, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), smallSong());
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.out, banner() + Info("SONG.RCP") + c.out) << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
  }
}

TEST(RunPhases, ReportFilesWithoutTheConsoleMap) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), smallSong());
  // -T silences the map on the console only; the text file still gets it, with CR LF line ends.
  RunResult r = runBinary(dir.path(), {"SONG,PART,LIST.TXT", "-T", "-P0"});
  EXPECT_EQ(r.out, banner() + Info("SONG.RCP").prt("PART.PRT").text("LIST.TXT") + DataCheck);
  std::string list = text(readFile(dir.path("LIST.TXT")));
  EXPECT_NE(list.find("\r\nFiletype : 18 track version\r\nMEAS 1  2"), std::string::npos) << list;
  EXPECT_NE(list.find("  1  3  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0   3\r\n"),
            std::string::npos);
  // Pattern 0, two slots: 80 + 60 x 2 body bytes.
  Bytes part = readFile(dir.path("PART.PRT"));
  // 8 bytes stand before the body, which makes 208 in all.
  EXPECT_EQ(part.size(), 8u + 200u);
  EXPECT_EQ(readFile(dir.path("SONG.RCP")), smallSong());
}

TEST(RunPhases, PatternOutsideZeroAndOneWritesNoReserve) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), smallSong());
  // Pattern 2 is no error: the run ends with 0, but the part file stays empty and -S prints no
  // install line and leaves the song alone.
  RunResult r = runBinary(dir.path(), {"SONG,SONG", "-P2", "-S", "-T"});
  EXPECT_EQ(r.out, banner() + Info("SONG.RCP").prt("SONG.PRT").pattern(2) + DataCheck);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(readFile(dir.path("SONG.PRT")).size(), 0u);
  EXPECT_EQ(readFile(dir.path("SONG.RCP")), smallSong());
}

TEST(RunPhases, ExpansionMakesRoomForTheReserve) {
  struct Case {
    const char* what;
    Bytes song;
    std::vector<std::string> args;
    int reserveTrack;
  };
  // Both cases need the expansion to come before the install: the full song has no blank track
  // among its first 18, and track 20 does not exist until the song is widened. The install line
  // then has 36 dots, one for each track.
  const Case cases[] = {
      {"every track in use: track 19", fullSong(), {"SONG", "-S", "-36", "-T"}, 19},
      {"track 20 exists after the expansion", smallSong(), {"SONG", "-S20", "-36", "-T"}, 20},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), c.song);
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.out, banner() + Info("SONG.RCP").fileType("Filetype : 36 track version\n") +
                         DataCheck + "Ex.Install " + dots(36) + " ok\n")
        << c.what;
    EXPECT_EQ(r.exitCode, 0) << c.what;
    Bytes song = readFile(dir.path("SONG.RCP"));
    // The byte at 0x1E6 holds the number of tracks.
    EXPECT_EQ(song[0x1E6], 36) << c.what;
    std::size_t at = 1414;
    for (int t = 1; t < c.reserveTrack; ++t)
      at += static_cast<std::size_t>(song[at] | song[at + 1] << 8);
    // Byte 2 of a track is its number, so this also proves that the walk over the sizes landed on
    // a track start.
    EXPECT_EQ(song[at + 2], c.reserveTrack) << c.what;
    EXPECT_EQ(text(song).substr(at + 8, 26), "Voice Reserve Ex. by ZELT2") << c.what;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"}) << c.what;
  }
}

TEST(RunPhases, ConvertersInTheirOrder) {
  ScratchDir dir;
  Bytes demo = readFile((sourceDir() / "examples" / "demo.rcp").string());
  writeFile(dir.path("demo.rcp"), demo);
  // The switches are given in another order than the one expected: the program runs cutoff, then
  // program, then bank conversion, and the markers at the end of the song follow that order.
  RunResult r = runBinary(dir.path(), {"demo.rcp", "-N", "-X", "-88", "-C"});
  // The cutoff line saves the cursor, prints 18 dots, restores the cursor and overwrites each dot
  // with an o.
  EXPECT_EQ(r.out, banner() + Info("demo.rcp").title("ZELT2 demo song: chords, drums, repeats") +
                       "CF. Cv \x1b[s" + dots(18) + "\x1b[u" + std::string(18, 'o') +
                       " ok\n88ProgCv " + dots(18) + " ok\nGSbankCv " + dots(18) + " ok\n");
  EXPECT_EQ(r.exitCode, 0);
  Bytes song = readFile(dir.path("demo.rcp"));
  EXPECT_TRUE(endsWith(song, std::string(CutoffMarker) + Program88Marker + XgBankMarker));
  // The strings' data entry became a GS message: the song grew by more than the markers.
  EXPECT_GT(song.size(), demo.size() + 35 + 28 + 31);
}

TEST(RunPhases, TemporaryFileFromTmp) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("tmp"));
  writeFile(dir.path("SONG.RCP"), smallSong());
  RunResult r = runBinary(dir.path(), {"SONG", "-S", "-T"}, {{"TMP", dir.path("tmp") + "/"}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  Bytes installed = readFile(dir.path("SONG.RCP"));
  EXPECT_TRUE(endsWith(installed, InstallMarker));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("tmp")));

  // A TMP folder that does not exist: the install fails, the song stays.
  RunResult bad = runBinary(dir.path(), {"SONG", "-S", "-T"}, {{"TMP", dir.path("none") + "/"}});
  EXPECT_EQ(bad.exitCode, 6) << bad.out;
  // Searching from size - 2 skips the final line feed and finds the one before the last line. In
  // "a\nb\n" it is found at 1, so the last line starts at 2.
  EXPECT_EQ(bad.out.substr(bad.out.rfind('\n', bad.out.size() - 2) + 1),
            "reserve install: cannot create " + dir.path("none") +
                "/ZELTTMP.XXXXXX: No such file or directory\n");
  // Compared with the result of the first run, not with smallSong(), because that run has already
  // changed the file.
  EXPECT_EQ(readFile(dir.path("SONG.RCP")), installed);
}

TEST(RunPhases, RewriteOfACutSongFails) {
  ScratchDir dir;
  // The song ends inside track 2: its header is there, its end event is not.
  Bytes song = truncated(fullSong(), 1414 + 52 + 50);
  // One file serves all the cases, since a failing run must leave it untouched; a case that
  // changed it would spoil those after it.
  writeFile(dir.path("SONG.RCP"), song);
  struct Case {
    std::vector<std::string> args;
    std::string tail;  // the last line
  };
  // Each message names the step that failed. The last case has no switch: the dot before the song
  // name is enough to reach the cutoff conversion.
  const Case cases[] = {
      {{"SONG", "-S1", "-T"}, "reserve install: SONG.RCP ends inside track 2\n"},
      {{"SONG", "-N", "-X"}, "XG bank conversion: SONG.RCP ends inside track 2\n"},
      {{"SONG", "-N", "-36"}, "track expansion: SONG.RCP ends inside track 2\n"},
      {{".", "SONG.RCP"}, "cutoff conversion: SONG.RCP ends inside track 2\n"},
  };
  for (const Case& c : cases) {
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, 6) << c.args[1] << "\n" << r.out;
    std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last, c.tail) << c.args[1];
    EXPECT_EQ(readFile(dir.path("SONG.RCP")), song) << c.args[1];
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"}) << c.args[1];
  }
}

TEST(RunPhases, OutputFilesThatCannotBeWritten) {
  // On Linux every write to /dev/full fails with "No space left on device". The links below give
  // it names that fit into the argument list.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), smallSong());
  std::filesystem::create_symlink("/dev/full", dir.path("full.txt"));
  std::filesystem::create_symlink("/dev/full", dir.path("full.prt"));
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  };
  // The empty middle field in the first case means no part file, so each case has exactly one
  // output that fails.
  const Case cases[] = {
      {{"SONG,,full.txt", "-T", "-S"}, "cannot write full.txt: No space left on device\n"},
      {{"SONG,full.prt", "-T", "-S"}, "cannot write full.prt: No space left on device\n"},
  };
  for (const Case& c : cases) {
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, 5) << c.args[0] << "\n" << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << c.args[0];
    // The run stops there: no install.
    EXPECT_EQ(readFile(dir.path("SONG.RCP")), smallSong()) << c.args[0];
  }
}

}  // namespace
