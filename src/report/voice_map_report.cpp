#include "report/voice_map_report.h"

#include <algorithm>

#include "text/text_format.h"

namespace zelt2 {

namespace {

constexpr const char* RedText = "\x1b[31m";
constexpr const char* WhiteText = "\x1b[37m";

// Slot and channel cells of one row, without the sum; sum receives the
// cells added as signed bytes.
std::string rowCells(const MeasureVoiceMap& map, int slot, int& sum) {
  std::string row = formatText("%3d ", slot + 1);
  sum = 0;
  for (int channel = 0; channel < ChannelCount; ++channel) {
    // Counts are signed 8-bit.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
    int cell = map.cell(channel, slot);
    row += formatText("%2d ", cell);
    sum += cell;
  }
  return row;
}

// The last slot with a row. lastMeasure never passes the table in a run;
// the bound keeps a stray value from reading beyond it.
int lastRow(const MeasureVoiceMap& map) {
  return std::min<int>(map.lastMeasure, MeasureSlots - 1);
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
  for (int slot = 0, last = lastRow(map); slot <= last; ++slot) {
    int sum = 0;
    std::string row = rowCells(map, slot, sum);
    if (sum > voiceCapacity) {
      row += RedText + formatText(" %2d", sum) + WhiteText + "\n";
    } else {
      row += formatText(" %2d\n", sum);
    }
    console << row;
  }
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
  for (int slot = 0, last = lastRow(map); slot <= last; ++slot) {
    int sum = 0;
    std::string row = rowCells(map, slot, sum);
    row += formatText(" %2d", sum);
    if (sum > voiceCapacity) row += "  over";
    writeLines(out, row + "\n");
  }
  return out.flush();
}

}  // namespace zelt2
