#pragma once
// What the counting phase and the walk of one track share: the count's
// settings, the walk's state, how a walk ended, what the walks met, and the
// fixed tables the caller holds for the phase (count_engine.h runs it,
// track_walk.h walks one track).

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "count/look_ahead.h"
#include "count/measure_voice_map.h"
#include "count/navigation.h"
#include "count/repeat_passage.h"
#include "count/track_map.h"
#include "count/voice_table.h"
#include "io/byte_stream.h"
#include "rcp/channels.h"
#include "tones/module_tones.h"

namespace zelt2 {

// The state of walking one counted track, reset for every track.
struct TrackWalkState {
  std::int16_t tick = 0;  // relative to cell 0 of the TickBuffer
  std::uint8_t bank = 0;
  std::uint8_t program = 0;
  std::uint8_t toneMap = 0;  // with a module's tones: its map in force
  StreamPos trackStart = 0;
  int trackIndex = 0;
  // The two values the debug line shows besides step and tick.
  int work1 = 0;
  int work2 = 0;
  NavigationState nav;

  // As a TrackWalkState{} is, clearing only what the last walk wrote.
  void reset() {
    tick = 0;
    bank = 0;
    program = 0;
    toneMap = 0;
    trackStart = 0;
    trackIndex = 0;
    work1 = 0;
    work2 = 0;
    nav.reset();
  }
};

enum class WalkEnd {
  TrackEnded,  // at the track end event, the last slot closed
  FileEnded,   // the file ended inside the track; the partial slot closed
  Limit,       // the measure limit; the stream stands inside the track
  Stalled,     // caught in a loop where no time passes; the partial slot closed
};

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
  // The module's own tones (tones/module_tones.h) that the notes take
  // instead of the voice table and the rhythm kit rules; null: the voice
  // table and the kit rules. unknownProgramVoices then has no part.
  const ModuleTones* tones = nullptr;
};

// What the walks met that the counts alone do not show, for reports that
// explain a song: walks cut short, and banks and programs of sounding
// melodic notes that the voice table does not know (with a module's tones:
// the tones and drum sets that module lacks, so that nothing sounds).
// Filled by countVoices, which clears it first; fixed tables, so the first
// ones met are kept.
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
    bool drum = false;         // a drum set of a rhythm part
    std::uint8_t toneMap = 0;  // the module's map in force (ModuleTones::maps)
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
  void addUnknown(int track, int slot, std::uint8_t bank, std::uint8_t program, bool drum = false,
                  std::uint8_t toneMap = 0) {
    for (int i = 0; i < unknownCount; ++i) {
      const Unknown& u = unknowns[i];
      if (u.track == track && u.bank == bank && u.program == program && u.drum == drum &&
          u.toneMap == toneMap)
        return;
    }
    if (unknownCount < MaxUnknowns) {
      unknowns[unknownCount++] = {track, slot, bank, program, drum, toneMap};
    }
  }
};

// The passage of each repeat depth, valid for the track being walked. Each
// is some 16 KB: one is made where a walk first plays a passage at its
// depth, so that a song without repeats touches none of them.
class RepeatPassages {
 public:
  RepeatPassages() = default;
  RepeatPassages(const RepeatPassages&) = delete;
  RepeatPassages& operator=(const RepeatPassages&) = delete;
  ~RepeatPassages() = default;

  // The passage of depth (0..MaxRepeatDepth), made on first use with its
  // start at None.
  RepeatPassage& at(int depth) {
    const unsigned bit = 1U << static_cast<unsigned>(depth);
    if ((made_ & bit) == 0) {
      new (&slots_[depth]) RepeatPassage{};
      made_ |= bit;
    }
    return *std::launder(reinterpret_cast<RepeatPassage*>(&slots_[depth]));
  }
  // Forgets every passage read, for another track.
  void forget() {
    for (int depth = 0; depth <= MaxRepeatDepth; ++depth) {
      if ((made_ >> depth & 1U) != 0) at(depth).start = RepeatPassage::None;
    }
  }

 private:
  static_assert(std::is_trivially_destructible_v<RepeatPassage>);
  struct alignas(RepeatPassage) Slot {
    std::byte bytes[sizeof(RepeatPassage)];
  };
  std::array<Slot, MaxRepeatDepth + 1> slots_;  // not cleared: made on first use
  unsigned made_ = 0;                           // bit d: slots_[d] holds a passage
};

// The fixed tables of the phase, held by the caller (nothing is allocated
// while the phase runs).
struct CountWork {
  TickBuffer buffer;
  RepeatPassages passages;
  TrackWalkState walk;
  LookAheadCache lookAhead;
  TrackMap trackMap;
  WalkNotes notes;
};

}  // namespace zelt2
