// zelt2-scan as a user meets it: exit statuses, the formats, the order of
// the output under -j, the schema, bad files in a collection, and that a
// song is never opened for writing.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "scan/collection.h"
#include "scan/scan_command_line.h"
#include "scan/scan_output.h"
#include "scan/scan_run.h"
#include "scan_support.h"
#include "support/faulty_file_system.h"

namespace {

using fx::Bytes;
using fx::SongBuilder;
using nlohmann::json;

// The notes start together: step 0 on all but the last leaves the clock where it is, and the last
// one's 192 moves it on. The keys differ, so 30 voices are keys 40 to 69 sounding at once, a peak
// of 30 in the first slot. With 0 the track gets no notes.
Bytes songWithVoices(int voices) {
  std::vector<fx::Event> chord;
  for (int k = 0; k < voices; ++k)
    chord.push_back(fx::note(40 + k, k + 1 == voices ? 192 : 0, 180));
  return SongBuilder().track(0, chord).bytes();
}

// Runs the Python validator in dir, so file is a name relative to dir; kind is the format, "json"
// or "jsonl". An accepted document gives "", a refused one the validator's own output, and exit
// status 77 gives "skip", which the caller must test for before it compares the result with "".
std::string schemaCheck(const std::string& dir, const std::string& kind, const std::string& file) {
  fx::RunResult r =
      fx::runProgram("/usr/bin/python3", dir, {ZELT2_SCHEMA_CHECK, ZELT2_SCAN_SCHEMA, kind, file});
  if (r.exitCode == 77) return "skip";
  return r.exitCode == 0 ? "" : r.out + r.err;
}

// The songs sit on either side of the limits used: 10 voices fit everywhere, 30 are over 24 but
// fit in 32. That separates status 0 from 1 without touching the files between cases.
TEST(ScanExitStatus, Table) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("small.rcp"), songWithVoices(10));
  fx::writeFile(dir.path("big.rcp"), songWithVoices(30));
  fx::writeFile(dir.path("notes.txt"), Bytes{'h', 'i'});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  // A refused file outweighs a song over capacity: big.rcp with missing.rcp gives 2, not 1. With
  // several capacities one exceeded is enough, so "32,24" gives 1 for 30 voices. notes.txt counts
  // as refused only when it is named; found through "." it leaves the status at 1, which comes
  // from big.rcp.
  const std::vector<Case> cases = {
      {{"small.rcp"}, 0},
      {{"small.rcp", "big.rcp"}, 1},
      {{"--capacity", "32", "small.rcp", "big.rcp"}, 0},
      {{"--capacity", "32,24", "big.rcp"}, 1},
      {{"small.rcp", "notes.txt"}, 2},
      {{"big.rcp", "missing.rcp"}, 2},
      {{"."}, 1},  // notes.txt in a folder is passed over
      {{"--bogus", "small.rcp"}, 3},
      {{"--capacity", "0", "small.rcp"}, 3},
      {{"--capacity", "x", "small.rcp"}, 3},
      {{"--interval", "0", "small.rcp"}, 3},
      {{"--interval", "513", "small.rcp"}, 3},
      {{"--rhythm", "17", "small.rcp"}, 3},
      {{"--mute", "1,,2", "small.rcp"}, 3},
      {{"--module", "sc99", "small.rcp"}, 3},
      {{"--unknown-voices", "3", "small.rcp"}, 3},
      {{"--reserve-pattern", "2", "small.rcp"}, 3},
      {{"--format", "xml", "small.rcp"}, 3},
      {{"-j", "0", "small.rcp"}, 3},
      {{}, 3},
      {{"--help"}, 0},
      {{"--version"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fx::RunResult r = fx::runScan(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // Only a refused command line must leave standard output empty; with status 2 the songs that
    // could be read are still printed.
    if (c.exitCode == 3) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("zelt2-scan: "), std::string::npos);
    }
  }
}

TEST(ScanCommandLineText, HelpVersionAndMessages) {
  fx::ScratchDir dir;
  fx::RunResult help = fx::runScan(dir.path(), {"--help"});
  EXPECT_NE(help.out.find("Usage: zelt2-scan"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
  EXPECT_NE(help.out.find("3  the command line was refused"), std::string::npos);
  EXPECT_EQ(help.err, "");
  fx::RunResult version = fx::runScan(dir.path(), {"--version"});
  // rfind with position 0 looks at the start only, so this is a "begins with" test; the version
  // number itself is left open.
  EXPECT_EQ(version.out.rfind("zelt2-scan ", 0), 0u);

  fx::writeFile(dir.path("song.rcp"), songWithVoices(4));
  fx::RunResult refused = fx::runScan(dir.path(), {"song.rcp", "missing.rcp"});
  // Compared whole, so a second message or a stray warning fails the test. The refusal goes to
  // standard error, while the song that was read and the summary stay on standard output.
  EXPECT_EQ(refused.err, "zelt2-scan: missing.rcp: cannot read: No such file or directory\n");
  EXPECT_NE(refused.out.find("song.rcp"), std::string::npos);
  EXPECT_NE(refused.out.find("1 song read, 0 over 24, 1 file refused"), std::string::npos);
}

// Every bad value: "zelt2-scan: --option: VALUE is not WHAT", the hint,
// nothing on standard output, exit status 3.
TEST(ScanCommandLineText, EveryBadValueGetsOneMessageStyle) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The message names the long option even when the short one was typed (-j becomes --jobs).
  // Capacity and module lists quote just the bad item, 256 out of "24,256", but channel lists
  // quote the whole value, "1,,2". Names are matched with their case, so JSON is refused. The five
  // digits of 00024 are refused although 0024 is accepted in the next test.
  const std::vector<Case> cases = {
      {{"--capacity", "0"}, "--capacity: 0 is not a number from 1 to 255"},
      {{"--capacity", "24,256"}, "--capacity: 256 is not a number from 1 to 255"},
      {{"--capacity", "x"}, "--capacity: x is not a number from 1 to 255"},
      {{"--capacity=00024"}, "--capacity: 00024 is not a number from 1 to 255"},
      {{"--interval", "513"}, "--interval: 513 is not a number from 1 to 512"},
      {{"--interval", "x"}, "--interval: x is not a number from 1 to 512"},
      {{"-j", "0"}, "--jobs: 0 is not a number from 1 to 1024"},
      {{"--unknown-voices", "x"}, "--unknown-voices: x is not a number from 0 to 2"},
      {{"--reserve-pattern", "2"}, "--reserve-pattern: 2 is not a number from 0 to 1"},
      {{"--rhythm", "17"}, "--rhythm: 17 is not a list of channels from 1 to 16"},
      {{"--mute", "1,,2"}, "--mute: 1,,2 is not a list of channels from 1 to 16"},
      {{"--priority", "1,"}, "--priority: 1, is not a list of channels from 1 to 16"},
      {{"--module", "sc55,sc99"}, "--module: sc99 is not one of sc55, sc55mk2, sc88, sc88pro"},
      {{"--format", "JSON"}, "--format: JSON is not one of table, csv, json, jsonl"},
      {{"--color", "sometimes"}, "--color: sometimes is not one of auto, always, never"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The parser expects the program's name first, as in argv. The song path is added because a
    // command line without one is refused too; with it, the bad value is the only cause left. The
    // file need not exist, since only the parser runs.
    std::vector<std::string> args = {"zelt2-scan"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("song.rcp");
    // Fresh streams for every case, because the exact comparisons below would otherwise see the
    // text of the cases before.
    std::ostringstream out;
    std::ostringstream err;
    zelt2::ScanCommand command = zelt2::parseScanCommandLine(args, out, err);
    EXPECT_EQ(command.outcome, zelt2::ScanParse::Refused);
    EXPECT_EQ(command.exitCode, 3);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "zelt2-scan: " + c.message + "\nRun with --help for the options.\n");
  }
}

// What the command line means: the capacities in their columns' order
// (numbers, then modules), names mapped by their tables, numbers read as
// before ("0024" is 24).
TEST(ScanCommandLineText, AcceptedValuesAndTheirMeaning) {
  std::ostringstream out;
  std::ostringstream err;
  // Mixes the accepted spellings on purpose: value as the next argument, value after "=", and the
  // number joined to -j. --capacity and --module are both given twice, to show that repeats add to
  // the list instead of replacing it.
  zelt2::ScanCommand c = zelt2::parseScanCommandLine({"zelt2-scan",
                                                      "--module",
                                                      "sc88pro,sc55",
                                                      "--capacity",
                                                      "0024,30",
                                                      "--capacity=7",
                                                      "--module=sc55mk2",
                                                      "--format",
                                                      "csv",
                                                      "--map",
                                                      "--color=never",
                                                      "--rhythm",
                                                      "none",
                                                      "--mute",
                                                      "3,4",
                                                      "--reserve-pattern",
                                                      "0",
                                                      "--unknown-voices",
                                                      "1",
                                                      "--voice-table=builtin",
                                                      "-j4",
                                                      "a.rcp",
                                                      "b"},
                                                     out, err);
  ASSERT_EQ(c.outcome, zelt2::ScanParse::Run) << err.str();
  const zelt2::ScanOptions& o = c.options;
  // 24, 30 and 7 come from the two --capacity options, then 64, 24 and 28 from sc88pro, sc55 and
  // sc55mk2, although --module stood first on the command line. The second 24 is kept: duplicates
  // are not merged.
  EXPECT_EQ(o.capacities, (std::vector<int>{24, 30, 7, 64, 24, 28}));
  EXPECT_EQ(o.format, zelt2::ScanFormat::Csv);
  EXPECT_FALSE(o.map);  // only JSON carries a map
  EXPECT_EQ(o.color, zelt2::ColorMode::Never);
  // "none" gives a list that is present but empty, which is not the same as the option left out;
  // the plain command line below has no value here at all.
  ASSERT_TRUE(o.rhythm.has_value());
  EXPECT_TRUE(o.rhythm->empty());
  EXPECT_EQ(o.mute, (std::vector<int>{3, 4}));
  EXPECT_EQ(o.reservePattern, 0);
  EXPECT_EQ(o.unknownVoices, 1);
  // --voice-table=builtin, given here after the modules, leaves no tone table set. Without it the
  // first module would have chosen one, as the sc88pro case further down shows.
  EXPECT_FALSE(o.tones.has_value());
  EXPECT_EQ(o.jobs, 4);
  EXPECT_EQ(o.paths, (std::vector<std::string>{"a.rcp", "b"}));

  // out and err still hold whatever the earlier parse wrote; that does no harm here, as only the
  // returned options are looked at.
  zelt2::ScanCommand plain = zelt2::parseScanCommandLine({"zelt2-scan", "a.rcp"}, out, err);
  EXPECT_EQ(plain.options.capacities, std::vector<int>{24});
  EXPECT_FALSE(plain.options.rhythm.has_value());
  EXPECT_FALSE(plain.options.reservePattern.has_value());
  EXPECT_EQ(plain.options.format, zelt2::ScanFormat::Table);
  EXPECT_EQ(plain.options.color, zelt2::ColorMode::Auto);
  EXPECT_FALSE(plain.options.tones.has_value());
  // The first module named sets the tables: sc88pro takes the SC-88's.
  zelt2::ScanCommand modules =
      zelt2::parseScanCommandLine({"zelt2-scan", "--module", "sc88pro,sc55", "a.rcp"}, out, err);
  EXPECT_EQ(modules.options.tones, zelt2::ToneModule::Sc88);
  // The help names every module with its voices (its lines wrapped at
  // blanks).
  zelt2::parseScanCommandLine({"zelt2-scan", "--help"}, out, err, 200);
  // The phrase is searched for in one piece, so it is found only if no line break falls inside it;
  // that depends on the width of 200 passed above. out is shared with the earlier calls, hence a
  // search and not a comparison.
  EXPECT_NE(out.str().find("A module by name: sc55 (24), sc55mk2 (28), sc88, sc88pro (64)"),
            std::string::npos);
}

TEST(ScanCommandLineText, ChannelListsAndPriority) {
  // One vector serves all the calls, so the "none" case also proves that the parser clears what
  // "10,1,16" left in it. Channels keep the order typed and stay numbered from 1.
  std::vector<int> channels;
  EXPECT_TRUE(zelt2::parseChannelList("10,1,16", channels));
  EXPECT_EQ(channels, (std::vector<int>{10, 1, 16}));
  EXPECT_TRUE(zelt2::parseChannelList("none", channels));
  EXPECT_TRUE(channels.empty());
  // Just outside the range on both sides, an empty last item, a letter, a sign and a wrong
  // separator. What channels holds after a refusal is not checked, so callers should not count on
  // it.
  for (const char* bad : {"0", "17", "1,", "a", "-1", "1;2"}) {
    EXPECT_FALSE(zelt2::parseChannelList(bad, channels)) << bad;
  }
  // Named channels first, each once; the others follow in their order.
  zelt2::PriorityOrder order = zelt2::priorityStartingWith({10, 1, 10});
  // Channels go in as 1 to 16 and come out as 0 to 15: 10 and 1 become 9 and 0, the repeated 10 is
  // dropped, and the rest follow from 1 upwards without 9. The result has all 16 entries.
  EXPECT_EQ(order, (zelt2::PriorityOrder{9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}));
}

TEST(ScanFormats, TableCsvAndTitles) {
  fx::ScratchDir dir;
  // "テスト" in Shift_JIS.
  fx::writeFile(
      dir.path("jp.rcp"),
      SongBuilder().title("\x83\x65\x83\x58\x83\x67").track(0, {fx::note(60, 192, 100)}).bytes());
  // The comma in the name makes the CSV writer quote the field. 26 voices lie between the
  // capacities of sc55 (24) and sc55mk2 (28), so the same song is over in one column and not in
  // the other.
  fx::writeFile(dir.path("a,b.rcp"), songWithVoices(26));
  fx::RunResult table = fx::runScan(dir.path(), {"--module", "sc55,sc55mk2", "jp.rcp", "a,b.rcp"});
  EXPECT_EQ(table.exitCode, 1);
  // Four lines are expected, with nothing between the songs and the summary. Named files keep the
  // order of the command line: jp.rcp comes first although "a,b.rcp" would sort before it.
  std::istringstream lines(table.out);
  std::string heading, first, second, summary;
  std::getline(lines, heading);
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, summary);
  EXPECT_EQ(heading.rfind("SONG", 0), 0u);
  EXPECT_NE(heading.find("OVER24  FIRST  OVER28  FIRST"), std::string::npos);
  EXPECT_NE(first.find("テスト"), std::string::npos);
  EXPECT_EQ(summary,
            "2 songs read, 1 over 24, 0 over 28, 0 files refused; voices by the SC-55 tones "
            "(firmware 1.20)");
  // Not a terminal: no colour.
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  // Standard output is captured here, not a terminal, so this colour comes from --color=always
  // alone. The sequence looked for is the ANSI one for red.
  fx::RunResult colored = fx::runScan(dir.path(), {"--color=always", "a,b.rcp"});
  EXPECT_NE(colored.out.find("\x1b[31m"), std::string::npos);

  // The whole output is compared, CRLF line ends included. 26 voices against 24 give one slot
  // over, the first being slot 0. The sizes differ by 100 bytes, 25 more notes at 4 bytes each. A
  // file that cannot be read still gets a row with every column, its reason under status, so that
  // rows keep the same number of fields.
  fx::RunResult csv = fx::runScan(dir.path(), {"--format", "csv", "jp.rcp", "a,b.rcp", "nope.rcp"});
  EXPECT_EQ(csv.out,
            "path,title,status,bytes,tracks,lastMeasure,peakSlot,peakSum,over24,firstOver24,"
            "findings,format,parts,slots\r\n"
            "jp.rcp,テスト,ok,2282,18,1,0,1,0,,,rcp,16,ticks\r\n"
            "\"a,b.rcp\",TEST SONG,ok,2382,18,1,0,26,1,0,,rcp,16,ticks\r\n"
            "nope.rcp,,cannot read: No such file or directory,0,,,,,,,,,,\r\n");
}

TEST(ScanFormats, ColourFollowsTheTerminalAndNoColor) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("big.rcp"), songWithVoices(30));
  zelt2::ScanOptions options;
  options.paths = {dir.path("big.rcp")};
  options.jobs = 1;
  // Calls the scan in this process, because a captured child never has a terminal; the console's
  // flags play the terminal and the no-colour setting instead. options is captured by reference,
  // so each call must set the mode again. The result tells whether an escape character was
  // printed.
  auto run = [&](bool terminal, bool noColor, zelt2::ColorMode mode) {
    std::ostringstream out;
    std::ostringstream err;
    options.color = mode;
    zelt2::ScanConsole console{out, err, terminal, false, noColor};
    zelt2::runScan(options, console);
    return out.str().find('\x1b') != std::string::npos;
  };
  // Auto needs both a terminal and no request against colour. Never wins over a terminal, and
  // Always wins over both a missing terminal and the no-colour setting.
  EXPECT_TRUE(run(true, false, zelt2::ColorMode::Auto));
  EXPECT_FALSE(run(true, true, zelt2::ColorMode::Auto));
  EXPECT_FALSE(run(false, false, zelt2::ColorMode::Auto));
  EXPECT_FALSE(run(true, false, zelt2::ColorMode::Never));
  EXPECT_TRUE(run(false, true, zelt2::ColorMode::Always));
}

TEST(ScanFormats, DisplayWidthAndCsvFields) {
  EXPECT_EQ(zelt2::displayWidth("abc"), 3);
  // Width is counted in terminal columns, not bytes or characters: three kana take two columns
  // each.
  EXPECT_EQ(zelt2::displayWidth("テスト"), 6);
  // The text needs 12 columns. Three kana take 6 and the ellipsis 1, which fills the 7 exactly.
  EXPECT_EQ(zelt2::fitToWidth("テストテスト", 7), "テスト…");
  // The escape character becomes a blank, so a song's title cannot send control sequences to the
  // terminal. A text shorter than the width is returned without padding.
  EXPECT_EQ(zelt2::fitToWidth("a\x1b[2Jb", 10), "a [2Jb");
  EXPECT_EQ(zelt2::csvField("plain"), "plain");
  // The comma and the quotes each call for an enclosed field, and quotes inside it are doubled.
  EXPECT_EQ(zelt2::csvField("say \"hi\", ok"), "\"say \"\"hi\"\", ok\"");
}

// A collection of mixed songs, some of them refused.
void writeCollection(const fx::ScratchDir& dir, std::uint64_t songs = 40) {
  std::filesystem::create_directories(dir.path("songs/sub"));
  for (std::uint64_t seed = 1; seed <= songs; ++seed) {
    std::string folder = seed % 3 == 0 ? "songs/sub/" : "songs/";
    fx::writeFile(dir.path(folder + "r" + std::to_string(seed) + ".rcp"), fx::randomSong(seed));
  }
  fx::writeFile(dir.path("songs/demo.rcp"), fx::readFile(ZELT2_DEMO_SONG));
  fx::writeFile(dir.path("songs/short.rcp"), fx::truncated(songWithVoices(3), 700));
  fx::writeFile(dir.path("songs/sub/empty.RCP"), Bytes{});
}

TEST(ScanOrder, SameBytesForAnyNumberOfJobs) {
  fx::ScratchDir dir;
  writeCollection(dir);
  for (const char* format : {"table", "csv", "json", "jsonl"}) {
    SCOPED_TRACE(format);
    fx::RunResult one = fx::runScan(dir.path(), {"--format", format, "--map", "-j1", "songs"});
    fx::RunResult eight = fx::runScan(dir.path(), {"--format", format, "--map", "-j8", "songs"});
    // Status 2 comes from the two refused files, so the comparison covers their messages on
    // standard error as well as the songs' lines.
    EXPECT_EQ(one.exitCode, 2);
    EXPECT_EQ(one.out, eight.out);
    EXPECT_EQ(one.err, eight.err);
  }
  // Names in natural order, a folder's songs where the folder's name falls.
  std::vector<json> songs =
      fx::jsonLines(fx::runScan(dir.path(), {"--format", "jsonl", "songs"}).out);
  // 40 random songs, the demo and the two refused files: a refused file has its own line in the
  // output.
  ASSERT_EQ(songs.size(), 43u);
  EXPECT_EQ(songs[0].at("path"), "songs/demo.rcp");
  EXPECT_EQ(songs[1].at("path"), "songs/r1.rcp");
  EXPECT_EQ(songs[2].at("path"), "songs/r2.rcp");  // r3, r6, ... are in sub/
  // Without r3, r6 and r9 the names run demo, r1, r2, r4, r5, r7, r8, r10, which puts r10 at index
  // 7. In plain character order it would follow r1 directly.
  EXPECT_EQ(songs[7].at("path"), "songs/r10.rcp");
}

TEST(ScanOrder, NamesSortNaturally) {
  // Each name before the next.
  const std::vector<std::string> order = {"",
                                          "0",
                                          "00",
                                          "01",
                                          "1",
                                          "2",
                                          "10",
                                          "a",
                                          "a1",
                                          "a1b",
                                          "a01c",
                                          "a2",
                                          "a2.rcp",
                                          "a10",
                                          "a10b",
                                          "a011",
                                          "b",
                                          "song 9",
                                          "song 10",
                                          "z99999999999999999999",
                                          "z100000000000000000000"};
  // Both directions are checked, so two names may not count as equal: "01" and "1" have the same
  // value and still need a fixed order. "a1b" comes before "a01c" because the letters after equal
  // numbers decide ahead of the leading zero. The last pair has numbers beyond 64 bits, which a
  // comparison through an integer type would get wrong.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_TRUE(zelt2::naturalLess(order[i], order[i + 1])) << order[i] << " < " << order[i + 1];
    EXPECT_FALSE(zelt2::naturalLess(order[i + 1], order[i])) << order[i + 1] << " < " << order[i];
  }
  // Sorting needs a strict order, in which no name is less than itself.
  for (const std::string& name : order) EXPECT_FALSE(zelt2::naturalLess(name, name)) << name;
}

TEST(ScanSchema, OutputValidates) {
  fx::ScratchDir dir;
  // Fewer songs: the validator takes its time over every cell of a map.
  writeCollection(dir, 4);
  // Holds only the signature of an RCP 3.0 song. It is one of the three refused files counted at
  // the end.
  fx::writeFile(
      dir.path("songs/rcp3.rcp"),
      Bytes{'C', 'O', 'M', 'E', ' ', 'O', 'N', ' ', 'M', 'U', 'S', 'I', 'C', ' ', 'R', 'E',
            'C', 'O', 'M', 'P', 'O', 'S', 'E', 'R', ' ', 'R', 'C', 'P', '3', '.', '0', 0});
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--reserve-pattern", "1", "--capacity", "24,64"},
      {"--map", "--reserve-pattern", "0", "--no-auto-setup", "--rhythm", "none"},
      {"--module", "sc55mk2,sc88"},
      {"--map", "--model", "sounding", "--steal", "reserve", "--reserve-pattern", "1"},
      {"--advise", "--capacity", "8"},
  };
  for (const auto& options : optionSets) {
    SCOPED_TRACE(::testing::PrintToString(options));
    for (const char* format : {"json", "jsonl"}) {
      std::vector<std::string> args = {"--format", format};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back("songs");
      fx::RunResult r = fx::runScan(dir.path(), args);
      EXPECT_EQ(r.exitCode, 2);
      // Written beside songs, not in it, so that the next scan does not meet it.
      fx::writeFile(dir.path("out.json"), Bytes(r.out.begin(), r.out.end()));
      std::string errors = schemaCheck(dir.path(), format, "out.json");
      // Leaves the whole test, so without the Python module the summary counts at the end are not
      // checked either.
      if (errors == "skip") GTEST_SKIP() << "python3-jsonschema is not installed";
      EXPECT_EQ(errors, "") << format;
    }
  }
  json doc = json::parse(fx::runScan(dir.path(), {"--format", "json", "songs"}).out);
  // Four random songs and the demo are read; short.rcp, empty.RCP and rcp3.rcp are refused. A new
  // file in writeCollection changes these numbers and the 43 above.
  EXPECT_EQ(doc.at("summary").at("songs"), 5);
  EXPECT_EQ(doc.at("summary").at("refused"), 3);
}

// Gives the first song with this path. If there is none the result is a null value, on which
// at("status") throws, so a path that is absent from the output fails the calling test.
json songAt(const std::vector<json>& songs, const std::string& path) {
  for (const json& s : songs)
    if (s.at("path") == path) return s;
  return json();
}

TEST(ScanBadFiles, ReportedAndNeverStopTheScan) {
  fx::ScratchDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path("tree/inner"));
  fx::writeFile(dir.path("tree/a.rcp"), songWithVoices(4));
  fx::writeFile(dir.path("tree/inner/z.rcp"), songWithVoices(5));
  fx::writeFile(dir.path("tree/cut.rcp"), fx::truncated(songWithVoices(4), 100));
  fx::writeFile(dir.path("tree/empty.rcp"), Bytes{});
  fx::writeFile(dir.path("tree/readme.txt"), Bytes{'x'});
  fx::writeFile(dir.path("tree/SONGDATA"), songWithVoices(6));  // a song by its bytes
  // Opening a FIFO that has no writer blocks a plain read-only open, so a scan that tried it would
  // hang; the timedOut checks below are there to catch that.
  ASSERT_EQ(::mkfifo(dir.path("tree/fifo.rcp").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir.path("tree/device.rcp"));
  // Two links that point at each other lead to no file at all. They have no .rcp extension and are
  // reported all the same.
  fs::create_symlink("loop2", dir.path("tree/loop1"));
  fs::create_symlink("loop1", dir.path("tree/loop2"));
  // Points from tree/inner back to tree. Without --follow it does not appear in the output, so it
  // is missing from the list below.
  fs::create_symlink("..", dir.path("tree/inner/up"));
  fs::create_symlink("nowhere.rcp", dir.path("tree/dangling.rcp"));

  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    fx::RunResult r = fx::runScan(dir.path(), {"--format", "jsonl", jobs, "tree"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 2);
    std::vector<json> songs = fx::jsonLines(r.out);
    std::vector<std::string> paths;
    for (const json& s : songs)
      paths.push_back(s.at("path").get<std::string>() + ": " + s.at("status").get<std::string>());
    // The exact list also shows what is left out: readme.txt and the link inner/up. Capitals sort
    // before small letters here, which puts SONGDATA first.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "tree/SONGDATA: ok",
                         "tree/a.rcp: ok",
                         "tree/cut.rcp: truncated: 100 bytes, shorter than the 1414-byte header",
                         "tree/dangling.rcp: cannot read: No such file or directory",
                         "tree/device.rcp: not a regular file",
                         "tree/empty.rcp: empty file",
                         "tree/fifo.rcp: not a regular file",
                         "tree/inner/z.rcp: ok",
                         "tree/loop1: symbolic link loop",
                         "tree/loop2: symbolic link loop",
                     }));
  }
  // Followed, the link back up is a loop and is reported as one.
  fx::RunResult followed = fx::runScan(dir.path(), {"--format", "jsonl", "--follow", "tree"});
  ASSERT_FALSE(followed.timedOut);
  json up = songAt(fx::jsonLines(followed.out), "tree/inner/up");
  EXPECT_EQ(up.at("status"), "symbolic link loop");

  // Root can read a file whatever its permissions are, so the check would fail for that user. It
  // stands last because the scans above need a.rcp readable.
  if (::geteuid() != 0) {
    fs::permissions(dir.path("tree/a.rcp"), fs::perms::none);
    json locked = songAt(fx::jsonLines(fx::runScan(dir.path(), {"--format", "jsonl", "tree"}).out),
                         "tree/a.rcp");
    EXPECT_EQ(locked.at("status"), "cannot read: Permission denied");
  }
}

TEST(ScanBadFiles, FileThatVanishesWhileTheScanRuns) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.rcp"), songWithVoices(2));
  fx::writeFile(dir.path("b.rcp"), songWithVoices(2));
  zelt2::CollectionWalk walk({dir.path()}, false);
  zelt2::ScanEntry entry;
  ASSERT_TRUE(walk.next(entry));
  EXPECT_EQ(entry.path, dir.path("a.rcp"));
  // Removed after the walk has begun and before it reaches b.rcp. The entry still comes, with a
  // status instead of being dropped, so the name was already gathered by then.
  std::filesystem::remove(dir.path("b.rcp"));
  ASSERT_TRUE(walk.next(entry));
  EXPECT_EQ(entry.status, zelt2::SongStatus::CannotRead);
  EXPECT_FALSE(walk.next(entry));
  // Gone between the walk and the analysis.
  zelt2::SongResult song = zelt2::scanSong(dir.path("b.rcp"), zelt2::ScanOptions{});
  EXPECT_EQ(zelt2::statusText(song), "cannot read: No such file or directory");
}

// The song is read through the file system interface: its opening and
// each of its reads failing in turn gives the song one reason, never a
// crash.
TEST(ScanBadFiles, EachFailureOfTheFileSystem) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("a.rcp"), songWithVoices(2));
  // A new file system for each call, so the count starts from nothing. onlyCount limits it to one
  // kind of operation: with "readAt", n = 1 is the first read and the opening before it does not
  // count.
  auto scanFailing = [&](const char* operation, std::uint64_t n, int err) {
    zelt2::FaultyFileSystem files;
    files.onlyCount(operation);
    files.failOperation(n, err);
    return zelt2::scanSong(dir.path("a.rcp"), zelt2::ScanOptions{}, files);
  };
  struct Case {
    int err;
    zelt2::SongStatus status;
    const char* reason;
  } opens[] = {
      {EACCES, zelt2::SongStatus::CannotRead, "cannot read: Permission denied"},
      {ELOOP, zelt2::SongStatus::LinkLoop, "symbolic link loop"},
  };
  // ELOOP has a status of its own, with no system message added; EACCES becomes the general
  // "cannot read" with the system's text.
  for (const Case& c : opens) {
    zelt2::SongResult song = scanFailing("openForReading", 1, c.err);
    EXPECT_EQ(song.status, c.status) << c.reason;
    EXPECT_EQ(zelt2::statusText(song), c.reason);
  }
  // With nothing failing, the song is read whole; then each read fails.
  zelt2::FaultyFileSystem counting;
  counting.onlyCount("readAt");
  zelt2::SongResult whole = zelt2::scanSong(dir.path("a.rcp"), zelt2::ScanOptions{}, counting);
  EXPECT_TRUE(whole.ok()) << zelt2::statusText(whole);
  // A small song comes in one read, the header with it.
  ASSERT_GE(counting.operations(), 1u);
  for (std::uint64_t n = 1; n <= counting.operations(); ++n) {
    zelt2::SongResult song = scanFailing("readAt", n, EIO);
    EXPECT_EQ(zelt2::statusText(song), "cannot read: Input/output error") << n;
  }
}

TEST(ScanReadOnly, SongIsNeverOpenedForWriting) {
  fx::ScratchDir dir;
  // A memo that asks the classic run to install a reserve and convert.
  Bytes bytes = SongBuilder()
                    .memoLine("@V2 0210201")
                    .track(0, fx::cat({fx::exclusive({0x41}), {fx::note(60, 192, 100)}}))
                    .bytes();
  // Written before the watch is set up, since the test's own writing would otherwise be among the
  // events.
  fx::writeFile(dir.path("song.rcp"), bytes);
  // Non-blocking, because the expected result is that there is nothing to read; a blocking read
  // would then wait for ever.
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch is on the folder, so it also sees a temporary file made beside the song or renamed
  // over it. IN_CLOSE_WRITE reports a file that was opened for writing even if nothing was
  // written. Opening and reading are not in the mask, as the scan has to do both.
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(),
                                IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE),
            0);
  for (const char* format : {"table", "json"}) {
    fx::RunResult r = fx::runScan(
        dir.path(), {"--format", format, "--map", "--reserve-pattern", "0", "song.rcp"});
    EXPECT_EQ(r.exitCode, 0);
  }
  // Must have room for an event with the longest file name: a read into a smaller buffer fails
  // with -1, which the check below would take for "no events".
  char events[4096];
  const ssize_t got = ::read(watch, events, sizeof events);
  // With an empty queue read returns -1, so a positive count means that at least one event
  // arrived.
  EXPECT_LT(got, 1) << "the scan changed something in the song's folder";
  ::close(watch);
  // Checks the contents on their own, independent of what the watch reported.
  EXPECT_EQ(fx::readFile(dir.path("song.rcp")), bytes);
}

}  // namespace
