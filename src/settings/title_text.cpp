/*
 * Converts song titles for display. titleForConsole first looks for non-ASCII bytes, then asks for
 * the console's character set, and only then converts; if the conversion fails, the title comes
 * back with its own bytes.
 */
#include "settings/title_text.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "settings/cp932_table.h"

namespace zelt2 {

bool consoleIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    // nl_langinfo answers for the locale in force, so it has to run before the old one is put
    // back.
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  // Putting the old locale back cannot fail in a way that matters here.
  (void)std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

namespace {

// A 16-bit code point needs three bytes at most: 0x3042 becomes E3 81 82.
void appendUtf8(std::string& out, std::uint16_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool shiftJisToUtf8(const std::string& text, std::string& out) {
  std::string converted;
  // A single or double-byte code yields at most three bytes, so this is always enough.
  converted.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(text[i]);
    std::uint16_t cp = Cp932SingleByte[first];
    if (cp == Cp932Invalid) return false;
    if (cp == Cp932Lead) {
      if (++i == text.size()) return false;
      const int trail = static_cast<unsigned char>(text[i]) - Cp932FirstTrail;
      if (trail < 0 || trail >= Cp932Trails) return false;
      // Rows are stored plus 1, hence the - 1; a second byte of 0xA0 gives column 0x60.
      cp = Cp932DoubleByte[Cp932LeadRow[first] - 1][trail];
      if (cp == 0) return false;
    }
    appendUtf8(converted, cp);
  }
  out = std::move(converted);
  return true;
}

std::string titleForConsole(const std::string& title) {
  bool ascii = true;
  for (char c : title) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (ascii || !consoleIsUtf8()) return title;
  std::string converted;
  return shiftJisToUtf8(title, converted) ? converted : title;
}

}  // namespace zelt2
