/*
 * Builds, for each module, the maps that tell which tone a bank and program play, how many voices
 * it takes and which drum set answers a program. Each map starts as the listed rows alone; the
 * SC-55's then has its gaps filled from capital tones. The three modules are built together on the
 * first request and shared afterwards.
 */
#include "tones/module_tones.h"

namespace zelt2 {

namespace {

constexpr int Side = 128;

// The tone map as the ROM lists it, with nothing filled in.
ModuleToneMap listedMap(ToneMapId id, const char* name) {
  ModuleToneMap m;
  m.id = id;
  m.name = name;
  m.plays.fill(ModuleToneMap::Nothing);
  m.drumSet.fill(-1);
  const ToneMapData& data = toneMap(id);
  for (std::size_t i = 0; i < data.toneCount; ++i) {
    // A listed tone plays itself, so its entry holds its own index: bank 8, program 5 is 8 * 128 +
    // 5 = 1029.
    const ToneRow& r = data.tones[i];
    const int at = r.bank * Side + r.program;
    m.plays[at] = static_cast<std::uint16_t>(at);
    m.voices[at] = r.voices;
  }
  for (std::size_t i = 0; i < data.setCount; ++i)
    m.drumSet[data.sets[i].program] = data.sets[i].program;
  for (std::size_t i = 0; i < data.keyCount; ++i) {
    const DrumKeyRow& k = data.keys[i];
    m.setKeys[k.set][k.key] = k.voices;
  }
  return m;
}

// The capital tone fallback of the SC-55: a tone it lacks plays the tone at
// (bank & ~7, program), else (0, program), for bank 0-63 and program 0-119;
// a drum set it lacks plays the set at program & ~7, for programs 0-63.
void addCapitalTones(ModuleToneMap& m) {
  // Searches read this copy, so a filled entry never counts as listed.
  const ModuleToneMap listed = m;
  for (int bank = 0; bank < 64; ++bank) {
    for (int program = 0; program < 120; ++program) {
      const int at = bank * Side + program;
      if (listed.plays[at] != ModuleToneMap::Nothing) continue;
      // Bank 10, program 5 tries 1029 (bank 8), then 5 (bank 0). With neither listed, the entry
      // stays Nothing.
      for (int capital : {(bank & ~7) * Side + program, program}) {
        if (listed.plays[capital] == ModuleToneMap::Nothing) continue;
        m.plays[at] = listed.plays[capital];
        m.voices[at] = listed.voices[capital];
        break;
      }
    }
  }
  // Program 13 takes set 8; if that is missing too it stays -1, with no second try at set 0.
  for (int program = 0; program < 64; ++program) {
    if (listed.drumSet[program] < 0) m.drumSet[program] = listed.drumSet[program & ~7];
  }
}

ModuleTones build(ToneModule module) {
  ModuleTones t;
  t.module = module;
  t.name = toneModuleName(module).name;
  t.table = toneModuleName(module).table;
  switch (module) {
    case ToneModule::Sc55:
      t.maps.push_back(listedMap(ToneMapId::Sc55, "SC-55 map"));
      addCapitalTones(t.maps[0]);
      break;
    case ToneModule::Sc55mk2:
      t.maps.push_back(listedMap(ToneMapId::Sc55mk2, "SC-55mkII map"));
      break;
    case ToneModule::Sc88:
      t.maps.push_back(listedMap(ToneMapId::Sc88Sc55Map, "SC-55 map"));
      t.maps.push_back(listedMap(ToneMapId::Sc88, "SC-88 map"));
      t.defaultMap = Sc88OwnMap;
      break;
  }
  return t;
}

}  // namespace

const ModuleTones& moduleTones(ToneModule module) {
  // Built once and kept until the program ends, so callers may hold the reference.
  static const ModuleTones sc55 = build(ToneModule::Sc55);
  static const ModuleTones sc55mk2 = build(ToneModule::Sc55mk2);
  static const ModuleTones sc88 = build(ToneModule::Sc88);
  switch (module) {
    case ToneModule::Sc55mk2:
      return sc55mk2;
    case ToneModule::Sc88:
      return sc88;
    case ToneModule::Sc55:
    default:
      return sc55;
  }
}

}  // namespace zelt2
