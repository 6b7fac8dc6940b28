#pragma once
// printf-style formatting into a std::string, for the console lines whose
// exact form ("%3d ", "%2x ") the tool's output is defined by; and
// putDecimal, the "%*d" of the long tables without a printf call per number.

#include <cstdarg>
#include <cstdio>
#include <string>

namespace zelt2 {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
// The console and file texts are printf formats; the attribute above has
// the compiler check every call.
inline std::string
formatText(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  char small[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small)
    return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  (void)std::vsnprintf(out.data(), out.size(), format, args);
  va_end(args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Room putDecimal needs beyond width: a sign and ten digits.
constexpr int DecimalRoom = 11;

// value in decimal at `at`, right-aligned in width columns and filled with
// spaces on the left, never cut (a longer number takes more columns): what
// formatText("%*d", width, value) gives. Writes at most
// max(width, DecimalRoom) characters and returns the end.
inline char* putDecimal(char* at, int value, int width) {
  char digits[DecimalRoom];
  char* first = digits + DecimalRoom;
  // The magnitude as unsigned, so that the lowest int has one as well.
  unsigned magnitude = value < 0 ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  const int length = static_cast<int>(digits + DecimalRoom - first);
  for (int pad = width - length; pad > 0; --pad) *at++ = ' ';
  for (int i = 0; i < length; ++i) *at++ = first[i];
  return at;
}

}  // namespace zelt2
