/*
 * Feeds the page writer characters that HTML reads as markup and compares the whole output byte
 * for byte. The writer tests chain calls on one HtmlWriter and read the result once with take().
 * The two constants must change together, as the second is the escaped form of the first.
 */
#include "scan/html_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zelt2::HtmlWriter;

const std::string Hostile = "</title><script>alert('x')</script>&\"";
const std::string HostileEscaped =
    "&lt;/title&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;";

TEST(HtmlWriter, TextAndAttributeValuesAreEscapedMarkupIsNot) {
  HtmlWriter w;
  w.raw("<p>").text(Hostile).raw("</p>");
  w.open("a", {{"href", Hostile}, {"data-v", 12}}).text("x").close("a");
  w.element("title", Hostile);
  w.element("td", {{"class", "n"}}, Hostile);
  w.empty("rect", {{"x", -3}, {"class", Hostile}});
  EXPECT_EQ(w.take(), "<p>" + HostileEscaped + "</p><a href=\"" + HostileEscaped +
                          "\" data-v=\"12\">x</a><title>" + HostileEscaped +
                          "</title><td class=\"n\">" + HostileEscaped +
                          "</td><rect x=\"-3\" class=\"" + HostileEscaped + "\"/>");
}

TEST(HtmlWriter, NumbersAndNulBytes) {
  HtmlWriter w;
  w.number(-42).text(std::string("a\0b", 3));
  // The NUL comes out as EF BF BD, U+FFFD in UTF-8. The literal is split because \xBDb would be
  // read as one hex escape.
  EXPECT_EQ(w.take(),
            "-42a\xEF\xBF\xBD"
            "b");
}

TEST(HtmlWriter, JsonInAScriptCannotEndTheElement) {
  HtmlWriter w;
  w.jsonInScript(R"({"title":"</script><!-- & -->"})");
  EXPECT_EQ(w.take(), R"({"title":"\u003c/script\u003e\u003c!-- \u0026 --\u003e"})");
}

TEST(HtmlWriter, EscapeHtml) {
  EXPECT_EQ(zelt2::escapeHtml("<a href=\"x\">R&B's</a>"),
            "&lt;a href=&quot;x&quot;&gt;R&amp;B&#39;s&lt;/a&gt;");
  EXPECT_EQ(zelt2::escapeHtml("plain 1-2, (3)"), "plain 1-2, (3)");
}

}  // namespace
