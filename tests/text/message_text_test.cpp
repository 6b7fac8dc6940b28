// What a message shows of a text from outside: escapes for every byte
// that could steer a terminal or is no UTF-8.

#include "text/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MessageText, EscapesWhatCouldSteerATerminal) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain.rcp", "plain.rcp"},
      {"a\x1b]0;title\x07z.rcp", "a\\x1b]0;title\\x07z.rcp"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"one\nzelt2-scan: forged", "one\\nzelt2-scan: forged"},
      {"cr\rtab\t", "cr\\rtab\\t"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"テスト.rcp", "テスト.rcp"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
      // Not UTF-8: each byte shown, never U+FFFD.
      {"bad\xff\xfe.rcp", "bad\\xff\\xfe.rcp"},
      {"cut\xe3\x83", "cut\\xe3\\x83"},
      {"stray\x80", "stray\\x80"},
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
      {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
      {"above\xf4\x90\x80\x80", "above\\xf4\\x90\\x80\\x80"},
      // C1 controls (CSI is U+009B) as their bytes.
      {"c1\xc2\x9b"
       "2J",
       "c1\\xc2\\x9b2J"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(zelt2::shownInMessage(c.text), c.shown);
  }
}

}  // namespace
