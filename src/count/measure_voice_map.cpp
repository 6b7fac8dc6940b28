#include "count/measure_voice_map.h"

#include <algorithm>
#include <cstdio>

void closeInterval(TickBuffer& buffer, MeasureVoiceMap& map, int interval, int channel,
                   bool endOfTrack, std::ostream* debug) {
  interval = std::clamp(interval, 1, MaxInterval);
  int most = 0;
  for (int i = 0; i < interval; ++i) {
    // Cells hold 8-bit counts read as signed: 128 and more never raise it.
    int v = static_cast<std::int8_t>(buffer.cells[i]);  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
    if (v > most) most = v;
  }
  std::copy(buffer.cells.begin() + interval, buffer.cells.end(), buffer.cells.begin());
  std::fill(buffer.cells.end() - interval, buffer.cells.end(), 0);

  if (channel >= 0 && channel < 16 && map.currentMeasure < MeasureSlots) {
    std::uint8_t& cell = map.counts[channel * MeasureSlots + map.currentMeasure];
    cell = static_cast<std::uint8_t>(cell + (most & 0xFF));
  }
  if (!endOfTrack) ++map.currentMeasure;
  if (debug) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "Maxmeas %3d  meas %3d\n", map.lastMeasure,
                  map.currentMeasure);
    *debug << line;
  }
  if (map.lastMeasure < map.currentMeasure) map.lastMeasure = map.currentMeasure;
}
