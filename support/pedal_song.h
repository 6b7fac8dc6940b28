#pragma once
// A song that needs a Voice Reserve, for the tests of the plan: channel 1
// plays short notes under the sustain pedal (the module holds them all);
// channel 2 plays staccato notes whose releases ring on. No reserve lets
// channel 2's releases take channel 1's voices; zelt2's patterns, reading
// one voice a channel from the classic map, keep too few.

#include <cstdint>

#include "support/smf_builder.h"

namespace fx {

inline Bytes pedalSong(int measures, int arpeggio, int staccato) {
  constexpr int Measure = 4 * 96;
  constexpr int Piano = 0;
  SmfTrack t;
  t.tempo(0, 500000).program(0, 0, Piano).program(0, 1, Piano);
  for (int m = 0; m < measures; ++m) {
    const auto at = static_cast<std::uint32_t>(m * Measure);
    t.control(at, 0, 64, 127);
    for (int i = 0; i < arpeggio; ++i) {
      t.note(at + static_cast<std::uint32_t>(i * Measure / arpeggio), 0, 60 + i, 8);
    }
    t.control(at + Measure - 1, 0, 64, 0);
    for (int i = 0; i < staccato; ++i) {
      t.note(at + static_cast<std::uint32_t>(i * Measure / staccato), 1, 48 + i, 4);
    }
  }
  return SmfBuilder().track(t).bytes();
}

}  // namespace fx
