#pragma once
// Text from outside (a file name, a folder name) as a message on standard
// error shows it: it can neither steer the terminal nor forge a line.

#include <cstddef>
#include <string>

#include "text/text_format.h"

namespace zelt2 {

namespace message_text_detail {

// The length of the valid UTF-8 sequence at text[i], or 0: shortest form
// only, no surrogates, nothing above U+10FFFF.
inline std::size_t validSequence(const std::string& text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = at(i);
  std::size_t length = 0;
  char32_t least = 0;
  char32_t cp = 0;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) {
    length = 2, least = 0x80, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, least = 0x800, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  // The C1 controls are escaped byte by byte, like the C0 ones.
  if (cp >= 0x80 && cp <= 0x9F) return 0;
  return length;
}

}  // namespace message_text_detail

// The text with every byte that is not printable UTF-8 written as an
// escape: line feed, carriage return and tab as \n, \r, \t; the other C0
// controls, DEL and the C1 controls (U+0080 to U+009F) as \xNN, one per
// byte; bytes that are not valid UTF-8 (a stray continuation byte, a cut or
// overlong sequence, a surrogate) as \xNN too, not as U+FFFD. A backslash
// is doubled, so that an escape always means a byte.
inline std::string shownInMessage(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (const std::size_t n =
                   b < 0x20 || b == 0x7F ? 0 : message_text_detail::validSequence(text, i);
               n > 0) {
      out.append(text, i, n);
      i += n;
      continue;
    } else {
      // A control byte, or one that is no UTF-8.
      out += formatText("\\x%02x", b);
    }
    ++i;
  }
  return out;
}

}  // namespace zelt2
