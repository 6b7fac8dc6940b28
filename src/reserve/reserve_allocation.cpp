#include "reserve/reserve_allocation.h"

#include <algorithm>
#include <array>

namespace zelt2 {

namespace {

bool namesChannel(std::uint8_t entry) {
  return entry < ChannelCount;
}

// The level phase. Returns the running total: the sum of the shares when it
// ran through all levels, capacity + 1 when it ended at the capacity.
int fillByLevel(const MeasureVoiceMap& map, int slot, int capacity, const PriorityOrder& priority,
                ReserveAllocation& shares) {
  shares.fill(0);
  // The need of each priority entry, read once (0 for one that names no
  // channel). A level above every channel's need gives nothing: the levels
  // stop at the highest need.
  std::array<int, ChannelCount> need{};
  int highest = 0;
  for (int k = 0; k < ChannelCount; ++k) {
    const std::uint8_t c = priority[k];
    need[k] = namesChannel(c) ? reserveNeed(map, c, slot) : 0;
    highest = std::max(highest, need[k]);
  }
  const int levels = std::min(highest, ReserveLevels);
  int total = 0;
  for (int level = 1; level <= levels; ++level) {
    for (int k = 0; k < ChannelCount; ++k) {
      if (need[k] < level) continue;
      const std::uint8_t c = priority[k];
      if (shares[c] >= MaxReserveValue) continue;
      if (++total > capacity) return total;
      ++shares[c];
    }
  }
  return total;
}

// The leftover phase: one spare voice per passing channel and pass, until
// the capacity is reached or a pass gives nothing. The total starts as the
// sum over the priority entries, so a channel named twice counts twice.
template <class Test>
void shareLeftover(ReserveAllocation& shares, int capacity, const PriorityOrder& priority,
                   Test passes) {
  int total = 0;
  for (std::uint8_t c : priority) {
    if (namesChannel(c)) total += shares[c];
  }
  for (;;) {
    int before = total;
    for (std::uint8_t c : priority) {
      if (!namesChannel(c) || !passes(c) || shares[c] >= MaxReserveValue) continue;
      if (++total > capacity) return;
      ++shares[c];
    }
    if (total == before) return;
  }
}

}  // namespace

int reserveNeed(const MeasureVoiceMap& map, int channel, int slot) {
  if (channel < 0 || channel >= ChannelCount || slot < 0 || slot >= MeasureSlots) return 0;
  return map.cell(channel, slot);
}

ReserveAllocation allocateMeasure(const MeasureVoiceMap& map, int slot, int capacity,
                                  const PriorityOrder& priority) {
  ReserveAllocation shares{};
  fillByLevel(map, slot, capacity, priority, shares);
  shareLeftover(shares, capacity, priority, [&](int c) { return reserveNeed(map, c, slot) != 0; });
  return shares;
}

ReserveSpan allocateSpan(const MeasureVoiceMap& map, int slot, int capacity,
                         const PriorityOrder& priority) {
  ReserveSpan span;
  ReserveAllocation& shares = span.allocation;
  int total = fillByLevel(map, slot, capacity, priority, shares);
  const int lastSlot = map.lastMeasure;
  int last = slot;
  // extendSpan: a channel's share rises to its whole need in the next slot
  // (no level limit); the slot is taken while the raised shares still fit.
  while (total <= capacity && last < lastSlot) {
    ReserveAllocation candidate = shares;
    int candidateTotal = total;
    for (std::uint8_t c : priority) {
      if (!namesChannel(c)) continue;
      int need = reserveNeed(map, c, last + 1);
      if (shares[c] < need) {
        candidate[c] = static_cast<std::int8_t>(need);
        candidateTotal += need - shares[c];
      }
    }
    if (candidateTotal > capacity) break;
    shares = candidate;
    total = candidateTotal;
    ++span.extraMeasures;
    ++last;
  }
  shareLeftover(shares, capacity, priority, [&](int c) { return shares[c] != 0; });
  return span;
}

}  // namespace zelt2
