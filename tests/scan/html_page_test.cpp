/*
 * Builds songs as JSON, hands them to the page functions and searches the returned HTML for exact
 * markup, so spacing and attribute order in the pages matter here. Small helpers supply the songs
 * and pull two things back out of a page: the embedded JSON data and the titles of the map's
 * cells. Slots and channels are counted from 0 in the JSON and from 1 in the text a reader sees,
 * and many expected strings turn on that shift. A fixture with a temporary directory covers
 * writing the files, including writes that fail part way. One test runs a real song file through
 * the counting code and compares the page with the resulting map.
 */
#include "scan/html_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scan/html_scan_json.h"
#include "support/faulty_file_system.h"

namespace {

using nlohmann::json;
using zelt2::embeddedJson;
using zelt2::escapeHtml;
using zelt2::indexPage;
using zelt2::pageFileNames;
using zelt2::songPage;

// Counts the places where a text stands. The search resumes one character after the start of the
// last hit, so overlapping hits would count too.
std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The text of the page's data element.
std::string dataText(const std::string& page) {
  // The tag has to match to the letter. If the element is missing the result is an empty string,
  // which json::parse rejects, so a test that reads the data still fails.
  const std::string open = "<script type=\"application/json\" id=\"zelt2-data\">";
  const auto from = page.find(open);
  if (from == std::string::npos) return {};
  const auto start = from + open.size();
  // The text ends at the first closing tag. A raw closing tag inside a title would cut the JSON
  // short here and the parse in the tests would fail.
  return page.substr(start, page.find("</script>", start) - start);
}

// A song of the given map (rows of 16 cells), with sums, and with a reserve
// when one is given.
json songOf(const std::vector<std::vector<int>>& map,
            const std::vector<std::vector<int>>& reserve = {},
            const std::vector<int>& reserveStarts = {}) {
  json rows = json::array();
  json sums = json::array();
  for (const auto& r : map) {
    // Short rows are filled up with zeros: {3, 0, 1} becomes 3, 0, 1 and thirteen zeros. A row may
    // hold at most 16 values, because the copy does not enlarge its target.
    std::vector<int> cells(16, 0);
    std::copy(r.begin(), r.end(), cells.begin());
    int sum = 0;
    for (int v : cells) sum += v;
    rows.push_back(cells);
    sums.push_back(sum);
  }
  // The peak and the over entry are fixed fillers and are not worked out from the map; a test that
  // looks at them sets its own. lastMeasure is the index of the last row, so three rows give 2.
  json song = {{"path", "songs/TEST.RCP"},
               {"title", "Test"},
               {"status", "ok"},
               {"bytes", 2000},
               {"tracks", 18},
               {"lastMeasure", static_cast<int>(map.size()) - 1},
               {"rhythmChannels", {10}},
               {"peak", {{"slot", 0}, {"sum", 0}}},
               {"over", json::array({{{"capacity", 24}, {"slots", 0}, {"first", nullptr}}})},
               {"findings", json::array()},
               {"map", rows},
               {"sums", sums}};
  // Without a reserve both keys stay out of the song altogether, which is a different case from a
  // reserve of zeros.
  if (!reserve.empty()) {
    json given = json::array();
    for (const auto& r : reserve) {
      std::vector<int> cells(16, 0);
      std::copy(r.begin(), r.end(), cells.begin());
      given.push_back(cells);
    }
    song["reserve"] = given;
    song["reserveStarts"] = reserveStarts;
  }
  return song;
}

// The document's settings, which hold for songs that carry none of their own: capacity 24, reserve
// pattern 1. This is set up before main by a call into another source file, which works because
// scanSettings reads no global object that might not be ready yet.
const json Settings = fx::scanSettings(24, 1);

// The cell titles of the page, in the order they stand.
std::vector<std::string> cellTitles(const std::string& page) {
  // Finds the cells by their shape: a rect 12 high with its title directly inside. The title part
  // stops at the first "<", so a title holding raw markup does not match and the number of titles
  // comes out wrong. The regex is static because compiling it is slow and the iterators keep a
  // pointer to it.
  std::vector<std::string> titles;
  static const std::regex cell(
      R"(<rect x="\d+" width="\d+" height="12" class="[^"]*"><title>([^<]*)</title></rect>)");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), cell); it != std::sregex_iterator();
       ++it) {
    titles.push_back((*it)[1]);
  }
  return titles;
}

TEST(HtmlEmbeddedJson, AScriptEndOrCommentInATitleStaysInsideTheDataAndReadsBack) {
  // The titles try a script end in lower and upper case, the start of a comment, bare special
  // characters, and a script end that already has a backslash in it, which has to come back with
  // that backslash.
  for (const std::string title :
       {"</script><script>alert(1)</script>", "<!-- x", "</SCRIPT >", "a & b > c", "<\\/script>"}) {
    SCOPED_TRACE(title);
    json song = songOf({{1}});
    song["title"] = title;
    song["path"] = "dir/</script>.RCP";
    const std::string page = songPage(song, Settings);
    const std::string data = dataText(page);
    // Stricter than looking for a script end: no angle bracket at all may stand in the data. As
    // the parse below still gives the same song, the characters must be there in an escaped form
    // that JSON can undo.
    EXPECT_EQ(data.find('<'), std::string::npos);
    EXPECT_EQ(data.find('>'), std::string::npos);
    // Comparing the whole song, not just the title, also covers the path, which holds a script end
    // too.
    EXPECT_EQ(json::parse(data)["songs"][0], song);
    // Only the page's own elements open and close scripts.
    EXPECT_EQ(countOf(page, "<script"), 1U);
    EXPECT_EQ(countOf(page, "</script"), 1U);
    EXPECT_EQ(countOf(page, "<!--"), 0U);
  }
}

TEST(HtmlEmbeddedJson, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The bytes 0x83 and 0xFF cannot stand alone in UTF-8. By default the JSON library throws when
  // it dumps such a string, so embeddedJson has to choose another way of handling it.
  json data = {{"title", std::string("\x83\x65\x83\x58\xFF")}};
  const std::string text = embeddedJson(data);
  EXPECT_TRUE(json::accept(text));
  // These three bytes are U+FFFD, the replacement character, in UTF-8.
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);
}

// A song whose every text is markup: title, path, status, finding kind and
// text, the file name its index row links to. No part of it may reach a
// page as markup: not in the body, not in the head's title, not in an SVG
// title, not in a link.
TEST(HtmlHostileText, ReachesEveryPageEscaped) {
  // Holds both kinds of quotes, an end for the title and for the SVG, and an "&amp;" that looks
  // escaped already. That last part has to be escaped again, or the reader would see a bare "&".
  const std::string hostile = "<img src=x onerror=\"alert('x')\">&amp;</title></svg>";
  // A file name has no "/"; it stands in for an empty title.
  const std::string hostileName = "<img src=x onerror=\"alert('x')\">&amp;";
  // The first slot sums to 31, over the capacity of 24, and channel 1 has 30 voices against a
  // reserve of 4. So the page also draws its over and short forms around the hostile text.
  json song = songOf({{30, 1}, {2}}, {{4, 1}, {2}}, {0});
  song["title"] = hostile;
  song["path"] = "dir/" + hostile + ".RCP";
  song["findings"] = json::array(
      {{{"kind", hostile}, {"track", 1}, {"slot", 0}, {"channel", 1}, {"text", hostile}}});
  json refused = {{"path", hostile}, {"title", hostile}, {"status", hostile}};
  json untitled = songOf({{1}});
  untitled["title"] = "";
  untitled["path"] = "dir/" + hostileName;
  // The names go with the songs by position. The refused song gets an empty name and so no link.
  // The hostile text then stands in two names, one link, two paths and one status, which makes 6.
  // The shorter name is the beginning of the longer text, so counting it finds those 6 again plus
  // its own 3.
  const std::string index = indexPage(fx::scanDocument(json::array({song, refused, untitled})),
                                      {hostile + ".html", "", hostileName + ".html"});
  struct Case {
    const char* page;
    std::string html;
    const std::string& text;
    std::size_t shown;  // places the text stands, escaped
  };
  const Case cases[] = {
      // The head's title, h1, path, finding kind and text.
      {"song", songPage(song, Settings), hostile, 5},
      // The head's title, h1, path, status.
      {"refused", songPage(refused, Settings), hostile, 4},
      // The head's title, h1, path.
      {"untitled", songPage(untitled, Settings), hostileName, 3},
      // Names, links, paths and the status of the first two songs; the
      // third's name, link and path.
      {"index", index, hostile, 6},
      {"index", index, hostileName, 6 + 3},
  };
  static const std::regex title("<title>([^<]*)</title>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // The word onerror may well stand on the page as text. What must not be there is a tag, or the
    // attribute with a raw quote after it.
    EXPECT_EQ(c.html.find("<img"), std::string::npos);
    EXPECT_EQ(c.html.find("onerror=\""), std::string::npos);
    // The hostile text has closing tags without opening ones, so a single raw copy would upset
    // these pairs.
    EXPECT_EQ(countOf(c.html, "</title>"), countOf(c.html, "<title>"));
    EXPECT_EQ(countOf(c.html, "</svg>"), countOf(c.html, "<svg"));
    // An exact count shows that the text was neither dropped from a place nor escaped twice there.
    EXPECT_EQ(countOf(c.html, escapeHtml(c.text)), c.shown);
    // Every title, of the page and of the SVG cells and bars, is text only.
    std::size_t titles = 0;
    // The pattern skips a title that has a tag inside. That is why the number of matches is
    // compared with the number of opening tags after the loop.
    for (auto it = std::sregex_iterator(c.html.begin(), c.html.end(), title);
         it != std::sregex_iterator(); ++it) {
      const std::string text = (*it)[1];
      EXPECT_EQ(text.find_first_of(">\"'"), std::string::npos) << text;
      ++titles;
    }
    EXPECT_EQ(titles, countOf(c.html, "<title>"));
    // A refused song has no band. The smallest page with one has a single slot, which gives 16
    // cell titles, and the head's own title brings the count above 16.
    if (c.html.find("<svg class=\"band\"") != std::string::npos) {
      EXPECT_GT(titles, 16U);
    }
  }
  // The data element still reads back as the song.
  EXPECT_EQ(json::parse(dataText(songPage(song, Settings)))["songs"][0], song);
}

TEST(HtmlSongPage, TitleAndPathAreShownEscapedAndUtf8TitlesAsTheyStand) {
  json song = songOf({{1}});
  // The first three bytes are one character in UTF-8. They have to pass through unchanged while
  // the brackets after them are escaped.
  song["title"] = "\xE5\xA4\x9C<b>";  // 夜<b>
  const std::string page = songPage(song, Settings);
  EXPECT_NE(page.find("<h1>\xE5\xA4\x9C&lt;b&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<title>\xE5\xA4\x9C&lt;b&gt; - voice map</title>"), std::string::npos);
  EXPECT_NE(page.find("songs/TEST.RCP"), std::string::npos);
}

TEST(HtmlSongPage, AnEmptyTitleFallsBackToTheFileName) {
  json song = songOf({{1}});
  // Four blanks count as no title. The name shown is the part of the path after the last slash, so
  // songs/TEST.RCP gives TEST.RCP.
  song["title"] = "    ";
  EXPECT_NE(songPage(song, Settings).find("<h1>TEST.RCP</h1>"), std::string::npos);
}

TEST(HtmlSongPage, OneCellPerSlotAndChannelWithItsVoicesAndReserve) {
  // Two slots of 16 channels give 32 cells. The title of a cell stands at channel * slots + slot,
  // both from 0: channel 2 in slot 2 is 1 * 2 + 1 = 3, and channel 10 in slot 1 is 9 * 2 + 0 = 18.
  json song = songOf({{3, 0, 1}, {0, 7}}, {{4, 0, 1}, {0, 5}}, {0});
  const std::vector<std::string> titles = cellTitles(songPage(song, Settings));
  ASSERT_EQ(titles.size(), 32U);
  // Rows are channels; within a row, slots in order.
  EXPECT_EQ(titles[0], "slot 1, channel 1: 3 voices, reserve 4");
  EXPECT_EQ(titles[1], "slot 2, channel 1: 0 voices, reserve 0");
  // 7 voices against a reserve of 5 leave 2 short. Where the reserve is enough the bracket is left
  // out, as in the titles above.
  EXPECT_EQ(titles[3], "slot 2, channel 2: 7 voices, reserve 5 (2 short)");
  // A single voice takes the singular, while zero voices take the plural.
  EXPECT_EQ(titles[4], "slot 1, channel 3: 1 voice, reserve 1");
  EXPECT_EQ(titles[18], "slot 1, channel 10 (rhythm): 0 voices, reserve 0");
}

TEST(HtmlSongPage, ThirtyTwoPartsGiveThirtyTwoRowsAndATallerBand) {
  // songOf makes rows of 16, so the map and its sums are replaced by hand. The sums have to fit
  // the new rows: 1 + 5 = 6 and 2 + 5 = 7.
  json song = songOf({{1}, {2}});
  json rows = json::array();
  for (int slot = 0; slot < 2; ++slot) {
    std::vector<int> cells(32, 0);
    cells[0] = slot + 1;
    cells[16] = 5;
    rows.push_back(cells);
  }
  song["map"] = rows;
  song["sums"] = {6, 7};
  song["parts"] = 32;
  const std::string page = songPage(song, Settings);
  const std::vector<std::string> titles = cellTitles(page);
  ASSERT_EQ(titles.size(), 64U);
  // Index 32 is the first slot of row 16 (16 * 2 + 0), which is part 17, the first channel of port
  // B. With 32 parts the title says "part" where the smaller map says "channel".
  EXPECT_EQ(titles[32], "slot 1, part 17 (port B channel 1): 5 voices");
  EXPECT_NE(page.find("<dt>Parts</dt><dd>32</dd>"), std::string::npos);
  // The expected height comes from the page's own layout function, so a change of the row height
  // does not break this test.
  EXPECT_NE(page.find("height=\"" + std::to_string(zelt2::band::height(32)) + "\""),
            std::string::npos);
}

TEST(HtmlSongPage, MeasureAndBeatSlotsAreNamedByMeasureAndBeat) {
  json song = songOf({{1}, {2}, {3}});
  // The lists run in parallel with one entry per slot. The second slot has measure 1 and beat 2,
  // the third measure 2 and beat 1.
  song["slots"] = {
      {"kind", "beat"}, {"start", {0, 48, 96}}, {"measure", {1, 1, 2}}, {"beat", {1, 2, 1}}};
  const std::string page = songPage(song, Settings);
  const std::vector<std::string> titles = cellTitles(page);
  ASSERT_EQ(titles.size(), 48U);
  EXPECT_EQ(titles[1], "measure 1 beat 2, channel 1: 2 voices");
  EXPECT_EQ(titles[2], "measure 2 beat 1, channel 1: 3 voices");
  // The axis label of the third slot, with measure and beat joined by a point.
  EXPECT_NE(page.find(">2.1</text>"), std::string::npos);
  // Measure slots carry no beat list, and their titles then name the measure alone.
  song["slots"] = {{"kind", "measure"}, {"start", {0, 192, 384}}, {"measure", {1, 2, 3}}};
  EXPECT_EQ(cellTitles(songPage(song, Settings))[2], "measure 3, channel 1: 3 voices");
}

TEST(HtmlSongPage, WithoutAReserveCellsTellOnlyTheirVoices) {
  const std::vector<std::string> titles = cellTitles(songPage(songOf({{2}}), Settings));
  ASSERT_EQ(titles.size(), 16U);
  EXPECT_EQ(titles[0], "slot 1, channel 1: 2 voices");
  // The space before the word and the quote after it tie the search to the end of a class
  // attribute, so other uses of the word on the page do not count.
  EXPECT_EQ(countOf(songPage(songOf({{2}}), Settings), " short\""), 0U);
}

TEST(HtmlSongPage, ChannelsShortOfReserveAreOutlinedAndReserveStartsMarked) {
  // Channel 2 has 6 voices against a reserve of 4 in the first two slots. In the third slot 9
  // voices stay within 24, so nothing is short there.
  json song = songOf({{3, 6}, {3, 6}, {9}}, {{3, 4}, {3, 4}, {24}}, {0, 2});
  const std::string page = songPage(song, Settings);
  // The number in v5 is a class for cells, not their voices: these cells hold 6.
  EXPECT_EQ(countOf(page, "class=\"v5 short\""), 2U);  // channel 2 in slots 1 and 2
  EXPECT_EQ(countOf(page, "<g class=\"reserve-start\">"), 2U);
  EXPECT_NE(page.find("<title>slot 3: a new Voice Reserve message starts</title>"),
            std::string::npos);
  // The totals are 3 + 6 = 9 voices and 3 + 4 = 7 reserved. The shortage is told as a number of
  // channels, here 1, and not as the 2 voices that are missing.
  EXPECT_NE(page.find("<title>slot 1: 9 voices in all; reserve 7 in all, 1 channel short; a new "
                      "Voice Reserve message starts here</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<title>slot 3: 9 voices in all; reserve 24 in all; a new Voice Reserve "
                      "message starts here</title>"),
            std::string::npos);
}

TEST(HtmlSongPage, SlotsOverACapacityAreRedWithAMarkAndTheirTitleSaysBy) {
  // Exactly 24 is not over. 25 is 1 over 24 and still within 28, while 10 + 20 = 30 is 6 over 24
  // and 2 over 28.
  json song = songOf({{24}, {25}, {10, 20}});
  // A negative pattern makes the reserve pattern null in the settings.
  song["settings"] = fx::scanSettings(24, -1);
  song["settings"]["capacities"] = {24, 28};
  const std::string page = songPage(song, Settings);
  EXPECT_NE(page.find("<g id=\"slot-1\" class=\"slot\"><title>slot 1: 24 voices in all</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<g id=\"slot-2\" class=\"slot over\"><title>slot 2: 25 voices in all, 1 "
                      "over 24</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<g id=\"slot-3\" class=\"slot over\"><title>slot 3: 30 voices in all, 6 "
                      "over 24, 2 over 28</title>"),
            std::string::npos);
  // There is one mark for a slot that is over, however many capacities it passes; the third slot
  // passes two and still has one.
  EXPECT_EQ(countOf(page, "<path class=\"mark\""), 2U);
  // One capacity line per capacity in force.
  EXPECT_EQ(countOf(page, "<line class=\"cap\""), 2U);
}

TEST(HtmlSongPage, NegativeAndLargeCellsAreDrawnAndToldAsTheyAre) {
  // Neither value may be clamped or dropped on the way to the title, even though the drawing has a
  // limited range of looks.
  json song = songOf({{-3, 200}});
  const std::vector<std::string> titles = cellTitles(songPage(song, Settings));
  ASSERT_EQ(titles.size(), 16U);
  EXPECT_EQ(titles[0], "slot 1, channel 1: -3 voices");
  EXPECT_EQ(titles[1], "slot 1, channel 2: 200 voices");
}

TEST(HtmlSongPage, BandsOfAHundredSlotsNumberedAsTheTextMap) {
  // One voice per slot is enough, as the test is about numbering. 250 slots split into bands of
  // 100, 100 and 50.
  std::vector<std::vector<int>> map(250, std::vector<int>{1});
  const std::string page = songPage(songOf(map), Settings);
  EXPECT_EQ(cellTitles(page).size(), 250U * 16);
  EXPECT_EQ(countOf(page, "<svg class=\"band\""), 3U);
  // data-first counts from 0, while the labels, ids and the aria-label count from 1. The third
  // band therefore starts at 200 here and at slot 201 below.
  for (const char* band : {"data-first=\"0\"", "data-first=\"100\"", "data-first=\"200\""}) {
    EXPECT_NE(page.find(band), std::string::npos) << band;
  }
  EXPECT_NE(page.find("aria-label=\"slots 201 to 250\""), std::string::npos);
  EXPECT_NE(page.find("id=\"slot-250\""), std::string::npos);
  // Both ends are checked, since a slip between the two ways of counting would show as slot 0 or
  // slot 251.
  EXPECT_EQ(page.find("id=\"slot-0\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"slot-251\""), std::string::npos);
  // Axis labels: each band's first slot and every tenth.
  EXPECT_NE(page.find(">101</text>"), std::string::npos);
  EXPECT_NE(page.find(">250</text>"), std::string::npos);
  EXPECT_EQ(page.find(">102</text>"), std::string::npos);
  // Slot 200 is a tenth slot and also the last of its band. The first and the last hit being the
  // same place means that the label does not stand there twice.
  EXPECT_EQ(page.find(">200</text>"), page.rfind(">200</text>"));
  // The last slot is labelled too where it does not crowd the label before:
  // 13 slots of 20 pixels get 1, 10 and 13; 103 slots of 9 get no 103.
  const std::string short13 = songPage(songOf(std::vector<std::vector<int>>(13, {1})), Settings);
  // From label 10 to label 13 there are 3 * 20 = 60 pixels, which leaves room for both.
  EXPECT_NE(short13.find(">13</text>"), std::string::npos);
  const std::string long103 = songPage(songOf(std::vector<std::vector<int>>(103, {1})), Settings);
  // Slot 103 is two cells after the label 101 that opens the second band, just 2 * 9 = 18 pixels
  // on, so its label gives way.
  EXPECT_EQ(long103.find(">103</text>"), std::string::npos);
  EXPECT_NE(long103.find(">101</text>"), std::string::npos);
}

// The sizes fit a space of 900 pixels shared among the slots, rounded down, with a cell no wider
// than 20. 900 / 60 is 15, giving 52 + 900 + 8 = 960; 900 / 99 rounds down to 9, giving 52 + 891 +
// 8 = 951. Three slots could have 300 each but get 20, giving 52 + 60 + 8 = 120. The height stays
// at 291 because it does not depend on the slots.
TEST(HtmlSongPage, AShortSongHasWiderCellsButNotCellsThatFillTheWidth) {
  struct Case {
    int slots;
    const char* size;
  };
  // 52 for the labels, the cells, a margin of 8.
  const Case cases[] = {
      {3, "width=\"120\" height=\"291\" viewBox=\"0 0 120 291\""},   // cells of 20
      {60, "width=\"960\" height=\"291\" viewBox=\"0 0 960 291\""},  // of 15
      {99, "width=\"951\" height=\"291\" viewBox=\"0 0 951 291\""},  // of 9
      {100, "width=\"960\" height=\"291\" viewBox=\"0 0 960 291\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slots);
    const std::string page =
        songPage(songOf(std::vector<std::vector<int>>(c.slots, {1})), Settings);
    EXPECT_NE(page.find(c.size), std::string::npos);
  }
}

TEST(HtmlSongPage, FindingsLinkToTheirSlots) {
  json song = songOf(std::vector<std::vector<int>>(20, std::vector<int>{1}));
  // A finding may lack its track or its slot. Slot 12 counts from 0 and becomes slot 13 in the
  // link, and a null leaves its part out of the sentence.
  song["findings"] = json::array(
      {{{"kind", "under-reserved"}, {"track", nullptr}, {"slot", 12}, {"text", "short <here>"}},
       {{"kind", "walk-stopped"}, {"track", 3}, {"slot", nullptr}, {"text", "stopped"}}});
  const std::string page = songPage(song, Settings);
  EXPECT_NE(page.find("<li><span class=\"kind\">under-reserved</span> <a href=\"#slot-13\">slot "
                      "13</a>: short &lt;here&gt;</li>"),
            std::string::npos);
  EXPECT_NE(page.find("<li><span class=\"kind\">walk-stopped</span> track 3: stopped</li>"),
            std::string::npos);
  EXPECT_NE(page.find("id=\"slot-13\""), std::string::npos);
}

// A walk stopped by the measure limit names a slot past the map's last
// (2049 after 2048 slots): the page names it without a link to nowhere.
TEST(HtmlSongPage, NoLinkToASlotThePageDoesNotDraw) {
  json song = songOf(std::vector<std::vector<int>>(2048, std::vector<int>{1}));
  // The map has the indexes 0 to 2047. Index 2048 is one past the end and is named slot 2049
  // without a link; index 2047 is the last one drawn and gets its link.
  song["findings"] = json::array(
      {{{"kind", "walk-stopped"}, {"track", 1}, {"slot", 2048}, {"text", "stopped"}},
       {{"kind", "under-reserved"}, {"track", nullptr}, {"slot", 2047}, {"text", "short"}}});
  const std::string page = songPage(song, Settings);
  EXPECT_NE(page.find("<li><span class=\"kind\">walk-stopped</span> slot 2049 track 1: "
                      "stopped</li>"),
            std::string::npos);
  EXPECT_EQ(page.find("href=\"#slot-2049\""), std::string::npos);
  EXPECT_EQ(page.find("id=\"slot-2049\""), std::string::npos);
  EXPECT_NE(page.find("<a href=\"#slot-2048\">slot 2048</a>"), std::string::npos);
  EXPECT_NE(page.find("id=\"slot-2048\""), std::string::npos);
  // Every link of the page has its target.
  for (std::size_t at = page.find("href=\"#"); at != std::string::npos;
       at = page.find("href=\"#", at + 1)) {
    // href="# is 7 characters long, so the id starts there and runs to the closing quote. The
    // quotes in the search for the target keep slot-20 from being satisfied by slot-2048.
    const std::size_t from = at + 7;
    const std::string id = page.substr(from, page.find('"', from) - from);
    EXPECT_NE(page.find("id=\"" + id + "\""), std::string::npos) << id;
  }
}

TEST(HtmlSongPage, AsksForNothingOutsideItself) {
  json song = songOf({{1}}, {{24}}, {0});
  for (const std::string& page :
       {songPage(song, Settings),
        indexPage(fx::scanDocument(json::array({song, song})), {"a.html", "b.html"})}) {
    // A page has to work when opened from disk without a network, so nothing in it may name an
    // outside resource. Even a namespace address on an SVG element would count as a hit; SVG
    // inside HTML does not need one.
    EXPECT_EQ(page.find("src="), std::string::npos);
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);
    EXPECT_EQ(page.find("@import"), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
    EXPECT_NE(page.find("content=\"default-src 'none';"), std::string::npos);
    // Without an icon link a browser may ask for a favicon by itself. The empty data address
    // answers that within the page.
    EXPECT_NE(page.find("<link rel=\"icon\" href=\"data:,\">"), std::string::npos);
  }
}

TEST(HtmlSongPage, SettingsInForceAreTheSongsOwn) {
  json song = songOf({{1}});
  // Both values differ from the document's 24 and 1, so the checks can tell which settings the
  // page used.
  song["settings"] = fx::scanSettings(32, 0);
  song["settings"]["autoSetupApplied"] = true;
  const std::string page = songPage(song, Settings);
  EXPECT_NE(page.find("<dt>Capacity</dt><dd>32 voices</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dt>Reserve pattern</dt><dd>0</dd>"), std::string::npos);
  EXPECT_NE(page.find("applied from the memo"), std::string::npos);
  // Without settings of its own the document's hold.
  EXPECT_NE(songPage(songOf({{1}}), Settings).find("<dt>Capacity</dt><dd>24 voices</dd>"),
            std::string::npos);
}

TEST(HtmlSongPage, ARefusedSongSaysWhyAndASongWithoutMapSaysSo) {
  // This song has no map, no settings and no findings, so the page has to manage with path, title
  // and status.
  json refused = {{"path", "x/BAD.RCP"}, {"title", ""}, {"status", "not an RCP song"}};
  std::string page = songPage(refused, Settings);
  EXPECT_NE(page.find("not an RCP song"), std::string::npos);
  EXPECT_EQ(page.find("<svg class=\"band\""), std::string::npos);

  // Here the status is still ok, so the missing map is the reason shown in place of the bands.
  json song = songOf({{1}});
  song.erase("map");
  song.erase("sums");
  page = songPage(song, Settings);
  EXPECT_NE(page.find("holds no voice map"), std::string::npos);
}

TEST(HtmlSongPage, DataOfAnyShapeGivesAPageWithoutFailing) {
  json badRow = songOf({{1}});
  // A string, a row of mixed types and a plain number stand where rows of numbers belong. The
  // reserve is too short as well, with one row for three slots.
  badRow["map"] = json::array({"x", json::array({1, "2", nullptr}), 5});
  badRow["sums"] = json::array({1});  // not one per slot: computed instead
  badRow["reserve"] = json::array({json::array({1})});
  json hugeNumbers = songOf({{1}});
  // The largest unsigned 64-bit value: it does not fit an int, and adding 1 to it to get a number
  // of slots would wrap to 0.
  hugeNumbers["lastMeasure"] = 18446744073709551615ULL;
  hugeNumbers["peak"] = {{"slot", -5}, {"sum", "many"}};
  hugeNumbers["over"] = "none";
  hugeNumbers["findings"] = json::array({1, "x", nullptr, json::object()});
  const std::vector<json> songs = {nullptr,        json::array(), "song",
                                   json::object(), badRow,        hugeNumbers};
  for (const json& song : songs) {
    SCOPED_TRACE(song.dump().substr(0, 80));
    std::string page;
    // The settings are a plain string here, so reading them must not rely on an object either.
    EXPECT_NO_THROW(page = songPage(song, "settings"));
    EXPECT_NE(page.find("</html>"), std::string::npos);
  }
  // Three rows give 3 * 16 = 48 cells. A row that is no list still takes its place in the map,
  // which keeps the later slots at their numbers.
  EXPECT_EQ(cellTitles(songPage(badRow, Settings)).size(), 48U);
  EXPECT_NO_THROW((void)indexPage(json::array(), {}));
  // No page names are given although there are six songs, so the index has to check before it
  // takes a name by position.
  EXPECT_NO_THROW((void)indexPage({{"songs", songs}}, {}));
}

TEST(HtmlIndexPage, OneRowPerSongLinkingToItsPageWithSortableColumns) {
  json a = songOf({{30}, {2}});
  a["title"] = "Alpha";
  // songOf leaves a peak sum of 0 and no slots over, so the values for Alpha's row are set by hand
  // to fit a first slot of 30 voices.
  a["peak"] = {{"slot", 0}, {"sum", 30}};
  a["over"] = json::array({{{"capacity", 24}, {"slots", 1}, {"first", 0}}});
  a["findings"] = json::array({{{"kind", "unknown-voice"}, {"text", "x"}}});
  json b = songOf({{1}, {1}, {1}});
  b["title"] = "Beta";
  json refused = {{"path", "c/C.RCP"}, {"title", ""}, {"status", "not an RCP song"}};
  const std::string page =
      indexPage(fx::scanDocument(json::array({a, b, refused})), {"A.html", "B&.html", "C.html"});
  EXPECT_EQ(countOf(page, "<tr><td>"), 3U);
  EXPECT_NE(page.find("<a href=\"A.html\">Alpha</a>"), std::string::npos);
  // The "&" of a file name has to be escaped inside the link as well.
  EXPECT_NE(page.find("<a href=\"B&amp;.html\">Beta</a>"), std::string::npos);
  EXPECT_NE(page.find("(not an RCP song)"), std::string::npos);
  // Alpha: 18 tracks, 2 slots, busiest slot 1 with 30, 1 slot over 24, 1 finding.
  EXPECT_NE(page.find("<td class=\"n\" data-v=\"18\">18</td><td class=\"n\" data-v=\"2\">2</td>"
                      "<td class=\"n\" data-v=\"1\">1</td><td class=\"n\" data-v=\"30\">30</td>"
                      "<td class=\"n\" data-v=\"1\"><span class=\"over-text\">1</span></td>"
                      "<td class=\"n\" data-v=\"1\">1</td>"),
            std::string::npos);
  for (const char* column :
       {"Song", "File", "Tracks", "Slots", "Busiest slot", "Sum", "Over 24", "Findings"}) {
    EXPECT_NE(page.find(std::string("<button type=\"button\">") + column + "</button>"),
              std::string::npos)
        << column;
  }
  EXPECT_NE(page.find("addEventListener('click'"), std::string::npos);
  // The index carries the summaries, not the maps.
  const json data = json::parse(dataText(page));
  ASSERT_EQ(data["songs"].size(), 3U);
  EXPECT_FALSE(data["songs"][0].contains("map"));
  EXPECT_FALSE(data["songs"][0].contains("sums"));
  // The rest of the song's entry and the document's summary must survive when the maps are cut
  // out.
  EXPECT_EQ(data["songs"][0]["title"], "Alpha");
  EXPECT_EQ(data["summary"]["songs"], 3);
}

TEST(HtmlPageNames, SafeUniqueNamesFromThePaths) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> names;
  };
  // Either slash ends a directory part, and leading dots are dropped. A path that leaves nothing
  // becomes "song". A space, or a run of other characters such as the four bytes before .RCP,
  // becomes one underscore. A long name is cut to 80 characters, which here takes the old
  // extension with it.
  const std::vector<Case> cases = {
      {{"dir/SONG.RCP"}, {"SONG.RCP.html"}},
      {{"a/SONG.RCP", "b/SONG.RCP", "c/song.rcp"},
       {"SONG.RCP.html", "SONG.RCP-2.html", "song.rcp-3.html"}},
      {{"x/index", "INDEX"}, {"index-2.html", "INDEX-3.html"}},
      {{"../../etc/passwd"}, {"passwd.html"}},
      {{".hidden.rcp", "...", "", "dir/"},
       {"hidden.rcp.html", "song.html", "song-2.html", "song-3.html"}},
      {{"C:\\SONGS\\A B.RCP"}, {"A_B.RCP.html"}},
      {{"\x96\xE9\x89\xCC.RCP", "\x83\x65\x83\x58.RCP"}, {"_.RCP.html", "_e_X.RCP.html"}},
      {{"a/x y", "b/x_y"}, {"x_y.html", "x_y-2.html"}},
      {{std::string(120, 'L') + ".RCP"}, {std::string(80, 'L') + ".html"}},
  };
  // Names that differ just in case count as equal, since some file systems treat them as one file:
  // song.rcp comes third after two SONG.RCP and gets -3. The name index belongs to the index page,
  // so the first song called index already gets -2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front());
    EXPECT_EQ(pageFileNames(c.paths), c.names);
  }
}

// Gives each test a directory path of its own and removes whatever stands there before and after.
// The directory itself is not created, because making it is part of what the writer is tested for;
// tests that need it beforehand create it themselves.
class HtmlWritePages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name of the running test keeps the directories of this fixture's tests apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("zelt2_html_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by a run that was broken off would show up in listing() and spoil the
    // comparisons.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir_)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // The order of a directory_iterator is unspecified, so the names are sorted by their bytes.
    // Capitals come before small letters and "-" comes before ".", which is why TEST.RCP-2.html
    // stands before TEST.RCP.html in the tests.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Reads the bytes as they are, without any translation of line ends. A file that cannot be
  // opened gives an empty string, and the comparison in the test then fails.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

TEST_F(HtmlWritePages, OneSongGivesOnePageAndNoIndex) {
  json doc = fx::scanDocument(json::array({songOf({{1}})}));
  // Neither of the two nested directories exists yet, so the writer has to create the whole chain.
  zelt2::HtmlPagesResult result = zelt2::writeHtmlPages(doc, (dir_ / "made" / "here").string());
  ASSERT_TRUE(result.status) << result.status.message();
  // listing() looks at dir_, so it is moved to where the page should be. It is set back at the end
  // so that TearDown removes the tree from its top.
  dir_ /= "made/here";
  EXPECT_EQ(listing(), std::vector<std::string>{"TEST.RCP.html"});
  EXPECT_EQ(result.files, std::vector<std::string>{(dir_ / "TEST.RCP.html").string()});
  // The page's data is the document's, cut to the song.
  const std::string page = read(dir_ / "TEST.RCP.html");
  const json data = json::parse(dataText(page));
  EXPECT_EQ(data["program"], "zelt2-scan");
  EXPECT_EQ(data["version"], "test");
  EXPECT_EQ(data["settings"], doc["settings"]);
  EXPECT_EQ(data["songs"], doc["songs"]);
  dir_ = dir_.parent_path().parent_path();
}

TEST_F(HtmlWritePages, SeveralSongsGetTheirPagesAndAnIndexThatLinksThem) {
  json second = songOf({{2}});
  // Both songs have the same path, which forces a numbered name for the second page.
  json doc = fx::scanDocument(json::array({songOf({{1}}), second}));
  zelt2::HtmlPagesResult result = zelt2::writeHtmlPages(doc, dir_.string());
  ASSERT_TRUE(result.status) << result.status.message();
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"TEST.RCP-2.html", "TEST.RCP.html", "index.html"}));
  const std::string index = read(dir_ / "index.html");
  EXPECT_NE(index.find("href=\"TEST.RCP.html\""), std::string::npos);
  EXPECT_NE(index.find("href=\"TEST.RCP-2.html\""), std::string::npos);
  // The index counts among the files reported, so two songs give three.
  EXPECT_EQ(result.files.size(), 3U);
}

TEST_F(HtmlWritePages, ADirectoryThatIsAFileIsRefusedByName) {
  std::filesystem::create_directories(dir_);
  const std::string file = (dir_ / "plain").string();
  // A plain file stands where the directory should be. The stream is a temporary, so the file is
  // closed at the end of this line.
  std::ofstream(file) << "x";
  zelt2::HtmlPagesResult result =
      zelt2::writeHtmlPages(fx::scanDocument(json::array({songOf({{1}})})), file);
  EXPECT_FALSE(result.status);
  EXPECT_NE(result.status.message().find("cannot create the directory " + file), std::string::npos);
  // The list names pages that were written, and here the writer stops before the first one.
  EXPECT_TRUE(result.files.empty());
}

TEST_F(HtmlWritePages, AFailedWriteLeavesNoPageUnderItsNameAndTheOldPageWhole) {
  json doc = fx::scanDocument(json::array({songOf({{1}})}));
  std::filesystem::create_directories(dir_);
  // The old page shows whether the new one is built aside and then put in place: after a failure
  // its text must still be there in full.
  std::ofstream(dir_ / "TEST.RCP.html") << "old page";
  // Every operation of the writer in turn: create, write, mode, close,
  // rename; past the last one the page is written.
  int failures = 0;
  // Pass n lets the n-th operation fail, starting from 1, with a new file system each time so that
  // the count begins again. The loop has no bound of its own. It ends on the first pass in which
  // nothing failed, because the writer then needed fewer than n operations.
  for (std::uint64_t op = 1;; ++op) {
    SCOPED_TRACE(op);
    zelt2::FaultyFileSystem fs;
    fs.failOperation(op, 28 /* ENOSPC */);
    zelt2::HtmlPagesResult result = zelt2::writeHtmlPages(doc, dir_.string(), fs);
    if (fs.failedOperation().empty()) {
      EXPECT_TRUE(result.status) << result.status.message();
      break;
    }
    ++failures;
    EXPECT_FALSE(result.status) << fs.failedOperation();
    EXPECT_NE(result.status.message().find(dir_.string()), std::string::npos)
        << result.status.message();
    EXPECT_EQ(read(dir_ / "TEST.RCP.html"), "old page");
    // A temporary file left behind by a failed write would appear here as a second name.
    EXPECT_EQ(listing(), std::vector<std::string>{"TEST.RCP.html"});
  }
  // Guards against a loop that ends at once: the five operations listed above must each have
  // failed at least once.
  EXPECT_GE(failures, 5);
  EXPECT_NE(read(dir_ / "TEST.RCP.html"), "old page");
  // A new page has the permission bits of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the expected bits are 0666 & ~022 = 0644. A file made by way of a private temporary
  // file would keep narrower bits unless the writer sets them.
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(dir_ / "TEST.RCP.html").permissions()),
            0666U & ~static_cast<unsigned>(mask));
}

TEST(HtmlDemoSong, ThePageOfTheCountedDemoSongHoldsItsMap) {
  const json song = fx::scanSongJson(std::string(ZELT2_SOURCE_DIR) + "/examples/demo.rcp");
  // A refused song has neither lastMeasure nor map. The test has to stop here, because reading a
  // missing key of a const JSON object is not allowed.
  ASSERT_EQ(song["status"], "ok");
  const int slots = song["lastMeasure"].get<int>() + 1;
  // 12 measures, and the slot where the song ends.
  ASSERT_EQ(slots, 13);
  const std::string page = songPage(song, Settings);
  const std::vector<std::string> titles = cellTitles(page);
  ASSERT_EQ(titles.size(), static_cast<std::size_t>(slots) * 16);
  for (int c = 0; c < 16; ++c) {
    for (int m = 0; m < slots; ++m) {
      // The map is stored by slot and then channel, while the page lists by channel and then slot.
      // The two indexes therefore change places: channel 2 in slot 3 is map[2][1] and title 1 * 13
      // + 2 = 15.
      const int voices = song["map"][m][c].get<int>();
      const std::string expect = "slot " + std::to_string(m + 1) + ", channel " +
                                 std::to_string(c + 1) + (c == 9 ? " (rhythm)" : "") + ": " +
                                 std::to_string(voices) + (voices == 1 ? " voice" : " voices");
      // Just the beginning is compared, since the title may go on with the reserve.
      EXPECT_EQ(titles[static_cast<std::size_t>(c * slots + m)].substr(0, expect.size()), expect);
    }
  }
  // Measures 5 to 8 are over 24.
  for (int label = 5; label <= 8; ++label) {
    EXPECT_NE(page.find("<g id=\"slot-" + std::to_string(label) + "\" class=\"slot over\">"),
              std::string::npos)
        << label;
  }
}

}  // namespace

namespace {

// --advise: the plan, the cuts and the sentences beside the map, escaped;
// no advice, no section.
TEST(HtmlSongPage, TheAdviceStandsBesideTheMapEscaped) {
  json song = songOf({{2, 1}, {3, 1}});
  // Checked before the advice is added, so that the same song shows the section missing first and
  // present afterwards.
  EXPECT_EQ(songPage(song, Settings).find("id=\"advice\""), std::string::npos);
  std::vector<int> parts(16, 0);
  // Index 0 is channel 1 and index 9 is channel 10. Parts with 0 are left out of the sentence,
  // which gives "ch1 4, ch10 2".
  parts[0] = 4;
  parts[9] = 2;
  song["advice"] = {
      {"plan", json::array({{{"fromSlot", 0}, {"parts", parts}}})},
      {"cuts", {{"none", 12}, {"own", nullptr}, {"pattern0", 15}, {"pattern1", 14}, {"plan", 3}}},
      {"sentences", json::array({{{"slot", 1}, {"part", 0}, {"text", "Measure 2: <b>&</b>"}}})},
      {"secondPort", true}};
  const std::string page = songPage(song, Settings);
  EXPECT_NE(page.find("<h2 id=\"advice\">Advice</h2>"), std::string::npos);
  EXPECT_NE(page.find("<p>Plan: ch1 4, ch10 2</p>"), std::string::npos);
  // A null count, here that of "own", is shown as a dash so that it is not taken for zero cuts.
  EXPECT_NE(page.find("<p>Held-note cuts: none 12, own -, pattern 0 15, pattern 1 14, plan 3</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<li>Measure 2: &lt;b&gt;&amp;&lt;/b&gt;</li>"), std::string::npos);
  EXPECT_EQ(page.find("<li>Measure 2: <b>"), std::string::npos);
  EXPECT_NE(page.find("port B (parts 17-32) are not in the plan"), std::string::npos);
}

}  // namespace
