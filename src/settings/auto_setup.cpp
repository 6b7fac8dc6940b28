/*
 * Applies the settings a song carries in its memo line to the run's settings. The line is brought
 * to a fixed length, its switch and marker are tested, and then each position is read on its own,
 * so one unreadable character does not stop the rest. The rhythm marks and the priority order
 * follow last.
 */
#include "settings/auto_setup.h"

#include <cstddef>
#include <cstdint>

namespace zelt2 {

namespace {

constexpr std::size_t InstallTrackAt = 4;
constexpr std::size_t PatternAt = 6;
constexpr std::size_t Program88At = 7;
constexpr std::size_t UnknownVoicesAt = 8;
constexpr std::size_t CutoffAt = 9;
constexpr std::size_t RhythmMap1At = 10;
constexpr std::size_t RhythmMap2At = 11;
constexpr std::size_t PriorityAt = 12;
constexpr std::size_t LineSize = PriorityAt + ChannelCount;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// "0" or "1" (or up to `highest`) at position p: its value, else -1.
int digitAt(const std::string& line, std::size_t p, char highest) {
  char c = line[p];
  return c >= '0' && c <= highest ? c - '0' : -1;
}

}  // namespace

void applyAutoSetup(const std::string& autoSetupLine, RunSettings& settings,
                    std::ostream& console) {
  std::string line = autoSetupLine;
  // Padding or cutting to LineSize keeps each fixed index below in range; the NUL padding is no
  // digit, so the digit settings past a short line's end stay unchanged.
  line.resize(LineSize, '\0');
  if (!settings.autoSetup || line.compare(0, 3, "@V2") != 0) return;

  console << "Auto Setup Mode\n";
  settings.showMap = false;

  // Both characters must be digits: "07" gives 0 * 10 + 7 = 7, while "7 " changes nothing.
  if (isDigit(line[InstallTrackAt]) && isDigit(line[InstallTrackAt + 1])) {
    settings.installTrack = (line[InstallTrackAt] - '0') * 10 + (line[InstallTrackAt + 1] - '0');
  }
  if (int d = digitAt(line, PatternAt, '1'); d >= 0)
    settings.reservePattern = static_cast<std::int8_t>(d);
  if (int d = digitAt(line, Program88At, '1'); d >= 0) settings.program88Convert = d == 1;
  if (int d = digitAt(line, UnknownVoicesAt, '2'); d >= 0) {
    settings.unknownProgramVoices = static_cast<std::uint8_t>(d);
  }
  if (int d = digitAt(line, CutoffAt, '1'); d >= 0) settings.cutoffConvert = d == 1;

  RhythmPartFlags& rhythm = settings.rhythmPartFlags;
  // Cleared before the two map positions are read, so that either can mark this block again.
  rhythm[0] = 0;
  if (int b = blockFromNotation(line[RhythmMap1At]); b >= 0)
    rhythm[static_cast<std::size_t>(b)] = 1;
  // Written second, so map 2 wins when both positions name the same block.
  if (int b = blockFromNotation(line[RhythmMap2At]); b >= 0)
    rhythm[static_cast<std::size_t>(b)] = 2;

  if (channelFromNotation(line[PriorityAt]) >= 0) {
    settings.priorityGiven = true;
    for (std::size_t k = 0; k < static_cast<std::size_t>(ChannelCount); ++k) {
      int channel = channelFromNotation(line[PriorityAt + k]);
      settings.priorityOrder[k] = channel >= 0 ? static_cast<std::uint8_t>(channel) : NoChannel;
    }
  }
}

}  // namespace zelt2
