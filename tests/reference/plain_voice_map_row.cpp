/*
 * Builds one table row from a label, the signed cells and their sum. A sum equal to voiceCapacity
 * is not over: 24 voices at capacity 24 stay unmarked, 25 are marked.
 */
#include "reference/plain_twins.h"
#include "text/text_format.h"

namespace zelt2::reference {

std::string voiceMapRowPlain(const MeasureVoiceMap& map, int slot, int voiceCapacity, bool inFile) {
  std::string row = formatText("%3d ", slot + 1);
  int sum = 0;
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const int cell = map.cell(channel, slot);
    row += formatText("%2d ", cell);
    sum += cell;
  }
  const bool over = sum > voiceCapacity;
  if (inFile) return row + formatText(" %2d", sum) + (over ? "  over" : "") + "\n";
  if (over) return row + "\x1b[31m" + formatText(" %2d", sum) + "\x1b[37m\n";
  return row + formatText(" %2d\n", sum);
}

}  // namespace zelt2::reference
