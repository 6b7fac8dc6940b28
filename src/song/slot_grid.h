#pragma once
// Where the slots of a voice map lie on a song's time: slot k covers the
// ticks from start[k] up to start[k + 1] (the last one up to end). A slot
// is a fixed width of ticks, a measure, or a beat.
//
// Measures of a Standard MIDI File follow its time signatures (none: 4/4),
// a change inside a measure starting a new one there. Measures of an RCP or
// G36 song follow the measure ends of its first track with notes, repeats
// unrolled, with the header's beat. Beats split each measure by the
// signature's beat (the last beat of a short measure is short).

#include <cstdint>
#include <vector>

#include "song/timed_song.h"

namespace zelt2 {

constexpr int MaxSlots = 2048;

enum class SlotKind { Fixed, Measure, Beat };

struct SlotGrid {
  SlotKind kind = SlotKind::Fixed;
  std::vector<std::uint32_t> start;
  std::uint32_t end = 0;
  // Measure and beat grids: the measure (1-based) and beat (1-based) of
  // each slot.
  std::vector<int> measure;
  std::vector<int> beat;
  // The song goes on past the last slot the map can hold.
  bool cut = false;

  int slots() const { return static_cast<int>(start.size()); }
  // The slot holding tick, or -1 past the end.
  int slotOf(std::uint32_t tick) const;
  std::uint32_t slotEnd(int slot) const { return slot + 1 < slots() ? start[slot + 1] : end; }
};

// Slots of width ticks from 0 up to and including the slot that holds
// endTick (a song that ends on a slot's start still opens it, as the
// classic count does).
SlotGrid fixedGrid(int width, std::uint32_t endTick);

// Measures (or beats) from the time signatures, up to endTick (at least
// one slot).
SlotGrid signatureGrid(const std::vector<TimeSignature>& signatures, int ticksPerQuarter,
                       std::uint32_t endTick, bool beats);

// Measures (or beats) from measure-end ticks, with one signature for the
// beats; after the last measure end, measures of the signature's length as
// long as the song goes on.
SlotGrid measureEndGrid(const std::vector<std::uint32_t>& measureEnds, TimeSignature signature,
                        int ticksPerQuarter, std::uint32_t endTick, bool beats);

}  // namespace zelt2
