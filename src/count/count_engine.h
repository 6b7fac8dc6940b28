#pragma once
// The counting phase: for each channel in priority order, reads the song
// once, walks every track of that channel in time order (unrolling repeats
// and same-measure references) and adds each slot's busiest tick into the
// channel's row of the MeasureVoiceMap.

#include <array>
#include <cstdint>
#include <ostream>

#include "count/look_ahead.h"
#include "count/measure_voice_map.h"
#include "count/navigation.h"
#include "count/repeat_passage.h"
#include "count/track_map.h"
#include "count/track_walk.h"
#include "count/voice_table.h"
#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/channels.h"

namespace zelt2 {

struct CountSettings {
  PriorityOrder priority = defaultPriorityOrder();
  MuteSet mute{};
  RhythmPartFlags rhythm{};  // channel order; non-zero: a rhythm part
  bool allTracksPerChannel = true;
  int interval = 192;  // 1..512
  std::uint8_t unknownProgramVoices = 2;
  bool debug = false;
  // The walk's shortcuts (track_walk.h); off, it follows the rules event by
  // event. Both give the same counts.
  bool shortcuts = true;
  // A track (1-based) that is not counted: the old reserve track that the
  // install replaces, whose length would otherwise carry over into the new
  // one. 0: every track is counted.
  int passOverTrack = 0;
};

// What the walks met that the counts alone do not show, for reports that
// explain a song: walks cut short, and banks and programs of sounding
// melodic notes that the voice table does not know. Filled by countVoices,
// which clears it first; fixed tables, so the first ones met are kept.
struct WalkNotes {
  struct Stop {
    int track = 0;    // 0-based index in the file
    int channel = 0;  // 0-15
    int slot = 0;     // the slot the walk had reached
    WalkEnd how = WalkEnd::Limit;
  };
  struct Unknown {
    int track = 0;  // 0-based index in the file
    int slot = 0;   // the slot of the first note counted with it
    std::uint8_t bank = 0;
    std::uint8_t program = 0;
  };
  static constexpr int MaxStops = 36;
  static constexpr int MaxUnknowns = 32;
  std::array<Stop, MaxStops> stops{};
  int stopCount = 0;  // walks stopped by the measure limit or a loop bound
  std::array<Unknown, MaxUnknowns> unknowns{};
  int unknownCount = 0;  // kept entries: one per track, bank and program

  void addStop(int track, int channel, int slot, WalkEnd how) {
    if (stopCount < MaxStops) stops[stopCount++] = {track, channel, slot, how};
  }
  void addUnknown(int track, int slot, std::uint8_t bank, std::uint8_t program) {
    for (int i = 0; i < unknownCount; ++i) {
      const Unknown& u = unknowns[i];
      if (u.track == track && u.bank == bank && u.program == program) return;
    }
    if (unknownCount < MaxUnknowns) unknowns[unknownCount++] = {track, slot, bank, program};
  }
};

// The fixed tables of the phase, held by the caller (nothing is allocated
// while the phase runs).
struct CountWork {
  TickBuffer buffer;
  // One per repeat depth, valid for the track being walked.
  std::array<RepeatPassage, MaxRepeatDepth + 1> passages;
  TrackWalkState walk;
  LookAheadCache lookAhead;
  TrackMap trackMap;
  WalkNotes notes;
};

// Maps the tracks from FirstTrackPosition, walking each one event by event
// (the map the rhythm part scan hands over is the same, found on its way).
void mapTracks(ReadStream& in, int trackCount, TrackMap& map);

// Prints "DATA CHECK ", "." or "P" per priority entry and " ok" (with the
// debug lines). Fills map.counts and map.lastMeasure; the caller sets
// lastMeasure to 0 before. Walks start at FirstTrackPosition. A read error
// of the song stops the count: the line ends there and the error is
// returned (the map then holds a part of the count only). tracks: the
// tracks as the rhythm part scan mapped them (scanRhythmParts); null: they
// are mapped here.
Status countVoices(ReadStream& in, int trackCount, const CountSettings& settings,
                   const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console,
                   CountWork& work, const TrackMap* tracks = nullptr);

}  // namespace zelt2
