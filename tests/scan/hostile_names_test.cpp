// Names and titles chosen to attack what reads the scan's output: a
// terminal (escape sequences, forged lines, bytes that are no UTF-8) and a
// spreadsheet (cells that start a formula).

#include <gtest/gtest.h>

#include <filesystem>

#include "scan/scan_output.h"
#include "scan_support.h"

namespace {

using fx::Bytes;
using fx::SongBuilder;
using nlohmann::json;

// One short note and a measure end are enough for the scan to accept the song, leaving the title
// as the only thing that varies.
Bytes songTitled(const std::string& title) {
  return SongBuilder().title(title).track(0, {fx::note(60, 48, 40), fx::measureEnd()}).bytes();
}

TEST(HostileNames, MessagesShowNamesEscapedAndJsonKeepsThem) {
  fx::ScratchDir dir;
  std::filesystem::create_directory(dir.path("tree"));
  // Named like songs but no songs: each is reported on standard error.
  const std::vector<std::string> names = {"a\x1b]0;pwned\x07.rcp", "b\nzelt2-scan: forged.rcp",
                                          "c\x1b[2J.rcp"};
  // A single byte is no song in any format, but the .rcp ending makes the scan report the file
  // instead of passing over it.
  for (const std::string& name : names) fx::writeFile(dir.path("tree/" + name), Bytes{'x'});
  // Kept out of names because the byte 0xff is not valid UTF-8, so the exact comparison of JSON
  // paths at the end cannot include it.
  fx::writeFile(dir.path("tree/d\xff.rcp"), Bytes{'x'});
  fx::RunResult r = fx::runScan(dir.path(), {"--format", "jsonl", "-j1", "tree"});
  EXPECT_EQ(r.exitCode, 2);
  // Standard error is compared whole, so order counts too. Each doubled backslash is one printed
  // backslash: the line break in the second name shows as the two characters \n, and four files
  // give exactly four lines.
  EXPECT_EQ(
      r.err,
      "zelt2-scan: tree/a\\x1b]0;pwned\\x07.rcp: not a song (RCP, G36 or Standard MIDI File)\n"
      "zelt2-scan: tree/b\\nzelt2-scan: forged.rcp: not a song (RCP, G36 or Standard MIDI File)\n"
      "zelt2-scan: tree/c\\x1b[2J.rcp: not a song (RCP, G36 or Standard MIDI File)\n"
      "zelt2-scan: tree/d\\xff.rcp: not a song (RCP, G36 or Standard MIDI File)\n");
  // Refused files still get a JSON line each. Parsing undoes JSON's own escapes, so the paths must
  // equal the raw names.
  std::vector<json> lines = fx::jsonLines(r.out);
  ASSERT_EQ(lines.size(), 4U);
  for (std::size_t k = 0; k < names.size(); ++k)
    EXPECT_EQ(lines[k].at("path").get<std::string>(), "tree/" + names[k]);
}

TEST(HostileNames, CsvCellsThatWouldStartAFormula) {
  struct Case {
    std::string text;
    std::string cell;
  };
  // The apostrophe goes in first and the CSV quoting around it: =a,b becomes '=a,b and then, for
  // its comma, "'=a,b". Only the first character matters, so a=b and tune-1.rcp stay as they are.
  const std::vector<Case> cases = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1", "'+1"},
      {"-mix.rcp", "'-mix.rcp"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTAB", "'\tTAB"},
      {"=a,b", "\"'=a,b\""},
      {"a=b", "a=b"},
      {"tune-1.rcp", "tune-1.rcp"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt2::csvField(c.text), c.cell);
  }

  fx::ScratchDir dir;
  fx::writeFile(dir.path("-mix.rcp"), songTitled("=HYPERLINK(\"http://x\")"));
  fx::writeFile(dir.path("@two.rcp"), songTitled("+PLUS"));
  // The ./ keeps -mix.rcp from being read as an option. That cell then starts with a dot and needs
  // no apostrophe, while @two.rcp does.
  fx::RunResult csv = fx::runScan(dir.path(), {"--format", "csv", "-j1", "./-mix.rcp", "@two.rcp"});
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  // The leading \r\n ties the match to the start of a row, so nothing may stand before the path.
  EXPECT_NE(csv.out.find("\r\n./-mix.rcp,\"'=HYPERLINK(\"\"http://x\"\")\",ok,"), std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find("\r\n'@two.rcp,'+PLUS,ok,"), std::string::npos) << csv.out;
  // JSON keeps the text as it is.
  std::vector<json> lines = fx::jsonLines(
      fx::runScan(dir.path(), {"--format", "jsonl", "-j1", "./-mix.rcp", "@two.rcp"}).out);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].at("title"), "=HYPERLINK(\"http://x\")");
  EXPECT_EQ(lines[1].at("path"), "@two.rcp");
  EXPECT_EQ(lines[1].at("title"), "+PLUS");
}

}  // namespace
