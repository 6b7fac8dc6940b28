// The count with a module's own tones (CountSettings::tones): songs built
// in code, one tone each, counted with the built-in table and under each
// module; and the tones and drum sets a module lacks, in WalkNotes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "count/note_voices.h"
#include "engine_fixtures.h"
#include "tones/module_tones.h"

namespace {

using namespace fx;

// The tables a case is counted with: the built-in table, then each module.
enum Table { Builtin, Sc55, Sc55mk2, Sc88, Tables };

const ModuleTones* tonesOf(int table) {
  switch (table) {
    case Sc55:
      return &moduleTones(ToneModule::Sc55);
    case Sc55mk2:
      return &moduleTones(ToneModule::Sc55mk2);
    case Sc88:
      return &moduleTones(ToneModule::Sc88);
    default:
      return nullptr;
  }
}

const char* const TableNames[Tables] = {"builtin", "sc55", "sc55mk2", "sc88"};

struct ToneCase {
  const char* name;
  bool rhythm;  // the part is channel 10, a rhythm part
  std::vector<Event> setup;
  int key;
  // The voices of the one note per table; -1 marks a tone or drum set the
  // module lacks (0 voices, and a note of it in WalkNotes).
  std::array<int, Tables> voices;
};

struct Counted {
  int voices = 0;
  int missing = 0;  // WalkNotes entries
  WalkNotes::Unknown first{};
};

Counted countCase(const ToneCase& c, int table) {
  const int channel = c.rhythm ? 9 : 0;
  std::vector<Event> events = c.setup;
  events.push_back(note(c.key, 48, 40));
  const Bytes song = SongBuilder().track(channel, events).bytes();
  CountSettings settings = settingsWith(48);
  settings.rhythm[9] = 1;
  settings.tones = tonesOf(table);
  VoiceTable builtin;
  parseVoiceTable(builtin);
  auto in = streamOf(song);
  MeasureVoiceMap map;
  std::ostringstream console;
  auto work = std::make_unique<CountWork>();
  countVoices(*in, 18, settings, builtin, map, console, *work);
  Counted out;
  out.voices = map.cell(channel, 0);
  out.missing = work->notes.unknownCount;
  if (out.missing > 0) out.first = work->notes.unknowns[0];
  return out;
}

void PrintTo(const ToneCase& c, std::ostream* out) {
  *out << c.name;
}

class ModuleToneCount : public testing::TestWithParam<ToneCase> {};

TEST_P(ModuleToneCount, EachTableGivesItsVoices) {
  const ToneCase& c = GetParam();
  for (int table = 0; table < Tables; ++table) {
    const Counted got = countCase(c, table);
    const int want = c.voices[table];
    EXPECT_EQ(got.voices, want < 0 ? 0 : want) << c.name << " with " << TableNames[table];
    // The built-in table's unknown programs are noted as well; the cases
    // name known ones, or mark them.
    if (table == Builtin) continue;
    EXPECT_EQ(got.missing, want < 0 ? 1 : 0) << c.name << " with " << TableNames[table];
    if (want < 0 && got.missing > 0) {
      EXPECT_EQ(got.first.drum, c.rhythm) << c.name;
      EXPECT_EQ(got.first.slot, 0) << c.name;
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    OneToneEach, ModuleToneCount,
    testing::Values(
        // builtin, sc55, sc55mk2, sc88
        // 0/119 Reverse Cymbal: 2 voices on the early SC-55, 1 on the mkII and the SC-88.
        ToneCase{"reverse_cymbal", false, {bankProgram(119, 0)}, 60, {2, 2, 1, 1}},
        // 9/4: the SC-55 plays its capital tone 8/4 (2 voices); the others nothing.
        ToneCase{"variation_lacked", false, {bankProgram(4, 9)}, 60, {2, 2, -1, -1}},
        ToneCase{"e_piano", false, {bankProgram(4, 0)}, 60, {1, 1, 1, 2}},
        // The SC-88's map by CC32: 1 the SC-55 map, 2 its own, others keep it.
        ToneCase{"sc55_map", false, {control(32, 1), bankProgram(4, 0)}, 60, {1, 1, 1, 1}},
        ToneCase{"own_map_again", false, {control(32, 1), control(32, 2), bankProgram(4, 0)}, 60,
                 {1, 1, 1, 2}},
        ToneCase{"other_lsb_keeps_map", false, {control(32, 1), control(32, 3), program(4)}, 60,
                 {1, 1, 1, 1}},
        // A CC32 after the program still chooses the map of the notes after it.
        ToneCase{"lsb_after_program", false, {program(4), control(32, 1)}, 60, {1, 1, 1, 1}},
        // The CM-64 banks: in the SC-55 map of the SC-88 only.
        ToneCase{"cm64", false, {bankProgram(0, 127)}, 60, {1, 1, 1, -1}},
        ToneCase{"cm64_sc55_map", false, {control(32, 1), bankProgram(0, 127)}, 60, {1, 1, 1, 1}},
        // Programs 120-127 get no capital tone on the SC-55.
        ToneCase{"effect_lacked", false, {bankProgram(120, 4)}, 60, {2, -1, -1, 1}},
        // Drum keys whose voices differ between modules.
        ToneCase{"electronic_52", true, {program(24)}, 52, {2, 2, 1, 1}},
        ToneCase{"standard_41", true, {program(0)}, 41, {1, 1, 1, 2}},
        ToneCase{"standard_41_sc55_map", true, {control(32, 1), program(0)}, 41, {1, 1, 1, 1}},
        // A drum set the module lacks: the SC-55 falls back, the mkII plays
        // nothing; STANDARD 2 is the SC-88's own.
        ToneCase{"set_1", true, {program(1)}, 36, {1, 1, -1, 1}},
        ToneCase{"set_17", true, {program(17)}, 36, {1, 1, -1, -1}},
        ToneCase{"set_1_sc55_map", true, {control(32, 1), program(1)}, 36, {1, 1, -1, -1}},
        // A key the set does not list plays nothing, and is no missing set.
        ToneCase{"key_not_in_set", true, {program(0)}, 10, {1, 0, 0, 0}}),
    [](const testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(ModuleToneCount, RepeatedDrumsFollowTheMapChangedInsideTheRepeat) {
  // A repeated passage whose CC32 switches the map: each pass counts the
  // key with the map in force, as the walk without shortcuts does.
  const Bytes song = SongBuilder()
                         .track(9, {program(0), repeatStart(), note(41, 48, 40), control(32, 1),
                                    note(41, 48, 40), control(32, 2), measureEnd(), repeatEnd(4)})
                         .bytes();
  CountSettings settings = settingsWith(48);
  settings.rhythm[9] = 1;
  settings.tones = &moduleTones(ToneModule::Sc88);
  const CountRun fast = countSong(song, settings);
  settings.shortcuts = false;
  const CountRun plain = countSong(song, settings);
  EXPECT_EQ(plain.row(9), "2 1 2 1 2 1 2 1 0");
  EXPECT_EQ(fast.row(9), plain.row(9));
}

TEST(ModuleToneCount, MissingTonesNotedOncePerTrackWithTheirMap) {
  const Bytes song = SongBuilder()
                         .track(0, cat({{bankProgram(4, 9)},
                                        voices(1),
                                        voices(1),
                                        {control(32, 1)},
                                        voices(1),
                                        {bankProgram(0, 127)},
                                        voices(1)}))
                         .bytes();
  CountSettings settings = settingsWith(48);
  settings.tones = &moduleTones(ToneModule::Sc88);
  auto in = streamOf(song);
  VoiceTable builtin;
  parseVoiceTable(builtin);
  MeasureVoiceMap map;
  std::ostringstream console;
  auto work = std::make_unique<CountWork>();
  countVoices(*in, 18, settings, builtin, map, console, *work);
  const WalkNotes& notes = work->notes;
  ASSERT_EQ(notes.unknownCount, 2);
  EXPECT_EQ(notes.unknowns[0].bank, 9);
  EXPECT_EQ(notes.unknowns[0].program, 4);
  EXPECT_EQ(notes.unknowns[0].toneMap, Sc88OwnMap);
  EXPECT_EQ(notes.unknowns[0].slot, 0);
  // 9/4 is lacking in the SC-55 map too.
  EXPECT_EQ(notes.unknowns[1].toneMap, Sc88Sc55Map);
  EXPECT_EQ(notes.unknowns[1].slot, 2);
  EXPECT_EQ(map.cell(0, 0) + map.cell(0, 1) + map.cell(0, 2), 0);
  // 127/0 is in the SC-55 map.
  EXPECT_EQ(map.cell(0, 3), 1);
}

TEST(RhythmKitKeys, AreTheKitRules) {
  for (int p = 0; p < 256; ++p) {
    const auto& keys = rhythmKitKeys(static_cast<std::uint8_t>(p));
    for (int k = 0; k < 128; ++k) {
      ASSERT_EQ(keys[k],
                rhythmKitVoices(static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(k)))
          << p << " " << k;
    }
  }
}

}  // namespace
