/*
 * Wraps CLI11's help texts at blanks: both overrides let the base class build the text and pass it
 * through wrapAtBlanks with the width left for it.
 */
#include "scan/help_format.h"

#include <algorithm>

namespace zelt2 {

namespace {

// Narrower than this, the texts are wrapped at this width all the same.
constexpr std::size_t MinTextWidth = 20;

}  // namespace

std::string wrapAtBlanks(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t lineStart = 0;  // in out
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      out += '\n';
      lineStart = out.size();
      ++i;
      continue;
    }
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const std::size_t word = end - i;
    const std::size_t line = out.size() - lineStart;
    // The 1 is the blank before the word: at width 20, a line of 14 takes a word of 5 but not one
    // of 6.
    if (line > 0 && line + 1 + word > width) {
      out += '\n';
      lineStart = out.size();
    } else if (line > 0) {
      out += ' ';
    }
    out.append(text, i, word);
    i = end;
  }
  return out;
}

std::string WrappingFormatter::make_option_desc(const CLI::Option* option) const {
  const std::size_t names = get_column_width();
  // With 80 columns and 30 for the names, 49 are left for the text. The test also keeps the
  // unsigned subtraction from wrapping round.
  const std::size_t width = columns_ > names + MinTextWidth ? columns_ - names - 1 : MinTextWidth;
  return wrapAtBlanks(CLI::Formatter::make_option_desc(option), std::max(width, MinTextWidth));
}

std::string WrappingFormatter::make_description(const CLI::App* app) const {
  return wrapAtBlanks(CLI::Formatter::make_description(app), std::max(columns_, MinTextWidth));
}

}  // namespace zelt2
