#include "app/title_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

using namespace zelt2;

namespace {

bool haveShiftJis() {
  for (const char* from : {"CP932", "SHIFT_JIS"}) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    iconv_close(cd);
    return true;
  }
  return false;
}

TEST(TitleText, ShiftJisToUtf8) {
  if (!haveShiftJis()) GTEST_SKIP() << "the C library has no Shift_JIS converter";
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

}  // namespace
