#pragma once
// The module's own tones: for each module a count can name, the voices one
// note takes per tone and per drum key, as that module plays them, with the
// module's rule for a tone it lacks already applied.
//
//   SC-55      one map (firmware 1.20). A tone it lacks falls back to a
//              capital tone: for bank 0-63 and program 0-119, the tone at
//              (bank with its low three bits cleared, program) if there is
//              one, else (0, program); programs 120-127 and banks 64-127 get
//              none. A drum set it lacks falls back to the set at the
//              program with its low three bits cleared, for programs 0-63.
//              The voices are those of the tone (or set) that then plays.
//   SC-55mkII  one map; a tone or drum set it lacks plays nothing.
//   SC-88      two maps, picked by the bank select LSB (CC32): 1 the SC-55
//              map, 2 its own; other values keep the map in force; its own
//              map is the default. A tone or set it lacks plays nothing.
// A key that the drum set in force does not list plays nothing.
//
// Banks and programs are the bytes the song sends; values above 127 select
// no tone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tones/tone_data.h"

namespace zelt2 {

enum class ToneModule : std::uint8_t { Sc55, Sc55mk2, Sc88 };

// How outputs name a module's tables.
struct ToneModuleName {
  ToneModule module;
  const char* key;    // "sc55mk2": the name a command line and JSON give
  const char* name;   // "SC-55mkII"
  const char* table;  // "SC-55mkII tones": the table in outputs
};
inline constexpr ToneModuleName ToneModuleNames[] = {
    {ToneModule::Sc55, "sc55", "SC-55", "SC-55 tones (firmware 1.20)"},
    {ToneModule::Sc55mk2, "sc55mk2", "SC-55mkII", "SC-55mkII tones"},
    {ToneModule::Sc88, "sc88", "SC-88", "SC-88 tones (CC32 1: SC-55 map, 2: SC-88 map)"},
};

inline const ToneModuleName& toneModuleName(ToneModule module) {
  return ToneModuleNames[static_cast<int>(module)];
}
// The module of a key of ToneModuleNames; none for any other text.
inline std::optional<ToneModule> toneModuleByKey(std::string_view key) {
  for (const ToneModuleName& n : ToneModuleNames) {
    if (key == n.key) return n.module;
  }
  return std::nullopt;
}

// The voices of each key (0-127) of one drum set; 0: no instrument.
using DrumKeyVoices = std::array<std::uint8_t, 128>;

// One tone map of a module, every position resolved by the module's rule.
struct ModuleToneMap {
  static constexpr std::uint16_t Nothing = 0xFFFF;
  ToneMapId id = ToneMapId::Sc55;
  const char* name = "";  // "SC-55 map"
  // bank * 128 + program: the tone that plays, as bank * 128 + program, or
  // Nothing; and the voices one note of it takes (0 when nothing plays).
  std::array<std::uint16_t, std::size_t{128} * 128> plays{};
  std::array<std::uint8_t, std::size_t{128} * 128> voices{};
  // Per program: the program of the drum set that plays, or -1.
  std::array<int, 128> drumSet{};
  // Per set program: its keys' voices (all 0 where no set is).
  std::vector<DrumKeyVoices> setKeys = std::vector<DrumKeyVoices>(128);
};

// The map index of the SC-88's maps in ModuleTones::maps.
constexpr int Sc88Sc55Map = 0;
constexpr int Sc88OwnMap = 1;

struct ModuleTones {
  ToneModule module = ToneModule::Sc55;
  const char* name = "";   // "SC-55"
  const char* table = "";  // the table's name in outputs
  std::vector<ModuleToneMap> maps;
  int defaultMap = 0;

  // The map after a bank select LSB of value, from map (the one in force).
  int mapAfterBankLsb(int map, std::uint8_t value) const {
    if (!mapsSwitch()) return map;
    if (value == 1) return Sc88Sc55Map;
    if (value == 2) return Sc88OwnMap;
    return map;
  }
  // Whether a bank select LSB can change the map.
  bool mapsSwitch() const { return maps.size() > 1; }

  // The voices one note of (bank, program) takes in map; 0: nothing plays.
  std::uint8_t voices(int map, std::uint8_t bank, std::uint8_t program) const {
    if (bank >= 128 || program >= 128) return 0;
    return maps[map].voices[bank * 128 + program];
  }
  // The tone that plays for (bank, program) in map, as bank * 128 +
  // program, or ModuleToneMap::Nothing.
  std::uint16_t plays(int map, std::uint8_t bank, std::uint8_t program) const {
    if (bank >= 128 || program >= 128) return ModuleToneMap::Nothing;
    return maps[map].plays[bank * 128 + program];
  }
  // The program of the drum set that plays for program in map, or -1.
  int drumSet(int map, std::uint8_t program) const {
    return program < 128 ? maps[map].drumSet[program] : -1;
  }
  // The voices of the keys of the drum set that plays for program in map
  // (all 0 when none plays).
  const DrumKeyVoices& drumKeys(int map, std::uint8_t program) const {
    const int set = drumSet(map, program);
    return set < 0 ? noDrumSet : maps[map].setKeys[set];
  }

  DrumKeyVoices noDrumSet{};
};

// The tables of module, built once (on first use) from the generated lists.
const ModuleTones& moduleTones(ToneModule module);

}  // namespace zelt2
