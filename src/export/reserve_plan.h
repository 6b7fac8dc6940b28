#pragma once
// The Voice Reserve an exported song installs: one or more sections, each
// the voices kept for the 16 parts of port A from its tick on.
//
// planReserve is the planner of --reserve plan. This first planner gives
// one reserve for the whole song: each part's peak of sounding voices
// under the sounding model (sound/sounding_count.h, no capacity limit, so
// that no cut hides a need), kept as it is when the peaks fit the
// capacity, else scaled down to it: first one voice to every part that
// sounds (in priority order, while the capacity lasts), then the rest
// shared by the needs left (each times rest / their sum, rounded down),
// and the voices the rounding leaves handed out one at a time in priority
// order to the parts still under their peak. A later
// planner may split the song into sections where a changed reserve saves
// cuts; the interface stays.

#include <array>
#include <cstdint>
#include <vector>

#include "rcp/channels.h"
#include "song/slot_grid.h"
#include "song/timed_song.h"
#include "sound/sounding_count.h"

namespace zelt2 {

struct ReserveSection {
  std::uint32_t tick = 0;               // the song's tick where it takes effect
  int slot = 0;                         // the slot it starts at
  std::array<int, PortParts> voices{};  // channel order (index 0: channel 1)
};

struct ReservePlan {
  std::vector<ReserveSection> sections;  // in time order; empty: no reserve
};

struct PlanSettings {
  int capacity = 24;
  PriorityOrder priority = defaultPriorityOrder();
  // The song's parts, rhythm channels, mute, unknown voices and steal
  // policy, as the model counts them.
  SoundingSettings sounding;
};

ReservePlan planReserve(const TimedSong& song, const SlotGrid& grid, const PlanSettings& settings,
                        const VoiceTable& table);

// A reserve of peaks scaled to capacity as described above (the planner's
// last step, on its own for tests).
std::array<int, PortParts> scaleToCapacity(const std::array<int, PortParts>& peaks, int capacity,
                                           const PriorityOrder& priority);

}  // namespace zelt2
