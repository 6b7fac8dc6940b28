#include "sound/sounding_model.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zelt2 {
namespace {

constexpr std::int64_t Ms = 1000;

// Slots of 10 ms.
SoundingModel model(int capacity = 24, StealPolicy steal = StealPolicy::Oldest) {
  ModelSettings s;
  s.capacity = capacity;
  s.steal = steal;
  return SoundingModel(s, evenSlotStarts(10 * Ms));
}

NoteStart melodic(int part, int key, int voices, std::int64_t releaseMs, std::int64_t holdMs = -1) {
  NoteStart n;
  n.part = part;
  n.key = key;
  n.voices = voices;
  n.releaseUs = releaseMs * Ms;
  n.holdUs = holdMs < 0 ? Never : holdMs * Ms;
  return n;
}

NoteStart drum(int key, std::int64_t ringMs, int exclusiveClass = 0, std::int64_t cutMs = 0) {
  NoteStart n;
  n.part = 9;
  n.key = key;
  n.drum = true;
  n.ringUs = ringMs * Ms;
  n.releaseUs = cutMs * Ms;
  n.exclusiveClass = exclusiveClass;
  return n;
}

// The slots' totals as "v v v ...".
std::string totals(const ModelResult& r) {
  std::ostringstream out;
  for (const SlotCount& s : r.slots) out << s.total << ' ';
  return out.str();
}

TEST(SoundingModel, ANoteSoundsThroughItsRelease) {
  auto m = model();
  m.noteOn(0, melodic(0, 60, 2, 25));
  m.noteOff(30 * Ms, 0, 60);
  const ModelResult r = m.finish(30 * Ms);
  EXPECT_EQ(totals(r), "2 2 2 2 2 2 ");  // 0 to 55 ms
  EXPECT_EQ(r.slots[5].parts[0], 2);
}

TEST(SoundingModel, PedalsHoldTheNotes) {
  auto m = model();
  m.sustain(0, 0, true);
  m.noteOn(0, melodic(0, 60, 1, 5));
  m.noteOff(10 * Ms, 0, 60);
  m.sustain(40 * Ms, 0, false);  // the note lives to 45 ms
  m.sostenuto(50 * Ms, 1, false);
  const ModelResult r = m.finish(50 * Ms);
  EXPECT_EQ(totals(r), "1 1 1 1 1 0 ");
}

TEST(SoundingModel, SostenutoHoldsOnlyTheNotesDownAtItsPress) {
  auto m = model();
  m.noteOn(0, melodic(0, 60, 1, 0));
  m.sostenuto(5 * Ms, 0, true);
  m.noteOn(6 * Ms, melodic(0, 64, 1, 0));
  m.noteOff(9 * Ms, 0, 60);  // held by the pedal
  m.noteOff(9 * Ms, 0, 64);  // ends now
  m.sostenuto(35 * Ms, 0, false);
  const ModelResult r = m.finish(35 * Ms);
  EXPECT_EQ(totals(r), "2 1 1 1 ");
}

TEST(SoundingModel, AToneThatRunsOutEndsWhileHeld) {
  auto m = model();
  m.noteOn(0, melodic(0, 60, 1, 50, 20));
  m.noteOff(100 * Ms, 0, 60);
  const ModelResult r = m.finish(100 * Ms);
  EXPECT_EQ(r.slots[1].total, 1);
  EXPECT_EQ(r.slots[2].total, 1);  // ends at 20 ms, inside slot 2
  EXPECT_EQ(r.slots[3].total, 0);
}

TEST(SoundingModel, DrumsRingForTheirDecayAndTheHiHatsCutEachOther) {
  auto m = model();
  m.noteOn(0, drum(49, 35));  // crash: note-off does not matter
  m.noteOff(Ms, 9, 49);
  m.noteOn(0, drum(46, 100, 1));      // open hi-hat
  m.noteOn(20 * Ms, drum(42, 5, 1));  // closed: the open one stops
  const ModelResult r = m.finish(20 * Ms);
  EXPECT_EQ(totals(r), "2 2 2 1 ");
  EXPECT_EQ(r.cuts[9].held + r.cuts[9].tails, 0);
}

struct CutCase {
  const char* name;
  std::vector<std::pair<std::int64_t, NoteStart>> hits;  // ms, hit
  const char* totals;
};

TEST(SoundingModel, ACutHitFadesOutForItsCutTime) {
  // Slots of 10 ms. An open hi-hat (ring 100 ms, 25 ms after a cut) and
  // closed ones (ring 5 ms).
  const NoteStart open = drum(46, 100, 1, 25);
  const NoteStart closed = drum(42, 5, 1, 5);
  const CutCase cases[] = {
      {"a closed hi-hat cuts the open one: it fades to 45 ms",
       {{0, open}, {20, closed}},
       "1 1 2 1 1 "},
      {"a second cut does not lengthen the fade",
       {{0, open}, {20, closed}, {32, closed}},
       "1 1 2 2 1 "},
      {"the open hi-hat struck again cuts its earlier hit",
       {{0, open}, {20, open}},
       "1 1 2 2 2 1 1 1 1 1 1 1 1 "},
      {"a hit whose own end comes first ends there",
       {{0, open}, {90, closed}},
       "1 1 1 1 1 1 1 1 1 2 1 "},
      {"a cut of 0 stops the hit at once", {{0, drum(46, 100, 1)}, {20, closed}}, "1 1 1 "},
      {"a key of another class rings on",
       {{0, open}, {20, drum(80, 5, 5, 5)}},
       "1 1 2 1 1 1 1 1 1 1 1 "},
  };
  for (const CutCase& c : cases) {
    auto m = model();
    for (const auto& [at, hit] : c.hits) m.noteOn(at * Ms, hit);
    const ModelResult r = m.finish(0);
    EXPECT_EQ(totals(r), c.totals) << c.name;
    EXPECT_EQ(r.cuts[9].held + r.cuts[9].tails, 0) << c.name;
  }
}

TEST(SoundingModel, AFadingCutHitStolenIsATailCut) {
  auto m = model(2);
  m.noteOn(0, drum(46, 100, 1, 25));
  m.noteOn(10 * Ms, drum(42, 50, 1, 5));    // the open hi-hat fades to 35 ms
  m.noteOn(20 * Ms, melodic(0, 60, 1, 0));  // the oldest, the fading hit, loses
  const ModelResult r = m.finish(30 * Ms);
  EXPECT_EQ(r.cuts[9].tails, 1);
  EXPECT_EQ(r.cuts[9].held, 0);
  EXPECT_EQ(r.cuts[0].held, 0);
}

TEST(SoundingModel, AKeyStruckAgainLetsTheEarlierNoteGo) {
  auto m = model();
  m.noteOn(0, melodic(0, 60, 1, 15));
  m.noteOn(10 * Ms, melodic(0, 60, 1, 15));
  m.noteOff(40 * Ms, 0, 60);  // the second note, the first has gone
  const ModelResult r = m.finish(40 * Ms);
  EXPECT_EQ(totals(r), "1 2 2 1 1 1 ");
}

struct StealCase {
  const char* name;
  StealPolicy steal;
  int heldCuts;
  int tailCuts;
};

TEST(SoundingModel, StealPoliciesPickTheirVictims) {
  // Capacity 2: part 0 holds a chord note, part 1's note is in its release,
  // part 2 strikes.
  const StealCase cases[] = {
      {"oldest", StealPolicy::Oldest, 1, 0},
      {"released-first", StealPolicy::ReleasedFirst, 0, 1},
  };
  for (const StealCase& c : cases) {
    auto m = model(2, c.steal);
    m.noteOn(0, melodic(0, 60, 1, 0));
    m.noteOn(Ms, melodic(1, 62, 1, 100));
    m.noteOff(2 * Ms, 1, 62);
    m.noteOn(3 * Ms, melodic(2, 64, 1, 0));
    const ModelResult r = m.finish(10 * Ms);
    EXPECT_EQ(r.cuts[0].held + r.cuts[1].held, c.heldCuts) << c.name;
    EXPECT_EQ(r.cuts[0].tails + r.cuts[1].tails, c.tailCuts) << c.name;
    EXPECT_EQ(r.slots[0].held, c.heldCuts) << c.name;
  }
}

TEST(SoundingModel, AReservedPartKeepsItsVoices) {
  ModelSettings s;
  s.capacity = 2;
  s.steal = StealPolicy::Reserve;
  s.priority = {0, 1, 2};
  SoundingModel m(s, evenSlotStarts(10 * Ms));
  std::array<int, ModelParts> reserve{};
  reserve[0] = 1;
  reserve[1] = 1;
  reserve[2] = 1;
  m.reserve(0, reserve);
  m.noteOn(0, melodic(2, 60, 1, 0));
  m.noteOn(Ms, melodic(1, 60, 1, 0));
  m.noteOn(2 * Ms, melodic(1, 62, 1, 0));  // part 1 over its reserve: room from part 1
  const ModelResult r = m.finish(10 * Ms);
  EXPECT_EQ(r.cuts[1].held, 1);
  EXPECT_EQ(r.cuts[2].held, 0);
  EXPECT_EQ(r.cuts[1].firstSlot, 0);
}

TEST(SoundingModel, TheEngineRuleKeepsDrumsAndYoungVoices) {
  auto m = model(2, StealPolicy::Engine);
  m.noteOn(0, drum(36, 1000));
  m.noteOn(Ms, melodic(0, 60, 1, 0));
  m.noteOn(500 * Ms, melodic(0, 62, 1, 0));  // the melodic note loses, not the drum
  const ModelResult r = m.finish(500 * Ms);
  EXPECT_EQ(r.cuts[0].held, 1);
  EXPECT_EQ(r.cuts[9].held + r.cuts[9].tails, 0);
}

// The engine never stops a voice at the moment it started: a third note
// struck with two others finds no room (a held-note cut of its own), while
// one struck a block later (1.45 ms) stops one of them.
TEST(SoundingModel, TheEngineRuleStopsNoVoiceAtItsStart) {
  auto m = model(2, StealPolicy::Engine);
  m.noteOn(0, melodic(0, 60, 1, 0));
  m.noteOn(0, melodic(1, 62, 1, 0));
  m.noteOn(0, melodic(2, 64, 1, 0));
  m.noteOn(1451, melodic(3, 65, 1, 0));
  const ModelResult r = m.finish(10 * Ms);
  EXPECT_EQ(r.cuts[2].held, 1);
  EXPECT_EQ(r.cuts[0].held + r.cuts[1].held, 1);
  EXPECT_EQ(r.cuts[3].held, 0);
  EXPECT_EQ(r.slots[0].total, 2);
}

}  // namespace
}  // namespace zelt2
