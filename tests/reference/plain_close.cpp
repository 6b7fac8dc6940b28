#include <algorithm>
#include <cstdint>

#include "reference/plain_twins.h"
#include "text/text_format.h"

namespace zelt2::reference {

int closeIntervalPlain(TickBuffer& buffer, MeasureVoiceMap& map, int interval, int channel,
                       bool endOfTrack, std::ostream* debug) {
  interval = std::clamp(interval, 1, MaxInterval);
  std::uint8_t* steps = buffer.steps();
  constexpr int count = TickBuffer::StepCount;
  // The busiest cell of the slot, read as signed, at least 0.
  std::uint8_t cell = 0;
  int most = 0;
  for (int i = 0; i < interval; ++i) {
    cell = static_cast<std::uint8_t>(cell + steps[i]);
    most = std::max<int>(most, static_cast<std::int8_t>(cell));
  }
  // The buffer moves on by interval cells.
  const auto first = static_cast<std::uint8_t>(cell + steps[interval]);
  std::copy(steps + interval + 1, steps + count, steps + 1);
  steps[0] = first;
  std::fill(steps + count - interval, steps + count, 0);
  buffer.dirty = TickBuffer::AllBlocks;  // any block may hold a step now
  // The slot's count.
  if (channel >= 0 && channel < ChannelCount && map.currentMeasure < MeasureSlots) {
    std::uint8_t& count = map.at(channel, map.currentMeasure);
    count = static_cast<std::uint8_t>(count + most);
  }
  if (!endOfTrack) ++map.currentMeasure;
  if (debug) {
    *debug << formatText("Maxmeas %3d  meas %3d\n", map.lastMeasure, map.currentMeasure);
  }
  const int reached = std::min<int>(map.currentMeasure, MeasureSlots - 1);
  if (map.lastMeasure < reached) map.lastMeasure = static_cast<std::uint16_t>(reached);
  return most & 0xFF;
}

}  // namespace zelt2::reference
