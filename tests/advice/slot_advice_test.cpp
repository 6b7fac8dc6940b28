// The sentences of the slots that still cut held notes.

#include "advice/slot_advice.h"

#include <gtest/gtest.h>

#include <memory>

#include "advice/reserve_planner.h"
#include "io/byte_stream.h"
#include "smf/smf_reader.h"
#include "support/smf_builder.h"

namespace {

using namespace zelt2;

// Makes a scene by hand at slot 4 with 16 voices. The indexes of byState and most run together: 0
// notes still held, 1 the sustain pedal, 2 notes in their release, 3 drum hits ringing. Each
// case's counts must add up to the 16, as 4 + 10 + 2 + 0 do, and most holds -1 where a count is
// zero.
CutScene scene(int part, int shortBy, std::array<std::uint16_t, VoiceHolds> byState,
               std::array<std::int8_t, VoiceHolds> most) {
  CutScene s;
  s.slot = 4;
  s.part = part;
  s.newPart = part;
  s.shortBy = shortBy;
  s.capacity = 16;
  s.byState = byState;
  s.mostPart = most;
  // The part named for a state gets that state's whole count, so no voices are left over for a
  // second part.
  for (int h = 0; h < VoiceHolds; ++h) s.mostVoices[h] = byState[h];
  return s;
}

TEST(SlotAdvice, TheSentenceNamesTheMeasureThePartItsToneWhatHoldsTheVoicesAndTheChange) {
  // Programs count from 0 here and from 1 in the sentence, so 48 is told as program 49; the last
  // field is the voices a note takes.
  const PartTone piano{false, 0, 0, 1};
  const PartTone strings{false, 8, 48, 2};
  const PartTone drums{true, 0, 0, 1};
  struct Case {
    CutScene scene;
    // The tone in brackets after "loses held notes".
    PartTone lost;
    // Never printed, but it bears on the change: the fourth case has a 2-voice tone here and
    // expects OneVoiceTone, the fifth a 1-voice tone and expects FewerNotes.
    PartTone busiest;
    AdviceChange change;
    int changePart;
    std::string sentence;
  };
  // Parts count from 0 across both ports, so part 17 is told as part 18, port B channel 2 (17 - 16
  // + 1). The holders come largest first and those with no voices are left out.
  const std::vector<Case> cases = {
      {scene(0, 2, {4, 10, 2, 0}, {1, 0, 1, -1}), piano, piano, AdviceChange::LiftPedal, 0,
       "Measure 5: channel 1 loses held notes (bank 0, program 1, 1 voice a note); of the 16 "
       "voices, 10 held by the sustain pedal (most on channel 1), 4 by notes still held (most on "
       "channel 2), 2 by notes in their release (most on channel 2), 2 voices short. To fit: lift "
       "the sustain pedal on channel 1 before the chord."},
      {scene(1, 3, {10, 0, 6, 0}, {1, -1, 2, -1}), strings, strings, AdviceChange::ShorterRelease,
       2,
       "Measure 5: channel 2 loses held notes (bank 8, program 49, 2 voices a note); of the 16 "
       "voices, 10 by notes still held (most on channel 2), 6 by notes in their release (most on "
       "channel 3), 3 voices short. To fit: give channel 3 a shorter release (its notes ring on "
       "after they end)."},
      {scene(2, 1, {12, 0, 0, 4}, {2, -1, -1, 9}), piano, piano, AdviceChange::FewerDrumHits, 9,
       "Measure 5: channel 3 loses held notes (bank 0, program 1, 1 voice a note); of the 16 "
       "voices, 12 by notes still held (most on channel 3), 4 by drum hits ringing (most on "
       "channel 10), 1 voice short. To fit: thin out or choke the drum hits on channel 10 just "
       "before."},
      {scene(17, 2, {16, 0, 0, 0}, {3, -1, -1, -1}), drums, strings, AdviceChange::OneVoiceTone, 3,
       "Measure 5: part 18 (port B channel 2) loses held notes (drum set 1); of the 16 voices, 16 "
       "by notes "
       "still held (most on channel 4), 2 voices short. To fit: move channel 4 to a 1-voice "
       "tone."},
      {scene(0, 1, {16, 0, 0, 0}, {0, -1, -1, -1}), piano, piano, AdviceChange::FewerNotes, 0,
       "Measure 5: channel 1 loses held notes (bank 0, program 1, 1 voice a note); of the 16 "
       "voices, 16 by notes still held (most on channel 1), 1 voice short. To fit: play 1 fewer "
       "note at once on channel 1."},
  };
  for (const Case& c : cases) {
    // The measure is passed apart from the scene's slot: 5 is what the sentence tells, while the
    // slot stays 4.
    const SlotAdvice a = adviseScene(c.scene, 5, c.lost, c.busiest);
    EXPECT_EQ(a.sentence, c.sentence);
    EXPECT_EQ(a.change, c.change) << c.sentence;
    EXPECT_EQ(a.changePart, c.changePart) << c.sentence;
    EXPECT_EQ(a.slot, 4);
  }
}

TEST(SlotAdvice, APedalHeldAcrossTheChordIsToldOnTheModelsOwnScenes) {
  // Channel 1 holds 12 short notes under the pedal, channel 2 (program 49)
  // a chord; 8 voices.
  fx::SmfTrack t;
  t.tempo(0, 500000).control(0, 1, 0, 0).program(0, 1, 48);
  t.control(0, 0, 64, 127);
  // The notes start at ticks 0 to 264 and the last key is up at 272, so when the chord comes at
  // 300 only the pedal, down until 383, still holds them: 12 notes against 8 voices.
  for (int i = 0; i < 12; ++i) t.note(static_cast<std::uint32_t>(i * 24), 0, 60 + i, 8);
  t.control(383, 0, 64, 0);
  for (int i = 0; i < 3; ++i) t.note(300, 1, 48 + i, 80);
  ReadStream in(std::make_unique<MemorySource>(fx::SmfBuilder().track(t).bytes()));
  Result<SmfSong> read = readSmf(in);
  ASSERT_TRUE(static_cast<bool>(read));
  const TimedSong& song = read->song;
  const SlotGrid grid = fixedGrid(384, song.endTick());
  VoiceTable table;
  parseVoiceTable(table);
  PlannerSettings settings;
  settings.capacity = 8;
  // One default reserve for each slot of the grid, so the run has no reserve set.
  const std::vector<PartReserve> none(static_cast<std::size_t>(grid.slots()));
  const ModelResult result = runWithReserve(song, grid, settings, table, none);
  // Must stop the test here: with the size check below, it makes advice[0] valid.
  ASSERT_FALSE(result.scenes.empty());
  const std::vector<SlotAdvice> advice = adviseSlots(song, grid, result, settings.sounding, table);
  ASSERT_EQ(advice.size(), result.scenes.size());
  EXPECT_EQ(advice[0].measure, 1);
  EXPECT_EQ(advice[0].change, AdviceChange::LiftPedal) << advice[0].sentence;
  EXPECT_EQ(advice[0].changePart, 0) << advice[0].sentence;
  EXPECT_NE(advice[0].sentence.find("Measure 1: "), std::string::npos) << advice[0].sentence;
}

TEST(SlotAdvice, TheToneInForceAtATick) {
  fx::SmfTrack t;
  // Events at one tick keep the order they are given, so the bank must come before the program at
  // tick 0. Ticks 100 and 300 then fall on either side of the change at 200.
  t.control(0, 2, 0, 8).program(0, 2, 48).program(200, 2, 0).program(0, 9, 24);
  ReadStream in(std::make_unique<MemorySource>(fx::SmfBuilder().track(t).bytes()));
  Result<SmfSong> read = readSmf(in);
  ASSERT_TRUE(static_cast<bool>(read));
  VoiceTable table;
  parseVoiceTable(table);
  const SoundingSettings settings;
  const PartTone before = toneAt(read->song, 2, 100, settings, table);
  EXPECT_EQ(toneName(before), "bank 8, program 49, 2 voices a note");
  const PartTone after = toneAt(read->song, 2, 300, settings, table);
  EXPECT_EQ(after.program, 0);
  const PartTone kit = toneAt(read->song, 9, 300, settings, table);
  EXPECT_EQ(toneName(kit), "drum set 25");
}

}  // namespace
