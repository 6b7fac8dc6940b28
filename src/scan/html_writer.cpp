/*
 * Builds a page by appending to one string, out_, so the order of calls is the order of the
 * markup. Text and attribute values pass through appendEscaped and JSON through
 * escapeJsonInScript, while Markup is appended as it stands. No list of open tags is kept: the
 * caller pairs each open() with its close().
 */
#include "scan/html_writer.h"

namespace zelt2 {

namespace {

// Works byte by byte, which leaves UTF-8 whole: the bytes of a multibyte character are all above
// 0x7F and match no case here.
void appendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      // HTML does not allow a NUL, so the three UTF-8 bytes of U+FFFD take its place.
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out += ch;
    }
  }
}

}  // namespace

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::string escapeJsonInScript(std::string_view json) {
  std::string out;
  // An escape turns one byte into six, so the spare 64 bytes hold twelve escapes before the string
  // must grow.
  out.reserve(json.size() + 64);
  for (char ch : json) {
    switch (ch) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

HtmlWriter& HtmlWriter::raw(Markup markup) {
  out_ += markup.text();
  return *this;
}

HtmlWriter& HtmlWriter::text(std::string_view text) {
  appendEscaped(out_, text);
  return *this;
}

HtmlWriter& HtmlWriter::number(long long n) {
  out_ += std::to_string(n);
  return *this;
}

void HtmlWriter::attributes(std::initializer_list<Attr> attrs) {
  for (const Attr& a : attrs) {
    out_ += ' ';
    out_ += a.name.text();
    out_ += "=\"";
    appendEscaped(out_, a.value);
    out_ += '"';
  }
}

HtmlWriter& HtmlWriter::open(Markup tag, std::initializer_list<Attr> attrs) {
  out_ += '<';
  out_ += tag.text();
  attributes(attrs);
  out_ += '>';
  return *this;
}

HtmlWriter& HtmlWriter::empty(Markup tag, std::initializer_list<Attr> attrs) {
  out_ += '<';
  out_ += tag.text();
  attributes(attrs);
  out_ += "/>";
  return *this;
}

HtmlWriter& HtmlWriter::close(Markup tag) {
  out_ += "</";
  out_ += tag.text();
  out_ += '>';
  return *this;
}

HtmlWriter& HtmlWriter::element(Markup tag, std::initializer_list<Attr> attrs,
                                std::string_view text) {
  open(tag, attrs);
  appendEscaped(out_, text);
  return close(tag);
}

HtmlWriter& HtmlWriter::jsonInScript(std::string_view json) {
  out_ += escapeJsonInScript(json);
  return *this;
}

}  // namespace zelt2
