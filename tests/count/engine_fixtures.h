#pragma once
// Running the counting phase on songs built in code, and rendering its
// result compactly.

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "count/count_engine.h"
#include "support/song_builder.h"

namespace fx {

using namespace zelt2;

// One measure of interval 48 that needs k voices: k notes of distinct keys
// sounding together for 40 ticks (a chord of step-0 notes, the last with
// step 48). k = 0 gives a rest of 48 ticks.
inline std::vector<Event> voices(int k, int firstKey = 60) {
  if (k == 0) return {rest(48)};
  std::vector<Event> out;
  for (int i = 0; i < k; ++i) out.push_back(note(firstKey + i, i + 1 == k ? 48 : 0, 40));
  return out;
}

// A table where every entry is 1 voice, as the fixtures assume unless they
// set entries themselves.
inline VoiceTable oneVoiceTable() {
  VoiceTable t;
  t.entries.fill(1);
  return t;
}

// The value of every cell of a tick buffer: the running sums of its steps.
inline std::array<std::uint8_t, TickCells> cellValues(const TickBuffer& b) {
  std::array<std::uint8_t, TickCells> out{};
  std::uint8_t sum = 0;
  for (int i = 0; i < TickCells; ++i) out[i] = sum = static_cast<std::uint8_t>(sum + b.steps()[i]);
  return out;
}

inline std::unique_ptr<ReadStream> streamOf(const Bytes& bytes) {
  return std::make_unique<ReadStream>(std::make_unique<MemorySource>(bytes));
}

struct CountRun {
  MeasureVoiceMap map;
  std::string console;

  // Slots 0..lastMeasure of channel (0-based) as "1 2 0".
  std::string row(int channel) const {
    std::string s;
    for (int slot = 0; slot <= map.lastMeasure; ++slot) {
      if (slot) s += ' ';
      s += std::to_string(map.cell(channel, slot));
    }
    return s;
  }
};

inline CountSettings settingsWith(int interval) {
  CountSettings s;
  s.interval = interval;
  return s;
}

inline CountRun countSong(const Bytes& song, const CountSettings& settings = settingsWith(48),
                          const VoiceTable& table = oneVoiceTable(), int trackCount = 18) {
  CountRun run;
  auto in = streamOf(song);
  std::ostringstream console;
  auto work = std::make_unique<CountWork>();
  countVoices(*in, trackCount, settings, table, run.map, console, *work);
  run.console = console.str();
  return run;
}

// The "Loop stop  N ch" and "Over flow  N ch" lines of a console, one a
// line, without what the debug lines print around them.
inline std::string cutShortLines(const std::string& console) {
  std::string text;
  std::istringstream lines(console);
  std::string line;
  while (std::getline(lines, line)) {
    for (const char* mark : {"Loop stop", "Over flow"}) {
      const auto at = line.find(mark);
      if (at != std::string::npos) text += line.substr(at, line.find(" ch", at) + 3 - at) + "\n";
    }
  }
  return text;
}

}  // namespace fx
