#include <iconv.h>

#include <vector>

#include "reference/plain_twins.h"

namespace zelt2::reference {

namespace {

bool convert(const char* from, const std::string& text, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Every Shift_JIS character takes at most 3 bytes in UTF-8, per input byte
  // at most 3 as well.
  std::vector<char> buffer(text.size() * 3 + 4);
  std::vector<char> input(text.begin(), text.end());
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* outp = buffer.data();
  std::size_t outLeft = buffer.size();
  bool ok = iconv(cd, &in, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  // Flush any shift state (none for these sets, but the call is cheap).
  if (ok) ok = iconv(cd, nullptr, nullptr, &outp, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return false;
  out.assign(buffer.data(), static_cast<std::size_t>(outp - buffer.data()));
  return true;
}

}  // namespace

bool shiftJisToUtf8ByIconv(const std::string& text, std::string& out) {
  // Code page 932 first: it keeps 0x5C and 0x7E as backslash and tilde and
  // knows the NEC and IBM extensions that Japanese editors used.
  for (const char* from : {"CP932", "SHIFT_JIS"}) {
    iconv_t probe = iconv_open("UTF-8", from);
    if (probe == reinterpret_cast<iconv_t>(-1)) continue;
    iconv_close(probe);
    return convert(from, text, out);
  }
  return false;
}

}  // namespace zelt2::reference
