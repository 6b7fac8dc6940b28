// The sounding count with a module's own tones: each note takes the
// module's voices (its map by the bank select LSB), told through onNote.

#include "sound/sounding_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/timed_events.h"

namespace zelt2 {
namespace {

// The voices of each note of one track, "part:key=voices" in order.
std::string noteVoices(const std::vector<TimedEvent>& events, const ModuleTones* tones) {
  TimedSong song;
  TimedTrack track;
  track.events = events;
  track.endTick = 192;
  song.tracks.push_back(track);
  VoiceTable table;
  parseVoiceTable(table);
  SoundingSettings settings;
  settings.tones = tones;
  std::string out;
  settings.onNote = [&out](std::uint32_t, int part, int key, int voices) {
    out += (out.empty() ? "" : " ") + std::to_string(part) + ":" + std::to_string(key) + "=" +
           std::to_string(voices);
  };
  countSounding(song, fixedGrid(48, 192), settings, table);
  return out;
}

TEST(SoundingCount, NotesTakeTheModulesOwnTones) {
  // 0/119 on part 1, ELECTRONIC key 52 on part 10, then 0/4 on part 2 in
  // the SC-88's SC-55 map and in its own.
  const std::vector<TimedEvent> events = {
      fx::timedEvent(0, 0, 0xC0, 119, 0),  fx::timedEvent(0, 0, 0x90, 60, 100),
      fx::timedEvent(0, 9, 0xC0, 24, 0),   fx::timedEvent(0, 9, 0x90, 52, 100),
      fx::timedEvent(0, 1, 0xB0, 32, 1),   fx::timedEvent(0, 1, 0xC0, 4, 0),
      fx::timedEvent(0, 1, 0x90, 60, 100), fx::timedEvent(48, 1, 0xB0, 32, 2),
      fx::timedEvent(48, 1, 0xC0, 4, 0),   fx::timedEvent(48, 1, 0x90, 62, 100),
      fx::timedEvent(96, 0, 0x80, 60, 0),  fx::timedEvent(96, 1, 0x80, 60, 0),
      fx::timedEvent(96, 1, 0x80, 62, 0)};
  EXPECT_EQ(noteVoices(events, nullptr), "0:60=2 9:52=2 1:60=1 1:62=1");
  EXPECT_EQ(noteVoices(events, &moduleTones(ToneModule::Sc55)), "0:60=2 9:52=2 1:60=1 1:62=1");
  EXPECT_EQ(noteVoices(events, &moduleTones(ToneModule::Sc55mk2)), "0:60=1 9:52=1 1:60=1 1:62=1");
  EXPECT_EQ(noteVoices(events, &moduleTones(ToneModule::Sc88)), "0:60=1 9:52=1 1:60=1 1:62=2");
}

}  // namespace
}  // namespace zelt2
