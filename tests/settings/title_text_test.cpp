#include "settings/title_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "reference/plain_twins.h"

using namespace zelt2;

namespace {

bool haveCp932() {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

TEST(TitleText, ShiftJisToUtf8) {
  struct Case {
    std::string sjis;
    bool converts;
    std::string utf8;
  };
  const Case cases[] = {
      {"\x82\xa0\x82\xa2", true, "\xe3\x81\x82\xe3\x81\x84"},  // hiragana a, i
      {"\xb1\xb2", true, "\xef\xbd\xb1\xef\xbd\xb2"},          // half-width katakana
      {"\x81\x79GS\x81\x7a", true, "\xe3\x80\x90GS\xe3\x80\x91"},
      // Backslash and tilde stay ASCII (code page 932).
      {"a\\b~c", true, "a\\b~c"},
      // A lead byte without its second byte, and a byte no table knows.
      {"ok\x82", false, ""},
      {"\xa0", false, ""},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(shiftJisToUtf8(c.sjis, out), c.converts) << c.sjis;
    EXPECT_EQ(out, c.converts ? c.utf8 : "untouched") << c.sjis;
  }
}

// The tables against the converter they were made from: every byte, every
// pair of bytes (each double-byte code, with every second byte), and a lead
// byte before and after other text.
TEST(TitleText, TablesConvertAsTheCLibraryDoes) {
  if (!haveCp932()) GTEST_SKIP() << "the C library has no CP932 converter";
  auto same = [](const std::string& text) {
    std::string byTable = "untouched";
    std::string byIconv = "untouched";
    const bool table = shiftJisToUtf8(text, byTable);
    const bool iconv = reference::shiftJisToUtf8ByIconv(text, byIconv);
    return table == iconv && byTable == byIconv;
  };
  int differ = 0;
  for (int a = 0; a < 256; ++a) {
    const char first = static_cast<char>(a);
    if (!same(std::string(1, first))) ++differ;
    if (!same(std::string("ab") + first)) ++differ;
    for (int b = 0; b < 256; ++b) {
      const std::string pair{first, static_cast<char>(b)};
      if (!same(pair)) {
        ++differ;
        ADD_FAILURE() << "code " << a << " " << b;
      }
      if (!same(pair + "x" + pair) || !same("\x82\xa0" + pair)) ++differ;
    }
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
