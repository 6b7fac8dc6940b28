#pragma once
// printf-style formatting into a std::string, for the console lines whose
// exact form ("%3d ", "%2x ") the tool's output is defined by.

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

}  // namespace zelt2
