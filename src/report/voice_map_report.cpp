#include "report/voice_map_report.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "text/text_format.h"

namespace zelt2 {

namespace {

constexpr const char* RedText = "\x1b[31m";
constexpr const char* WhiteText = "\x1b[37m";
constexpr const char* OverMark = "  over";

// Rows are gathered in a chunk of this size and handed on together: small
// enough to lie in stack pages the run has touched already.
constexpr std::size_t ChunkSize = std::size_t{4} * 1024;
// Room for the longest row: 18 numbers (label, 16 cells, sum) of at most
// DecimalRoom characters and a blank each, the colour codes or the mark,
// the line end.
constexpr std::size_t RowRoom = (DecimalRoom + 1) * 18 + 32;

enum class RowStyle { Console, File };

// The last slot with a row. lastMeasure never passes the table in a run;
// the bound keeps a stray value from reading beyond it.
int lastRow(const MeasureVoiceMap& map) {
  return std::min<int>(map.lastMeasure, MeasureSlots - 1);
}

char* putText(char* at, std::string_view text) {
  return std::copy(text.begin(), text.end(), at);
}

// A cell as putDecimal(at, cell, 2) and a blank write it, for each of the
// 256 values of a signed 8-bit cell: at most 5 characters ("-128 "), kept in
// 8 so that a row copies each cell's text whole.
struct CellText {
  std::array<char, 8> text{};
  std::size_t length = 0;
};

constexpr std::array<CellText, 256> makeCellTexts() {
  std::array<CellText, 256> texts{};
  for (int byte = 0; byte < 256; ++byte) {
    const int value = byte < 128 ? byte : byte - 256;
    char digits[4] = {};
    int n = 0;
    int magnitude = value < 0 ? -value : value;
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    CellText& t = texts[static_cast<std::size_t>(byte)];
    std::size_t at = 0;
    for (int pad = 2 - n; pad > 0; --pad) t.text[at++] = ' ';
    while (n > 0) t.text[at++] = digits[--n];
    t.text[at++] = ' ';
    t.length = at;
  }
  return texts;
}

constexpr std::array<CellText, 256> CellTexts = makeCellTexts();

// One row at `at` (RowRoom bytes free), the line end included: "\n" on the
// console, CR LF in the file. Returns the end. The cells come from
// CellTexts, whose 8 bytes each fit in the room of a number.
char* putRow(char* at, const MeasureVoiceMap& map, int slot, int voiceCapacity, RowStyle style) {
  at = putDecimal(at, slot + 1, 3);
  *at++ = ' ';
  int sum = 0;
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const std::uint8_t byte = map.byte(channel, slot);
    const CellText& text = CellTexts[byte];
    std::memcpy(at, text.text.data(), text.text.size());
    at += text.length;
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c): counts are signed 8-bit
    sum += map.cell(channel, slot);
  }
  const bool over = sum > voiceCapacity;
  if (over && style == RowStyle::Console) at = putText(at, RedText);
  *at++ = ' ';
  at = putDecimal(at, sum, 2);
  if (over) at = putText(at, style == RowStyle::Console ? WhiteText : OverMark);
  if (style == RowStyle::File) *at++ = '\r';
  *at++ = '\n';
  return at;
}

// Every row, chunk by chunk, to emit(data, size).
template <typename Emit>
void putRows(const MeasureVoiceMap& map, int voiceCapacity, RowStyle style, Emit emit) {
  char chunk[ChunkSize];
  char* at = chunk;
  for (int slot = 0, last = lastRow(map); slot <= last; ++slot) {
    if (static_cast<std::size_t>(chunk + ChunkSize - at) < RowRoom) {
      emit(chunk, static_cast<std::size_t>(at - chunk));
      at = chunk;
    }
    at = putRow(at, map, slot, voiceCapacity, style);
  }
  emit(chunk, static_cast<std::size_t>(at - chunk));
}

// Text with every "\n" written as CR LF.
void writeLines(WriteStream& out, const std::string& text) {
  std::string dos;
  for (char c : text) {
    if (c == '\n') dos += '\r';
    dos += c;
  }
  out.write(dos);
}

}  // namespace

void printVoiceMap(const MeasureVoiceMap& map, int voiceCapacity, std::ostream& console) {
  console << VoiceMapHeading << "\n";
  putRows(map, voiceCapacity, RowStyle::Console, [&](const char* data, std::size_t n) {
    console.write(data, static_cast<std::streamsize>(n));
  });
}

Status writeVoiceMapFile(WriteStream& out, const MeasureVoiceMap& map, int voiceCapacity,
                         const std::string& title, int trackCount, bool winVariant) {
  writeLines(out, formatText("ZELT2.EXE Tessalind II  Version %s  %s\n", ProgramVersion,
                             ProgramAttribution));
  out.write("TITLE:");
  out.write(title);
  writeLines(out, formatText("\nFiletype : %d track version", trackCount));
  if (winVariant) out.write("/WIN");
  writeLines(out, std::string("\n") + VoiceMapHeading + "\n");
  putRows(map, voiceCapacity, RowStyle::File, [&](const char* data, std::size_t n) {
    out.write(reinterpret_cast<const std::uint8_t*>(data), n);
  });
  return out.flush();
}

}  // namespace zelt2
