#include "count/voice_table.h"

namespace zelt2 {

// voiceTableText, read left to right with a current bank and a current
// program, both starting at 0:
//   "B" or "b", a number, "@"   the current bank becomes the number
//   "P" or "p", a number, "@"   the current program becomes the number
//   a digit "0"-"9"             entry (bank, program) becomes its value, then
//                               the program advances; past 127 it wraps to 0
//                               and the bank advances
//   anything else               ignored (TABs, line feeds)
// A marker's number is read as a decimal conversion reads it: the leading
// digits give the value and the first other character (a TAB before the "@"
// for instance) ends it; the value is kept as 8 bits. Reading stops when the
// current bank is 128, so the closing "B128@" is never reached once the digit
// for bank 127, program 127 has been stored. Programs a bank does not name
// stay VoiceUnknown (bank 8 runs to program 126 only).
namespace {

constexpr const char* BuiltInText =
    "B0@"
    "1112111111111111\t1121121211111111\t1111111211111111\t1112111211112122\t1111111111112211\t2222"
    "222221212221\t2222221211111111\t1111111212121121\n"
    "B1@P38@1P57@2P60@2P80@11P98@1P102\t@2P104\t@2P120\t@11211111\n"
    "B2@P102@2P120@10111111\n"
    "B3@P12@000111112\n"
    "B4@P12@000201210\n"
    "B5@P120\t@00202110\n"
    "B6@P120@00000100\n"
    "B7@P120@00000200\n"
    "B8@P0@"
    "1111222111111111\t2222121212121121\t1111111211111111\t2122111211112221\t1111111111112211\t1222"
    "222221212221\t2222221211121111\t111111200000200\n"
    "B9@P14@1P118\t@1P120\t@00000200\n"
    "B16@P0@1P4@22P16@1P19@2P24@21P28@1P39@2P62@22\n"
    "B24@P4@1P6@2\n"
    "B32@P16@22P24@1P52@1\n"
    "B126@P0@2222111222122111\t2111211121212112\t2112222222222211\t1111221112112221\n"
    "B127@P0@"
    "1111111212112222\t1211111122221221\t2212222122222112\t1111111111111112\t1111111111121111\t1111"
    "111111222211\t2111211111222121\t1111111111111122\n"
    "B128@\n";

}  // namespace

const char* const voiceTableText = BuiltInText;

namespace {

constexpr int TableSide = 128;

// The number of a marker: the characters up to the next "@", which is
// consumed. False when the text ends (at its NUL) before the "@".
constexpr bool readMarkerNumber(const char*& p, std::uint8_t& value) {
  const char* q = p;
  while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r') ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  unsigned v = 0;
  while (*q >= '0' && *q <= '9') v = (v * 10 + static_cast<unsigned>(*q++ - '0')) & 0xFF;
  while (*q != '\0' && *q != '@') ++q;
  if (*q == '\0') {
    p = q;
    return false;
  }
  p = q + 1;
  value = static_cast<std::uint8_t>(negative ? (0x100 - v) & 0xFF : v);
  return true;
}

// parseVoiceTableText, at compile time too.
constexpr void parseInto(VoiceTable& table, const char* text) {
  table.entries.fill(VoiceUnknown);
  std::uint8_t bank = 0;
  std::uint8_t program = 0;
  const char* p = text;
  while (bank != TableSide && *p != '\0') {
    char c = *p++;
    if (c == 'B' || c == 'b') {
      if (!readMarkerNumber(p, bank)) break;
    } else if (c == 'P' || c == 'p') {
      if (!readMarkerNumber(p, program)) break;
    } else if (c >= '0' && c <= '9') {
      // A marker can name a bank or program outside the table; its digits
      // are passed over rather than stored.
      if (bank < TableSide && program < TableSide) {
        table.entries[bank * TableSide + program] = static_cast<std::uint8_t>(c - '0');
      }
      ++program;
      if (program == TableSide) {
        program = 0;
        ++bank;
      }
    }
  }
}

// The built-in table, made when the program is built: a run reads the
// entries it needs from the program's read-only data, with nothing to parse
// or clear at start-up.
constexpr VoiceTable BuiltInTable = [] {
  VoiceTable t;
  parseInto(t, BuiltInText);
  return t;
}();

}  // namespace

void parseVoiceTableText(VoiceTable& table, const char* text) {
  parseInto(table, text);
}

const VoiceTable& builtInVoiceTable() {
  return BuiltInTable;
}

void parseVoiceTable(VoiceTable& table) {
  table = BuiltInTable;
}

std::uint8_t voiceEntry(const VoiceTable& table, std::uint8_t bank, std::uint8_t program) {
  if (bank >= TableSide || program >= TableSide) return VoiceUnknown;
  return table.entries[bank * TableSide + program];
}

std::uint8_t lookupVoices(const VoiceTable& table, std::uint8_t bank, std::uint8_t program,
                          std::uint8_t unknownProgramVoices) {
  std::uint8_t v = voiceEntry(table, bank, program);
  return v == VoiceUnknown ? unknownProgramVoices : v;
}

}  // namespace zelt2
