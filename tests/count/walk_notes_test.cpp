// What the counting tells its callers beside the map (WalkNotes): walks cut
// short, and the banks and programs of sounding melodic notes that the voice
// table does not know.

#include <gtest/gtest.h>

#include "engine_fixtures.h"

namespace {

using namespace fx;

WalkNotes notesOf(const Bytes& song, const CountSettings& settings = settingsWith(48)) {
  std::unique_ptr<ReadStream> in = streamOf(song);
  VoiceTable table;
  parseVoiceTable(table);
  MeasureVoiceMap map;
  std::ostringstream console;
  CountWork work;
  countVoices(*in, 18, settings, table, map, console, work);
  return work.notes;
}

TEST(WalkNotes, UnknownBankAndProgramOncePerTrack) {
  // Bank 1, program 0 is unknown; bank 0 is known throughout.
  Bytes song = SongBuilder()
                   .track(0, cat({voices(1),
                                  {bankProgram(0, 1)},
                                  voices(2),
                                  voices(2),
                                  {bankProgram(5, 1)},
                                  voices(1)}))
                   .track(2, cat({{bankProgram(0, 1)}, {rest(48)}, voices(1)}))
                   .track(9, cat({{bankProgram(0, 1)}, voices(2)}))  // rhythm: no table
                   .bytes();
  CountSettings settings = settingsWith(48);
  settings.rhythm[9] = 1;
  WalkNotes notes = notesOf(song, settings);
  ASSERT_EQ(notes.unknownCount, 3);
  EXPECT_EQ(notes.unknowns[0].track, 0);
  EXPECT_EQ(notes.unknowns[0].slot, 1);
  EXPECT_EQ(notes.unknowns[0].program, 0);
  EXPECT_EQ(notes.unknowns[1].program, 5);
  EXPECT_EQ(notes.unknowns[1].slot, 3);
  // A rest (velocity 0) sounds nothing: the first sounding note counts.
  EXPECT_EQ(notes.unknowns[2].track, 1);
  EXPECT_EQ(notes.unknowns[2].slot, 1);
  EXPECT_EQ(notes.stopCount, 0);
}

TEST(WalkNotes, WalksCutShort) {
  Bytes song = SongBuilder()
                   .track(4, cat({{repeatStart(), repeatStart()},
                                  voices(1),
                                  {measureEnd(), repeatEnd(255), repeatEnd(255)}}))
                   .track(1, cat({voices(1),
                                  {repeatStart(), repeatStart(), repeatStart(), repeatStart(),
                                   repeatStart(), ev(0xE6, 0), repeatEnd(255), repeatEnd(255),
                                   repeatEnd(255), repeatEnd(255), repeatEnd(255)}}))
                   .bytes();
  WalkNotes notes = notesOf(song);
  ASSERT_EQ(notes.stopCount, 2);
  // In priority order: channel 2 before channel 5.
  EXPECT_EQ(notes.stops[0].track, 1);
  EXPECT_EQ(notes.stops[0].channel, 1);
  EXPECT_EQ(notes.stops[0].how, WalkEnd::Stalled);
  EXPECT_EQ(notes.stops[1].track, 0);
  EXPECT_EQ(notes.stops[1].channel, 4);
  EXPECT_EQ(notes.stops[1].how, WalkEnd::Limit);
  EXPECT_EQ(notes.stops[1].slot, MeasureLimit);
}

}  // namespace
