#pragma once
// The tone maps of Roland GS modules as their ROMs list them: the voices one
// note of each tone takes, per bank (CC0 value) and program (0-127, as sent),
// and those of each key of each drum set. A position a map does not list has
// no tone on that module; a key a set does not list has no instrument.
//
// tone_data.cpp is generated from data/tones/*.csv by tools/make_tone_tables
// (its test tone_tables_are_current fails while the two differ); the lists
// name their source. module_tones.h builds the lookup the count uses.

#include <cstddef>
#include <cstdint>

namespace zelt2 {

struct ToneRow {
  std::uint8_t bank;
  std::uint8_t program;
  std::uint8_t voices;  // 1-9
  const char* name;
};

struct DrumSetRow {
  std::uint8_t program;  // the program that selects the set
  const char* name;
};

struct DrumKeyRow {
  std::uint8_t set;  // the program of its set
  std::uint8_t key;
  std::uint8_t voices;  // 1-9
  const char* name;
};

struct ToneMapData {
  const char* file;   // the lists data/tones/FILE.csv and FILE_drums.csv
  const char* title;  // the first line of the tone list
  const ToneRow* tones;
  std::size_t toneCount;
  const DrumSetRow* sets;
  std::size_t setCount;
  const DrumKeyRow* keys;
  std::size_t keyCount;
};

// The maps of toneMapData, in its order.
enum class ToneMapId : std::uint8_t {
  Sc55,        // SC-55, firmware 1.20
  Sc55mk2,     // SC-55mkII
  Sc88,        // SC-88 in its own map (CC32 = 2)
  Sc88Sc55Map  // SC-88 in its SC-55 map (CC32 = 1)
};
constexpr int ToneMapCount = 4;

extern const ToneMapData toneMapData[ToneMapCount];

inline const ToneMapData& toneMap(ToneMapId id) {
  return toneMapData[static_cast<int>(id)];
}

}  // namespace zelt2
