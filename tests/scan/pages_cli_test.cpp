// zelt2-scan --html as a user meets it: the pages it writes, what they
// carry, and the exit status when they cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scan_support.h"

namespace {

using fx::Bytes;
using fx::SongBuilder;
using nlohmann::json;

// A single chord of the given number of voices: every note but the last has step 0, so all of them
// start together, and the last one's step of 192 moves time on. With 3 voices the steps are 0, 0,
// 192. The gate of 180 ends the chord before that step is over.
Bytes songWithVoices(int voices, const std::string& title = "TEST SONG") {
  std::vector<fx::Event> chord;
  for (int k = 0; k < voices; ++k)
    chord.push_back(fx::note(40 + k, k + 1 == voices ? 192 : 0, 180));
  return SongBuilder().title(title).track(0, chord).bytes();
}

std::string readText(const std::string& path) {
  Bytes bytes = fx::readFile(path);
  return {bytes.begin(), bytes.end()};
}

// The JSON a page carries in its data element.
json pageData(const std::string& path) {
  // The pattern takes the data up to the first '<', so it matches only when the page writes every
  // '<' inside the JSON in escaped form; json::parse then turns the escape back into the
  // character.
  const std::string page = readText(path);
  static const std::regex data(
      R"re(<script type="application/json" id="zelt2-data">([^<]*)</script>)re");
  std::smatch found;
  // A page without the element gives a null JSON value, not an exception. Callers that index a
  // const copy must check is_object() first, since a const null value cannot be indexed by key.
  if (!std::regex_search(page, found, data)) return nullptr;
  return json::parse(found[1].str());
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted by byte: capitals come before
  // small letters, and "SONG.RCP-2.html" before "SONG.RCP.html" because '-' is less than '.'.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ScanHtml, OneSongGivesItsPageWithTheMapOfTheJsonAndTheTableStillPrinted) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("BUSY.RCP"), songWithVoices(30));
  fx::RunResult r =
      fx::runScan(dir.path(), {"--html", "pages", "--reserve-pattern", "1", "BUSY.RCP"});
  EXPECT_EQ(r.exitCode, 1) << r.err;  // over 24
  EXPECT_NE(r.out.find("BUSY.RCP"), std::string::npos);
  // A single song gets no index.html; the comparison of the whole folder would show one.
  EXPECT_EQ(entries(dir.path("pages")), std::vector<std::string>{"BUSY.RCP.html"});
  // Where the pages went, on standard error (standard output is the table's).
  EXPECT_EQ(r.err, "zelt2-scan: 1 song page written to pages\n");
  EXPECT_EQ(fx::runScan(dir.path(), {"--html", "quiet", "-q", "BUSY.RCP"}).err, "");

  // The same scan printed as JSON, to hold against the page's data. It needs --map, which the page
  // has without asking, and the same --reserve-pattern, or songs and settings would differ. This
  // variable hides the alias json, hence nlohmann::json in full below.
  fx::RunResult json =
      fx::runScan(dir.path(), {"--format", "json", "--map", "--reserve-pattern", "1", "BUSY.RCP"});
  const nlohmann::json document = nlohmann::json::parse(json.out);
  const nlohmann::json data = pageData(dir.path("pages/BUSY.RCP.html"));
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["songs"], document["songs"]);
  EXPECT_EQ(data["settings"], document["settings"]);
  EXPECT_TRUE(data["songs"][0].contains("map"));
  EXPECT_TRUE(data["songs"][0].contains("reserve"));
}

TEST(ScanHtml, PagesHaveTheMapWhateverTheFormatPrints) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("A.RCP"), songWithVoices(3));
  fx::RunResult r = fx::runScan(dir.path(), {"--html", "pages", "--format", "json", "A.RCP"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const nlohmann::json printed = nlohmann::json::parse(r.out);
  EXPECT_FALSE(printed["songs"][0].contains("map"));
  EXPECT_TRUE(pageData(dir.path("pages/A.RCP.html"))["songs"][0].contains("map"));
}

TEST(ScanHtml, SeveralSongsGetAnIndexAndARefusedFileAPageThatSaysWhy) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("songs/a"));
  std::filesystem::create_directories(dir.path("songs/b"));
  // Written raw into the page, this title would close the data element early and open an HTML
  // comment. It has to come back unchanged from pageData below.
  fx::writeFile(dir.path("songs/a/SONG.RCP"), songWithVoices(3, "</script><!-- A"));
  fx::writeFile(dir.path("songs/b/SONG.RCP"), songWithVoices(5, "B"));
  fx::writeFile(dir.path("songs/NOT.RCP"), Bytes{'n', 'o'});
  fx::RunResult r = fx::runScan(dir.path(), {"--html", "out", "-j", "1", "songs/a/SONG.RCP",
                                             "songs/b/SONG.RCP", "songs/NOT.RCP"});
  // The refused file alone sets the exit status to 2; it still counts as one of the three pages
  // and has its entry in the index.
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("zelt2-scan: 3 song pages and the index written to out: open "
                       "out/index.html\n"),
            std::string::npos)
      << r.err;
  // Two songs share a file name in different folders. The first on the command line keeps the
  // plain name and the second takes "-2"; the titles checked below show which page belongs to
  // which.
  EXPECT_EQ(entries(dir.path("out")), (std::vector<std::string>{"NOT.RCP.html", "SONG.RCP-2.html",
                                                                "SONG.RCP.html", "index.html"}));
  const std::string index = readText(dir.path("out/index.html"));
  for (const char* link :
       {"href=\"SONG.RCP.html\"", "href=\"SONG.RCP-2.html\"", "href=\"NOT.RCP.html\""})
    EXPECT_NE(index.find(link), std::string::npos) << link;
  EXPECT_EQ(pageData(dir.path("out/SONG.RCP.html"))["songs"][0]["title"], "</script><!-- A");
  EXPECT_EQ(pageData(dir.path("out/SONG.RCP-2.html"))["songs"][0]["title"], "B");
  EXPECT_NE(
      readText(dir.path("out/NOT.RCP.html")).find("not a song (RCP, G36 or Standard MIDI File)"),
      std::string::npos);
  EXPECT_EQ(pageData(dir.path("out/index.html"))["songs"].size(), 3U);
}

TEST(ScanHtml, PagesThatCannotBeWrittenGiveStatusFourAndOneMessage) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("A.RCP"), songWithVoices(3));
  // A plain file where the page folder should go, so the directory cannot be created. The table is
  // printed all the same, nothing claims that pages were written, and the file keeps its byte.
  fx::writeFile(dir.path("taken"), Bytes{'x'});
  fx::RunResult r = fx::runScan(dir.path(), {"--html", "taken", "A.RCP"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.out.find("A.RCP"), std::string::npos);
  EXPECT_NE(r.err.find("zelt2-scan: cannot create the directory taken"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("written to"), std::string::npos) << r.err;
  EXPECT_EQ(readText(dir.path("taken")), "x");
}

}  // namespace
