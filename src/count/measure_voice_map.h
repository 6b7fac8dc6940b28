#pragma once
// The result of the counting: for each channel and measure slot (interval
// ticks of a track's time), the voices the channel needs at its busiest tick.
// Cells are 8-bit, added with wrap-around, read as signed by every reader.

#include <array>
#include <cstdint>

constexpr int MeasureSlots = 2048;
constexpr int MeasureLimit = 2045;

struct MeasureVoiceMap {
  std::array<std::uint8_t, 16 * MeasureSlots> counts{};
  std::uint16_t lastMeasure = 0;
  std::uint16_t currentMeasure = 0;

  std::int8_t cell(int channel, int slot) const {
    return static_cast<std::int8_t>(counts[channel * MeasureSlots + slot]);
  }
};
