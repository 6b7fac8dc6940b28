#pragma once
// The Voice Reserve of port A's 16 parts, planned on the sounding model
// (sound/sounding_count.h) so that the parts that matter most lose the
// fewest held notes.
//
// A plan is measured by running the model with its reserve sent at the
// slots it names, under steal policy Reserve (a GS module takes voices
// from the parts over their reserve, the lowest-priority part first). Its
// cost, compared in this order:
//   1. the held-note cuts weighted by priority: a cut of the part served
//      k-th (0-based) weighs 16 - k, so the first part's cut weighs 16 and
//      the last one's 1;
//   2. the held-note cuts, all parts alike;
//   3. the tail cuts.
//
// planSoundingReserve starts from each part's need (its peak of sounding
// voices with no limit, at most 24), scaled to the capacity by
// scaleToCapacity, and improves it by local search: it moves one voice
// from the voices left free (or from a part, those that matter least
// first) to a part that still loses held notes (those that matter most
// first) whenever that lowers the cost, until no move does or 160 runs of
// the model are spent. A plan that would cut more held notes than no reserve at all
// gives way to no reserve, and one that costs more than an alternative of
// the settings (zelt2's patterns) gives way to it. The plan is one reserve for the whole song (a
// single section at slot 0); the section list leaves room for plans that
// change the reserve at a measure.

#include <array>
#include <cstdint>
#include <vector>

#include "count/measure_voice_map.h"
#include "count/voice_table.h"
#include "rcp/channels.h"
#include "song/slot_grid.h"
#include "song/timed_song.h"
#include "sound/sounding_count.h"

namespace zelt2 {

// Voices kept per part of port A, channel order (index 0: channel 1).
using PartReserve = std::array<int, PortParts>;

// A GS module keeps at most this many voices for one part.
constexpr int GsPartReserveLimit = 24;

struct PlannerSettings {
  int capacity = 24;
  PriorityOrder priority = defaultPriorityOrder();
  // The song's parts, rhythm channels, mute and unknown voices as the
  // model counts them; its steal policy and priority are set by the
  // planner.
  SoundingSettings sounding;
  // Reserves per slot (zelt2's patterns) that the plan weighs as whole
  // plans: where one of them costs less than the searched reserve, the plan
  // is that one, a section where its shares change.
  std::vector<std::vector<std::array<int, PortParts>>> alternatives;
};

struct PlannedSection {
  int slot = 0;  // the first slot it is in force for
  PartReserve voices{};
};

struct CutCount {
  long weighted = 0;
  int held = 0;
  int tails = 0;
  friend bool operator==(const CutCount&, const CutCount&) = default;
};

// Lower is better, by the order above.
bool fewerCuts(const CutCount& a, const CutCount& b);

CutCount cutsOf(const ModelResult& result, const PriorityOrder& priority);

// The reserve per slot of sections (each in force up to the next).
std::vector<PartReserve> perSlot(const std::vector<PlannedSection>& sections, int slots);

// The model with a reserve per slot under steal policy Reserve; an empty
// reserve: the song's own Voice Reserve messages.
ModelResult runWithReserve(const TimedSong& song, const SlotGrid& grid,
                           const PlannerSettings& settings, const VoiceTable& table,
                           const std::vector<PartReserve>& reserve);

// Each part's peak of sounding voices with no capacity limit.
PartReserve soundingNeeds(const TimedSong& song, const SlotGrid& grid,
                          const PlannerSettings& settings, const VoiceTable& table);

// Needs scaled to a capacity: kept when they fit; else a voice for every
// part that needs one (in priority order, while the capacity lasts), the
// rest shared by the needs left (each times rest / their sum, rounded
// down), and what the rounding leaves one voice at a time in priority
// order to the parts still under their need.
PartReserve scaleToCapacity(const PartReserve& needs, int capacity, const PriorityOrder& priority);

// The plan: sections in slot order, the first at slot 0.
std::vector<PlannedSection> planSoundingReserve(const TimedSong& song, const SlotGrid& grid,
                                                const PlannerSettings& settings,
                                                const VoiceTable& table);

// zelt2's pattern 0 or 1 over the classic map, per slot up to slots.
std::vector<PartReserve> patternPerSlot(const MeasureVoiceMap& map, int pattern, int capacity,
                                        const PriorityOrder& priority, int slots);

// The predicted cuts of each way to reserve, side by side.
struct ReserveComparison {
  CutCount none;
  CutCount own;  // the song's own Voice Reserve messages
  CutCount pattern0;
  CutCount pattern1;
  CutCount plan;
};

ReserveComparison compareReserves(const TimedSong& song, const SlotGrid& grid,
                                  const PlannerSettings& settings, const VoiceTable& table,
                                  const MeasureVoiceMap& map,
                                  const std::vector<PlannedSection>& plan);

}  // namespace zelt2
