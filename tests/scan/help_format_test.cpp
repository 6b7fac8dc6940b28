// zelt2-scan --help: the texts wrapped at blanks, never inside a word.

#include "scan/help_format.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
