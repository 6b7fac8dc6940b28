#include "tones/module_tones.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "tones/tone_data.h"

namespace zelt2 {
namespace {

TEST(ToneData, ListsEveryMapWithItsSetsAndKeys) {
  struct Want {
    ToneMapId id;
    const char* file;
    std::size_t tones;
    std::size_t sets;
  };
  for (const Want& w :
       {Want{ToneMapId::Sc55, "sc55", 381, 10}, Want{ToneMapId::Sc55mk2, "sc55mk2", 418, 10},
        Want{ToneMapId::Sc88, "sc88", 418, 14},
        Want{ToneMapId::Sc88Sc55Map, "sc88_sc55map", 418, 10}}) {
    const ToneMapData& d = toneMap(w.id);
    EXPECT_STREQ(d.file, w.file);
    EXPECT_EQ(d.toneCount, w.tones) << w.file;
    EXPECT_EQ(d.setCount, w.sets) << w.file;
    EXPECT_GT(d.keyCount, 0u) << w.file;
    EXPECT_NE(std::strstr(d.title, "Roland"), nullptr) << w.file;
  }
  EXPECT_STREQ(toneMap(ToneMapId::Sc88).sets[1].name, "STANDARD 2");
}

// A case's name: the module and, for the SC-88, its map.
std::string caseName(ToneModule module, int map) {
  std::string name = toneModuleName(module).key;
  if (moduleTones(module).mapsSwitch()) name += map == Sc88OwnMap ? "_own" : "_sc55map";
  return name;
}

// One tone: the voices a note of it takes, and the tone that plays.
struct ToneCase {
  ToneModule module;
  int map;  // index into ModuleTones::maps
  int bank;
  int program;
  int voices;
  int playsBank;  // -1: nothing plays
  int playsProgram;
};

void PrintTo(const ToneCase& c, std::ostream* out) {
  *out << toneModuleName(c.module).key << " map " << c.map << " " << c.bank << "/" << c.program;
}

class Tones : public testing::TestWithParam<ToneCase> {};

TEST_P(Tones, PlayAsTheModuleDoes) {
  const ToneCase& c = GetParam();
  const ModuleTones& t = moduleTones(c.module);
  const auto bank = static_cast<std::uint8_t>(c.bank);
  const auto program = static_cast<std::uint8_t>(c.program);
  EXPECT_EQ(t.voices(c.map, bank, program), c.voices);
  const std::uint16_t plays = t.plays(c.map, bank, program);
  if (c.playsBank < 0) {
    EXPECT_EQ(plays, ModuleToneMap::Nothing);
  } else {
    EXPECT_EQ(plays, c.playsBank * 128 + c.playsProgram);
  }
}

constexpr int Own = Sc88OwnMap;
constexpr int Sc55Map = Sc88Sc55Map;

INSTANTIATE_TEST_SUITE_P(Modules, Tones,
                         testing::Values(
                             // 0/119 Reverse Cymbal: 2 voices on the early SC-55, 1 on the others.
                             ToneCase{ToneModule::Sc55, 0, 0, 119, 2, 0, 119},
                             ToneCase{ToneModule::Sc55mk2, 0, 0, 119, 1, 0, 119},
                             ToneCase{ToneModule::Sc88, Own, 0, 119, 1, 0, 119},
                             // The SC-55's capital tone: 9/4 plays 8/4 (2 voices); 0/4 is 1.
                             ToneCase{ToneModule::Sc55, 0, 9, 4, 2, 8, 4},
                             ToneCase{ToneModule::Sc55, 0, 0, 4, 1, 0, 4},
                             // Neither 16/0 nor its capital 16/0 exists: 0/0 plays.
                             ToneCase{ToneModule::Sc55, 0, 16, 0, 1, 0, 0},
                             // No substitute for programs 120-127 and banks 64-127.
                             ToneCase{ToneModule::Sc55, 0, 4, 120, 0, -1, 0},
                             ToneCase{ToneModule::Sc55, 0, 1, 120, 1, 1, 120},
                             ToneCase{ToneModule::Sc55, 0, 64, 0, 0, -1, 0},
                             // The mkII and the SC-88 play nothing for a tone they lack.
                             ToneCase{ToneModule::Sc55mk2, 0, 9, 4, 0, -1, 0},
                             ToneCase{ToneModule::Sc88, Own, 9, 4, 0, -1, 0},
                             // The SC-88's two maps: 0/4 is 1 voice in the SC-55 map, 2 in its own.
                             ToneCase{ToneModule::Sc88, Sc55Map, 0, 4, 1, 0, 4},
                             ToneCase{ToneModule::Sc88, Own, 0, 4, 2, 0, 4},
                             // The CM-64 banks are in the SC-55 map only.
                             ToneCase{ToneModule::Sc88, Sc55Map, 127, 0, 1, 127, 0},
                             ToneCase{ToneModule::Sc88, Own, 127, 0, 0, -1, 0},
                             // Bytes above 127 select no tone.
                             ToneCase{ToneModule::Sc55, 0, 200, 0, 0, -1, 0},
                             ToneCase{ToneModule::Sc55, 0, 0, 130, 0, -1, 0}),
                         [](const testing::TestParamInfo<ToneCase>& info) {
                           const ToneCase& c = info.param;
                           return caseName(c.module, c.map) + "_bank" + std::to_string(c.bank) +
                                  "_program" + std::to_string(c.program);
                         });

struct DrumCase {
  ToneModule module;
  int map;
  int program;
  int key;
  int set;  // -1: no set plays
  int voices;
};

void PrintTo(const DrumCase& c, std::ostream* out) {
  *out << toneModuleName(c.module).key << " map " << c.map << " set " << c.program << " key "
       << c.key;
}

class Drums : public testing::TestWithParam<DrumCase> {};

TEST_P(Drums, PlayAsTheModuleDoes) {
  const DrumCase& c = GetParam();
  const ModuleTones& t = moduleTones(c.module);
  const auto program = static_cast<std::uint8_t>(c.program);
  EXPECT_EQ(t.drumSet(c.map, program), c.set);
  EXPECT_EQ(t.drumKeys(c.map, program)[static_cast<std::size_t>(c.key)], c.voices);
}

INSTANTIATE_TEST_SUITE_P(Modules, Drums,
                         testing::Values(
                             // ELECTRONIC key 52: 2 voices on the SC-55, 1 on the mkII.
                             DrumCase{ToneModule::Sc55, 0, 24, 52, 24, 2},
                             DrumCase{ToneModule::Sc55mk2, 0, 24, 52, 24, 1},
                             // STANDARD key 41: 1 voice on the mkII, 2 in the SC-88's own map.
                             DrumCase{ToneModule::Sc55mk2, 0, 0, 41, 0, 1},
                             DrumCase{ToneModule::Sc88, Own, 0, 41, 0, 2},
                             DrumCase{ToneModule::Sc88, Sc55Map, 0, 41, 0, 1},
                             // A key the set does not list plays nothing.
                             DrumCase{ToneModule::Sc55, 0, 0, 10, 0, 0},
                             // The SC-55 falls back to the set at program & ~7, below 64.
                             DrumCase{ToneModule::Sc55, 0, 1, 36, 0, 1},
                             DrumCase{ToneModule::Sc55, 0, 17, 36, 16, 1},
                             DrumCase{ToneModule::Sc55, 0, 64, 36, -1, 0},
                             DrumCase{ToneModule::Sc55, 0, 127, 36, 127, 1},
                             // The mkII plays no set it lacks; the SC-88 has STANDARD 2 in its own
                             // map only.
                             DrumCase{ToneModule::Sc55mk2, 0, 1, 36, -1, 0},
                             DrumCase{ToneModule::Sc88, Own, 1, 36, 1, 1},
                             DrumCase{ToneModule::Sc88, Sc55Map, 1, 36, -1, 0},
                             DrumCase{ToneModule::Sc88, Own, 200, 36, -1, 0}),
                         [](const testing::TestParamInfo<DrumCase>& info) {
                           const DrumCase& c = info.param;
                           return caseName(c.module, c.map) + "_set" + std::to_string(c.program) +
                                  "_key" + std::to_string(c.key);
                         });

TEST(ModuleTones, TheSc88PicksItsMapByTheBankSelectLsb) {
  const ModuleTones& sc88 = moduleTones(ToneModule::Sc88);
  EXPECT_EQ(sc88.defaultMap, Sc88OwnMap);
  EXPECT_EQ(sc88.mapAfterBankLsb(Sc88OwnMap, 1), Sc88Sc55Map);
  EXPECT_EQ(sc88.mapAfterBankLsb(Sc88Sc55Map, 2), Sc88OwnMap);
  // Other values keep the map in force.
  EXPECT_EQ(sc88.mapAfterBankLsb(Sc88Sc55Map, 0), Sc88Sc55Map);
  EXPECT_EQ(sc88.mapAfterBankLsb(Sc88OwnMap, 3), Sc88OwnMap);
  EXPECT_EQ(sc88.mapAfterBankLsb(Sc88Sc55Map, 127), Sc88Sc55Map);
  // The SC-55 and the mkII have one map.
  for (ToneModule m : {ToneModule::Sc55, ToneModule::Sc55mk2}) {
    const ModuleTones& t = moduleTones(m);
    EXPECT_FALSE(t.mapsSwitch());
    EXPECT_EQ(t.mapAfterBankLsb(0, 1), 0);
    EXPECT_EQ(t.mapAfterBankLsb(0, 2), 0);
  }
}

TEST(ModuleTones, EveryListedToneKeepsItsVoices) {
  for (ToneModule m : {ToneModule::Sc55, ToneModule::Sc55mk2, ToneModule::Sc88}) {
    const ModuleTones& t = moduleTones(m);
    for (std::size_t map = 0; map < t.maps.size(); ++map) {
      const ToneMapData& d = toneMap(t.maps[map].id);
      for (std::size_t i = 0; i < d.toneCount; ++i) {
        const ToneRow& r = d.tones[i];
        EXPECT_EQ(t.voices(static_cast<int>(map), r.bank, r.program), r.voices)
            << t.name << " " << int{r.bank} << "/" << int{r.program};
      }
      for (std::size_t i = 0; i < d.keyCount; ++i) {
        const DrumKeyRow& k = d.keys[i];
        EXPECT_EQ(t.drumKeys(static_cast<int>(map), k.set)[k.key], k.voices)
            << t.name << " set " << int{k.set} << " key " << int{k.key};
      }
    }
  }
}

TEST(ModuleTones, NamedByTheirKeys) {
  for (const ToneModuleName& n : ToneModuleNames) {
    EXPECT_EQ(toneModuleByKey(n.key), n.module);
    EXPECT_STREQ(moduleTones(n.module).name, n.name);
    EXPECT_EQ(&toneModuleName(n.module), &n);
  }
  EXPECT_EQ(toneModuleByKey("sc88pro"), std::nullopt);
  EXPECT_EQ(toneModuleByKey(""), std::nullopt);
}

}  // namespace
}  // namespace zelt2
