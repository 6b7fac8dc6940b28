#include "export/reserve_plan.h"

#include <algorithm>
#include <numeric>

namespace zelt2 {

namespace {

// The model's capacity while the needs are measured: more than any song
// sounds at once, so that nothing is cut.
constexpr int UnlimitedCapacity = 4096;

}  // namespace

std::array<int, PortParts> scaleToCapacity(const std::array<int, PortParts>& peaks, int capacity,
                                           const PriorityOrder& priority) {
  const int sum = std::accumulate(peaks.begin(), peaks.end(), 0);
  if (sum <= capacity) return peaks;
  std::array<int, PortParts> share{};
  int given = 0;
  // A voice for every part that sounds, in priority order.
  for (std::uint8_t c : priority) {
    if (c >= PortParts || peaks[c] == 0 || given >= capacity) continue;
    share[c] = 1;
    ++given;
  }
  // The rest shared by the needs left, rounded down.
  const int rest = capacity - given;
  int left = 0;
  for (int c = 0; c < PortParts; ++c) left += peaks[c] - share[c];
  const std::array<int, PortParts> first = share;
  for (int c = 0; c < PortParts && left > 0; ++c) {
    const int more = (peaks[c] - first[c]) * rest / left;
    share[c] += more;
    given += more;
  }
  // What the rounding leaves, one voice at a time in priority order.
  while (given < capacity) {
    bool gave = false;
    for (std::uint8_t c : priority) {
      if (c >= PortParts || given >= capacity || share[c] >= peaks[c]) continue;
      ++share[c];
      ++given;
      gave = true;
    }
    if (!gave) break;
  }
  return share;
}

ReservePlan planReserve(const TimedSong& song, const SlotGrid& grid, const PlanSettings& settings,
                        const VoiceTable& table) {
  SoundingSettings sounding = settings.sounding;
  sounding.model.capacity = UnlimitedCapacity;
  sounding.reservePerSlot.clear();
  const ModelResult result = countSounding(song, grid, sounding, table);
  std::array<int, PortParts> peaks{};
  for (const SlotCount& slot : result.slots) {
    for (int c = 0; c < PortParts; ++c) peaks[c] = std::max<int>(peaks[c], slot.parts[c]);
  }
  ReservePlan plan;
  ReserveSection whole;
  whole.voices = scaleToCapacity(peaks, settings.capacity, settings.priority);
  plan.sections.push_back(whole);
  return plan;
}

}  // namespace zelt2
