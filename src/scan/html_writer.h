#pragma once
// A writer of HTML (and the SVG inside it) that escapes by default: text
// and attribute values are escaped as they are written; markup goes in only
// through raw(), whose argument must be a constant of the program, so that
// no text read from a song can reach the page unescaped.
//
//   HtmlWriter w;
//   w.open("td", {{"class", "n"}, {"data-v", 12}}).text(title).close("td");
//   // <td class="n" data-v="12">...escaped title...</td>

#include <initializer_list>
#include <string>
#include <string_view>

namespace zelt2 {

// Markup written by the program itself: a tag or attribute name, a piece
// of fixed markup, a stylesheet, a script. Made only from constants: the
// constructors are consteval and implicit, so that w.raw("<td>") reads
// plainly while w.raw(someText) does not compile.
class Markup {
 public:
  consteval Markup(const char* markup) : text_(markup) {}
  consteval Markup(std::string_view markup) : text_(markup) {}
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// An attribute: its name and its value, text (escaped when written) or a
// number.
struct Attr {
  Attr(Markup attrName, std::string_view text) : name(attrName), value(text) {}
  Attr(Markup attrName, long long number) : name(attrName), value(std::to_string(number)) {}
  Markup name;
  std::string value;
};

// Text made safe as HTML element content or a quoted attribute value.
std::string escapeHtml(std::string_view text);

// Text made safe inside a <script> element that holds JSON: "<", ">" and
// "&" written as \u003c, \u003e and \u0026 (which JSON reads back as the
// same characters), so that "</script>" or "<!--" in a title cannot end the
// element. Outside strings JSON has none of these characters.
std::string escapeJsonInScript(std::string_view json);

class HtmlWriter {
 public:
  HtmlWriter& raw(Markup markup);
  HtmlWriter& text(std::string_view text);
  HtmlWriter& number(long long n);
  // <tag a="v" ...>
  HtmlWriter& open(Markup tag, std::initializer_list<Attr> attrs = {});
  // <tag a="v" .../>, an SVG element without content.
  HtmlWriter& empty(Markup tag, std::initializer_list<Attr> attrs);
  HtmlWriter& close(Markup tag);
  // <tag a="v" ...>text</tag>
  HtmlWriter& element(Markup tag, std::string_view text) { return element(tag, {}, text); }
  HtmlWriter& element(Markup tag, std::initializer_list<Attr> attrs, std::string_view text);
  // JSON text inside a <script> element, escaped as escapeJsonInScript.
  HtmlWriter& jsonInScript(std::string_view json);

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

 private:
  void attributes(std::initializer_list<Attr> attrs);
  std::string out_;
};

}  // namespace zelt2
