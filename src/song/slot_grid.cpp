/*
 * Cuts a song's ticks into slots by a fixed width, by time signatures or by recorded measure ends.
 * The three builders append in ascending tick order through addSlot, which alone enforces
 * MaxSlots, and stop once it refuses. Each sets end last, as the exclusive limit that slotOf tests
 * before its binary search over the starts.
 */
#include "song/slot_grid.h"

#include <algorithm>

namespace zelt2 {

namespace {

// Adds a slot; false when the table is full (the grid is then cut).
bool addSlot(SlotGrid& grid, std::uint32_t start, int measure, int beat) {
  if (grid.slots() >= MaxSlots) {
    grid.cut = true;
    return false;
  }
  grid.start.push_back(start);
  grid.measure.push_back(measure);
  grid.beat.push_back(beat);
  return true;
}

std::uint32_t beatTicks(int ticksPerQuarter, int denominator) {
  // At least 1, so that addMeasure's beat loop moves on: 480 ticks a quarter give 240 for
  // denominator 8, but 1 would round down to 0.
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(ticksPerQuarter * 4 / denominator));
}

// One measure from from to to: one slot, or one per beat.
bool addMeasure(SlotGrid& grid, std::uint32_t from, std::uint32_t to, int measure,
                std::uint32_t beat, bool beats) {
  if (!beats) return addSlot(grid, from, measure, 1);
  int n = 1;
  for (std::uint32_t t = from; t < to; t += beat, ++n) {
    if (!addSlot(grid, t, measure, n)) return false;
  }
  return true;
}

}  // namespace

int SlotGrid::slotOf(std::uint32_t tick) const {
  if (tick >= end || start.empty()) return -1;
  // With starts 0, 480 and 960, tick 480 finds index 2, the first start after it, and so lies in
  // slot 1.
  auto it = std::upper_bound(start.begin(), start.end(), tick);
  return static_cast<int>(it - start.begin()) - 1;
}

SlotGrid fixedGrid(int width, std::uint32_t endTick) {
  SlotGrid grid;
  grid.kind = SlotKind::Fixed;
  const auto w = static_cast<std::uint32_t>(std::max(width, 1));
  // Width 480 and endTick 960 give last 2: slots at 0, 480 and 960, end 1440.
  const std::uint32_t last = endTick / w;
  for (std::uint32_t k = 0; k <= last; ++k) {
    if (!addSlot(grid, k * w, static_cast<int>(k) + 1, 1)) break;
  }
  grid.end = grid.start.back() + w;
  return grid;
}

SlotGrid signatureGrid(const std::vector<TimeSignature>& signatures, int ticksPerQuarter,
                       std::uint32_t endTick, bool beats) {
  SlotGrid grid;
  grid.kind = beats ? SlotKind::Beat : SlotKind::Measure;
  TimeSignature current;
  std::size_t next = 0;
  std::uint32_t t = 0;
  int measure = 1;
  // Runs at least once, so endTick 0 still gets a measure.
  do {
    while (next < signatures.size() && signatures[next].tick <= t) current = signatures[next++];
    const std::uint32_t beat = beatTicks(ticksPerQuarter, current.denominator);
    // At 480 ticks a quarter, 4/4 from tick 1920 would reach 3840; a signature at 2400 ends the
    // measure there.
    std::uint32_t to = t + beat * static_cast<std::uint32_t>(current.numerator);
    // A change of signature inside the measure starts a new one there.
    if (next < signatures.size() && signatures[next].tick < to) to = signatures[next].tick;
    if (!addMeasure(grid, t, to, measure, beat, beats)) {
      grid.end = t;
      return grid;
    }
    t = to;
    ++measure;
  } while (t < endTick);
  grid.end = t;
  return grid;
}

SlotGrid measureEndGrid(const std::vector<std::uint32_t>& measureEnds, TimeSignature signature,
                        int ticksPerQuarter, std::uint32_t endTick, bool beats) {
  SlotGrid grid;
  grid.kind = beats ? SlotKind::Beat : SlotKind::Measure;
  const std::uint32_t beat = beatTicks(ticksPerQuarter, signature.denominator);
  std::uint32_t t = 0;
  int measure = 1;
  // A skipped end uses up no measure number, and skipping it keeps the starts strictly ascending
  // for slotOf.
  for (std::uint32_t e : measureEnds) {
    // A measure that passes no time is no slot.
    if (e <= t) continue;
    if (!addMeasure(grid, t, e, measure, beat, beats)) {
      grid.end = t;
      return grid;
    }
    t = e;
    ++measure;
  }
  // After the last measure end, measures of the nominal length.
  const std::uint32_t nominal = beat * static_cast<std::uint32_t>(signature.numerator);
  while (t < endTick || grid.start.empty()) {
    if (!addMeasure(grid, t, t + nominal, measure, beat, beats)) {
      grid.end = t;
      return grid;
    }
    t += nominal;
    ++measure;
  }
  grid.end = t;
  return grid;
}

}  // namespace zelt2
