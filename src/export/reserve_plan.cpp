/*
 * Fills the planner's settings from the export's, runs it on the song and grid, and gives each
 * planned section a tick.
 */
#include "export/reserve_plan.h"

namespace zelt2 {

ReservePlan planReserve(const TimedSong& song, const SlotGrid& grid, const PlanSettings& settings,
                        const VoiceTable& table) {
  PlannerSettings planner;
  planner.capacity = settings.capacity;
  planner.priority = settings.priority;
  planner.sounding = settings.sounding;
  planner.alternatives = settings.alternatives;
  ReservePlan plan;
  for (const PlannedSection& s : planSoundingReserve(song, grid, planner, table)) {
    ReserveSection section;
    section.slot = s.slot;
    // A section starting at or past the last slot has no start in the grid, so it takes the grid's
    // end.
    section.tick = s.slot < grid.slots() ? grid.start[static_cast<std::size_t>(s.slot)] : grid.end;
    section.voices = s.voices;
    plan.sections.push_back(section);
  }
  return plan;
}

}  // namespace zelt2
