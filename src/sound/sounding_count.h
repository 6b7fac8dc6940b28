#pragma once
// The sounding count of a song: its timed events (song/timed_song.h) played
// through the sounding model (sound/sounding_model.h), slot by slot on the
// song's slot grid.
//
// Time: ticks become microseconds by the song's tempo changes. Each note
// takes the voices of the voice table in force (a rhythm part's kit voices
// by key; with a module named, the module's own tones) and lives as long as the tables of
// sound/sounding_tables.h say for its bank, program and key (a drum hit: its set and key). Parts
// that are muted sound nothing. The song's own Voice Reserve messages set the reserve as they come,
// unless the settings give one per slot.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "count/voice_table.h"
#include "rcp/channels.h"
#include "song/slot_grid.h"
#include "song/timed_count.h"
#include "song/timed_feed.h"
#include "song/timed_song.h"
#include "sound/drum_exclusive.h"
#include "sound/sounding_model.h"
#include "tones/module_tones.h"

namespace zelt2 {

struct SoundingSettings {
  ModelSettings model;
  int parts = PortParts;  // 16: port B's parts count with port A's
  RhythmPartFlags rhythm = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  std::uint8_t unknownProgramVoices = 2;
  MuteSet mute{};
  // The module's own tones for the voices of each note (its map, the
  // SC-88's, chosen per part by the bank select LSB); null: the voice table
  // and the kit rules.
  const ModuleTones* tones = nullptr;
  // The SC-88's drum sets cut surdo 86 and 87 as well.
  bool sc88Exclusives = false;
  // A reserve for port A's parts (channel order) per slot, as a reserve
  // track would send it at each slot's start; empty: the song's own.
  std::vector<std::array<int, PortParts>> reservePerSlot;
  // Told of every note the model plays, with the voices it takes.
  std::function<void(std::uint32_t tick, int part, int key, int voices)> onNote;
};

// Tick to microsecond, by the song's tempo changes (120 bpm before the
// first).
class TempoMap {
 public:
  explicit TempoMap(const TimedSong& song);
  std::int64_t microsAt(std::uint32_t tick) const;
  // The same, for ticks asked in time order: hint (0 at first) keeps the
  // tempo change reached, so that a walk through the song goes straight on.
  std::int64_t microsAt(std::uint32_t tick, std::size_t& hint) const;
  std::uint32_t tickAt(std::int64_t micros) const;

 private:
  struct Point {
    std::uint32_t tick;
    std::int64_t micros;
    std::uint32_t microsPerQuarter;
  };
  std::vector<Point> points_;
  int ticksPerQuarter_;
};

ModelResult countSounding(const TimedSong& song, const SlotGrid& grid,
                          const SoundingSettings& settings, const VoiceTable& table);
// The same, the events taken from feed (song/timed_feed.h) instead of
// song's tracks: song gives the tempo and the song's own rhythm part
// assignments (its exclusive messages), which may be all its tracks hold.
ModelResult countSounding(const TimedSong& song, TimedFeed& feed, const SlotGrid& grid,
                          const SoundingSettings& settings, const VoiceTable& table);

}  // namespace zelt2
