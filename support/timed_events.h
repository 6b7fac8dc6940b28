#pragma once
// What the tests and benchmarks of the timed count and the sounding model
// share: the built-in voice table, parsed once, and a timed event made from
// its fields.

#include <cstdint>

#include "count/voice_table.h"
#include "song/timed_song.h"

namespace fx {

inline const zelt2::VoiceTable& builtinVoiceTable() {
  static const zelt2::VoiceTable table = [] {
    zelt2::VoiceTable t;
    zelt2::parseVoiceTable(t);
    return t;
  }();
  return table;
}

// A channel message of part (0-31) at tick: status is its kind (0x80-0xE0),
// to which the part's channel is added.
inline zelt2::TimedEvent timedEvent(std::uint32_t tick, int part, int status, int d1, int d2) {
  zelt2::TimedEvent e;
  e.tick = tick;
  e.part = static_cast<std::uint8_t>(part);
  e.status = static_cast<std::uint8_t>(status | (part % 16));
  e.data1 = static_cast<std::uint8_t>(d1);
  e.data2 = static_cast<std::uint8_t>(d2);
  return e;
}

}  // namespace fx
