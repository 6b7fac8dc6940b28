#include "count/measure_voice_map.h"

#include <algorithm>
#include <cstdio>

int closeInterval(TickBuffer& buffer, MeasureVoiceMap& map, int interval, int channel,
                  bool endOfTrack, std::ostream* debug) {
  interval = std::clamp(interval, 1, MaxInterval);
  int most = 0;
  std::uint8_t cell = 0;
  for (int i = 0; i < interval; ++i) {
    cell = static_cast<std::uint8_t>(cell + buffer.steps[i]);
    // Cells hold 8-bit counts read as signed: 128 and more never raise it.
    int v = static_cast<std::int8_t>(cell);  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
    if (v > most) most = v;
  }
  // The buffer moves on by interval cells: the cell at interval becomes
  // cell 0, the differences after it follow, and the cells freed at the end
  // are 0.
  auto& steps = buffer.steps;
  const auto first = static_cast<std::uint8_t>(cell + steps[interval]);
  std::copy(steps.begin() + interval + 1, steps.end(), steps.begin() + 1);
  steps[0] = first;
  std::fill(steps.end() - interval, steps.end(), 0);

  if (channel >= 0 && channel < 16 && map.currentMeasure < MeasureSlots) {
    std::uint8_t& count = map.counts[channel * MeasureSlots + map.currentMeasure];
    count = static_cast<std::uint8_t>(count + (most & 0xFF));
  }
  if (!endOfTrack) ++map.currentMeasure;
  if (debug) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "Maxmeas %3d  meas %3d\n", map.lastMeasure,
                  map.currentMeasure);
    *debug << line;
  }
  if (map.lastMeasure < map.currentMeasure) map.lastMeasure = map.currentMeasure;
  return most & 0xFF;
}
