#pragma once
// Repeated passages played from a list of their steps.
//
// A passage between a repeat start and its repeat end that holds only
// notes, other events that take time or none, measure ends and repeats of
// such passages nested in it (no bank or program change, no same-measure
// event) adds the same voices at the same ticks on every pass, from where
// the pass starts. After the walk has walked one pass, the passage is read
// once into runs of equal steps (a nested repeat unrolled), and the other
// passes are played from them without reading the file again. Each step
// ends with the slot closes its ticks reach, in order, as the walk would
// close them.
//
// A play that reaches a steady state passes whole slots at once: when a
// slot close finds the same tick, the same place in the passage and the
// same cells as an earlier close of the play, the events between repeat
// exactly, and so do the slots they close.

#include <array>
#include <cstdint>

#include "count/measure_voice_map.h"
#include "count/navigation.h"
#include "count/note_voices.h"
#include "count/walk_bound.h"
#include "io/byte_stream.h"

namespace zelt2 {

struct RepeatPassage {
  static constexpr StreamPos None = ~StreamPos{0};
  static constexpr int MaxRuns = 1024;
  // What one event that adds voices or takes time does, count times in a
  // row.
  // Always made whole ({cells, voices, ticks, count}): the runs table is
  // left as it is when a passage is made, and read below runCount only.
  struct Run {
    std::uint8_t cells;  // cells the event's voices cover from the tick on
    std::uint8_t voices;
    std::uint8_t ticks;  // the event's step
    std::uint64_t count;
  };
  StreamPos start = None;  // the passage's first event (after the repeat start)
  StreamPos end = None;    // its repeat end event
  bool playable = false;
  // The sounding voices and drum kit the runs were read with.
  std::uint8_t voices = 0;
  std::uint8_t program = 0;
  std::array<Run, MaxRuns> runs;  // not cleared: written before it is read
  int runCount = 0;
  std::uint64_t events = 0;           // events of one pass, its repeat end included
  std::uint64_t ticks = 0;            // ticks of one pass (more than 0 when playable)
  std::uint64_t eventsAfterTime = 0;  // events after the pass's last one with time
  std::uint64_t measureEnds = 0;
  int longestCells = 0;  // the most cells of a run
};

// Reads the passage from start up to its repeat end at end, at repeat
// depth depth, into p, with the voices and drum kit now sounding; the
// stream is left after the repeat end. rhythm: the passage is counted as
// drum notes.
void readPassage(ReadStream& in, StreamPos start, StreamPos end, int depth, bool rhythm,
                 std::uint8_t voices, std::uint8_t program, LookAheadCache& cache,
                 RepeatPassage& p);

struct PlayResult {
  bool limit = false;  // the measure limit was reached
  int passesLeft = 0;  // passes for the walk to walk, when the bounds left no room for them
};

// Plays passes passes of p (the walk stands after a pass's repeat end) from
// the walk's tick on, as far as the walk's bound leaves room for whole
// passes, and moves the tick, the bound and the navigation's counters on by
// the passes played.
PlayResult playPassage(const RepeatPassage& p, int passes, int& tick, WalkBound& bound,
                       NavigationState& nav, TickBuffer& buffer, MeasureVoiceMap& map, int interval,
                       int channel);

}  // namespace zelt2
