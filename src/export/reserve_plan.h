#pragma once
// The Voice Reserve an exported song installs: one or more sections, each
// the voices kept for the 16 parts of port A from its tick on.
//
// planReserve is the planner of --reserve plan: the reserve planned on the
// sounding model (advice/reserve_planner.h), so that the parts that matter
// most lose the fewest held notes.

#include <array>
#include <cstdint>
#include <vector>

#include "advice/reserve_planner.h"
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
  // Reserves per slot (zelt2's patterns) the plan weighs as whole plans.
  std::vector<std::vector<std::array<int, PortParts>>> alternatives;
};

ReservePlan planReserve(const TimedSong& song, const SlotGrid& grid, const PlanSettings& settings,
                        const VoiceTable& table);

// scaleToCapacity, the planner's starting point, comes with
// advice/reserve_planner.h.

}  // namespace zelt2
