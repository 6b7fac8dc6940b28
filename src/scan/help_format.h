#pragma once
// zelt2-scan's --help: CLI11's layout with each option's text wrapped at
// blanks, so that no word is broken at the edge of the terminal.

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace zelt2 {

// text with its blanks turned into line ends where a line would pass width
// columns; its own line ends stay. A word longer than width stands alone on
// its line.
std::string wrapAtBlanks(const std::string& text, std::size_t width);

class WrappingFormatter : public CLI::Formatter {
 public:
  // columns: the width of the help, the option names' column included.
  explicit WrappingFormatter(std::size_t columns) : columns_(columns) {}
  std::string make_option_desc(const CLI::Option* option) const override;
  std::string make_description(const CLI::App* app) const override;

 private:
  std::size_t columns_;
};

}  // namespace zelt2
