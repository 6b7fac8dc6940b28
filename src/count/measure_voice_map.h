#pragma once
// The result of the counting: for each channel and measure slot (interval
// ticks of a track's time), the voices the channel needs at its busiest tick.
// Cells are 8-bit, added with wrap-around, read as signed by every reader.
//
// While one track is counted, its voices are added tick by tick into the
// TickBuffer: cell 0 is the first tick of the current slot. Closing a slot
// adds the busiest of its interval cells into the map and shifts the buffer
// on by interval cells, so that notes sounding into later slots carry over.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>

namespace zelt2 {

constexpr int MeasureSlots = 2048;
constexpr int MeasureLimit = 2045;
// The slot length is 1 to 512 ticks.
constexpr int MaxInterval = 512;
// A note adds up to 254 ticks after its start, and a note starts at most at
// tick interval - 1 (or at the track's start tick, up to 127). 768 cells keep
// every voice of every interval up to 512; for intervals up to 258 the
// cells beyond 511 are never reached, so the counts equal those of a
// 512-cell buffer.
constexpr int TickCells = 768;

// The table is 32 KB, a row of MeasureSlots cells per channel: a row is
// cleared when it is first written, and a row never written reads as 0, so
// a song of few channels touches only their rows.
class MeasureVoiceMap {
 public:
  std::uint16_t lastMeasure = 0;
  std::uint16_t currentMeasure = 0;

  // The cell as it is kept (0-255).
  std::uint8_t byte(int channel, int slot) const {
    return written(channel) ? counts_[index(channel, slot)] : std::uint8_t{0};
  }
  std::int8_t cell(int channel, int slot) const {
    return static_cast<std::int8_t>(byte(channel, slot));
  }
  // The cell, to write; its row is cleared first if it has not been written.
  std::uint8_t& at(int channel, int slot) {
    if (!written(channel)) {
      std::fill_n(counts_.begin() + index(channel, 0), MeasureSlots, std::uint8_t{0});
      rows_ = static_cast<std::uint16_t>(rows_ | (1U << static_cast<unsigned>(channel)));
    }
    return counts_[index(channel, slot)];
  }
  // Every cell equal (for comparisons).
  bool sameCells(const MeasureVoiceMap& other) const {
    for (int c = 0; c < 16; ++c) {
      for (int s = 0; s < MeasureSlots; ++s) {
        if (byte(c, s) != other.byte(c, s)) return false;
      }
    }
    return true;
  }

 private:
  static std::size_t index(int channel, int slot) {
    return static_cast<std::size_t>(channel) * MeasureSlots + static_cast<std::size_t>(slot);
  }
  bool written(int channel) const { return (rows_ >> static_cast<unsigned>(channel) & 1U) != 0; }

  // Row c is valid where bit c of rows_ is set, and read nowhere else.
  std::array<std::uint8_t, std::size_t{16} * MeasureSlots> counts_;
  std::uint16_t rows_ = 0;
};

// The cells are kept as differences: cell i is the 8-bit sum of steps[0]
// to steps[i], so a note adds in two places whatever its length, and a
// slot close sums the cells of its interval once. steps[TickCells] takes
// the far end of the notes that run to the end of the buffer; every note
// adds and takes off the same voices, so the cells from TickCells on are 0.
// Most slots hold a few notes: dirty marks the blocks of BlockCells steps
// that may hold a step other than 0 (bit b: steps 16b to 16b + 15), so that
// a close sums only those blocks.
//
// The steps lie in a longer store, from start on: a close moves start on by
// its interval instead of moving the steps, and clears the steps it summed.
// Only when the steps would run past the store's end do they move back to
// its front, once in many closes. Every step of the store outside the
// TickCells + 1 steps from start is 0.
struct TickBuffer {
  static constexpr int BlockCells = 16;
  static constexpr int Blocks = (TickCells + 1 + BlockCells - 1) / BlockCells;
  static constexpr std::uint64_t AllBlocks = (std::uint64_t{1} << Blocks) - 1;
  static_assert(Blocks <= 64);
  static constexpr int StepCount = TickCells + 1;
  // Room for the steps, a whole block after them (a block read or cleared
  // whole may run past them) and many slots.
  static constexpr int StoreCells = 4096;
  static_assert(StoreCells >= StepCount + BlockCells + MaxInterval);

  std::array<std::uint8_t, StoreCells> store{};
  int start = 0;  // where steps[0] lies in the store
  std::uint64_t dirty = 0;

  std::uint8_t* steps() { return store.data() + start; }
  const std::uint8_t* steps() const { return store.data() + start; }
  // A copy of the steps, for comparisons.
  std::array<std::uint8_t, StepCount> stepsInUse() const {
    std::array<std::uint8_t, StepCount> copy;
    std::copy_n(steps(), StepCount, copy.begin());
    return copy;
  }

  void clear() {
    std::fill_n(steps(), StepCount, std::uint8_t{0});
    start = 0;
    dirty = 0;
  }
  // Adds voices (8-bit wrap-around) to count cells from first on. Cells
  // outside the buffer (before cell 0, for a track with a negative start
  // tick) are left out.
  // Inline: the counting adds every note here.
  void add(int first, int count, std::uint8_t voices) {
    const int from = std::max(first, 0);
    const int to = std::min(first + count, TickCells);
    if (from >= to) return;
    addSteps(from, to, voices);
    dirty |= (std::uint64_t{1} << (static_cast<unsigned>(from) / BlockCells)) |
             (std::uint64_t{1} << (static_cast<unsigned>(to) / BlockCells));
  }
  // Marks the blocks of steps first to last (clamped to the buffer), so
  // that addToMarked may add there without marking: the play of a repeated
  // passage adds a note at a time and marks the cells its notes reach once
  // before each close.
  void markCells(int first, int last) {
    const int lo = std::max(first, 0) / BlockCells;
    const int hi = std::min(last, TickCells) / BlockCells;
    if (lo > hi) return;
    dirty |= (std::uint64_t{2} << hi) - (std::uint64_t{1} << lo);
  }
  void addToMarked(int first, int count, std::uint8_t voices) {
    const int from = std::max(first, 0);
    const int to = std::min(first + count, TickCells);
    if (from < to) addSteps(from, to, voices);
  }
  // n notes as addToMarked adds them, the first at first and each one step
  // after the one before, where every one lies inside the buffer: first is
  // at least 0, and the last ends before TickCells.
  void addNotesToMarked(int first, int count, std::uint8_t voices, int step, std::uint64_t n) {
    if (count == 0) return;
    std::uint8_t* s = steps();
    for (; n > 0; --n, first += step) addSteps(s, first, first + count, voices);
  }

 private:
  void addSteps(int from, int to, std::uint8_t voices) { addSteps(steps(), from, to, voices); }
  static void addSteps(std::uint8_t* s, int from, int to, std::uint8_t voices) {
    s[from] = static_cast<std::uint8_t>(s[from] + voices);
    s[to] = static_cast<std::uint8_t>(s[to] - voices);
  }
};

// Closes the current slot of channel (0-15): adds the busiest of cells
// 0..interval-1 (signed; a cell of 128 or more never raises it) to
// counts(channel, currentMeasure), moves the buffer on by interval cells
// (cell interval becomes cell 0) and,
// unless endOfTrack, moves currentMeasure on. lastMeasure follows the
// highest currentMeasure inside the table: a close of the last slot leaves
// currentMeasure at MeasureSlots and lastMeasure at the last slot. With
// debug, prints "Maxmeas" lines to it. interval is clamped to 1..512; a
// currentMeasure at or beyond MeasureSlots adds nothing (the engine closes
// no slot beyond the table).
// Returns the count added (0-255). Sums and clears only the blocks of cells
// in use and moves start instead of the steps (the test library's
// closeIntervalPlain sums every cell and moves the steps, for the
// comparison).
int closeInterval(TickBuffer& buffer, MeasureVoiceMap& map, int interval, int channel,
                  bool endOfTrack, std::ostream* debug = nullptr);

// The slots that a walk's tick has passed close, in order, as far as the
// table goes: while tick is at least interval and the slot lies inside the
// table, closeInterval, then tick moves back by interval. Returns the
// closes made; added receives the count the last of them added.
inline int closeSlots(TickBuffer& buffer, MeasureVoiceMap& map, int& tick, int interval,
                      int channel, std::ostream* debug, int& added) {
  int closes = 0;
  while (tick >= interval && map.currentMeasure < MeasureSlots) {
    added = closeInterval(buffer, map, interval, channel, false, debug);
    tick = static_cast<std::int16_t>(tick - interval);
    ++closes;
  }
  return closes;
}

// A track is counted up to the slot close that takes it to MeasureLimit;
// the closes of that same step still go into the table.
inline bool atMeasureLimit(const MeasureVoiceMap& map) {
  return map.currentMeasure >= MeasureLimit;
}

}  // namespace zelt2
