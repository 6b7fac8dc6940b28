// zelt2-scan's command line as a newcomer writes it: --help wrapped at
// blanks, never inside a word; module names in any case, with or without
// hyphens.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "scan/help_format.h"
#include "scan/scan_command_line.h"

namespace {

TEST(HelpFormat, WrapsAtBlanks) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string wrapped;
  };
  const std::vector<Case> cases = {
      {"", 10, ""},
      {"short", 10, "short"},
      {"one two three", 7, "one two\nthree"},
      {"one two three", 8, "one two\nthree"},
      {"one two three", 13, "one two three"},
      // A word longer than the width stands alone.
      {"a (comma-separated) b", 5, "a\n(comma-separated)\nb"},
      // Its own line ends stay; runs of blanks become one.
      {"first\nsecond  third", 12, "first\nsecond third"},
  };
  for (const Case& c : cases) EXPECT_EQ(zelt2::wrapAtBlanks(c.text, c.width), c.wrapped) << c.text;
}

// At every width the options' lines fit (but for an option name longer
// than its column, whose text goes below it), and the words of the help are
// the words of a wide one; at 80 columns every line fits.
TEST(HelpFormat, HelpFitsTheWidthWithItsWordsWhole) {
  auto help = [](int columns) {
    std::ostringstream out;
    std::ostringstream err;
    zelt2::parseScanCommandLine({"zelt2-scan", "--help"}, out, err, columns);
    return out.str();
  };
  auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string w; in >> w;) all.push_back(w);
    return all;
  };
  const std::string wide = help(200);
  for (int columns : {80, 100, 72, 60}) {
    SCOPED_TRACE(columns);
    const std::string text = help(columns);
    EXPECT_EQ(words(text), words(wide));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const bool option = line.starts_with("  -") || line.starts_with(std::string(34, ' '));
      const bool longName = line.starts_with("  -") && line.find("  ", 3) == std::string::npos;
      if ((columns >= 80 || option) && !longName) {
        EXPECT_LE(line.size(), static_cast<std::size_t>(columns)) << line;
      }
    }
  }
}

TEST(ModuleNames, ReadWithoutRegardToCaseOrHyphens) {
  struct Case {
    std::string names;
    std::vector<int> capacities;
  };
  const std::vector<Case> cases = {
      {"sc55", {24}},
      {"SC-55", {24}},
      {"Sc-55mkII", {}},  // no such module
      {"SC-55MK2,sc-88-pro,SC88", {28, 64, 64}},
      {"sc-55-mk-2", {28}},
      {"sc 55", {}},
      {"sc_55", {}},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    zelt2::ScanCommand parsed =
        zelt2::parseScanCommandLine({"zelt2-scan", "--module", c.names, "song.rcp"}, out, err);
    if (c.capacities.empty()) {
      EXPECT_EQ(parsed.outcome, zelt2::ScanParse::Refused) << c.names;
      EXPECT_NE(err.str().find("is not one of sc55, sc55mk2, sc88, sc88pro"), std::string::npos)
          << err.str();
    } else {
      EXPECT_EQ(parsed.outcome, zelt2::ScanParse::Run) << c.names << err.str();
      EXPECT_EQ(parsed.options.capacities, c.capacities) << c.names;
    }
  }
}

}  // namespace
