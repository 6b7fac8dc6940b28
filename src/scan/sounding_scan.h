#pragma once
// The sounding count of a song for zelt2-scan (--model sounding): the song's
// timed events through the sounding model (sound/sounding_count.h) on the
// slots of its classic map, with the capacity, steal policy and priority of
// the command line, and the reserve in force: the song's own Voice Reserve,
// or with --reserve-pattern the reserve zelt2 would install, slot by slot.

#include <array>
#include <vector>

#include "scan/scan_settings.h"
#include "scan/song_scan.h"
#include "song/slot_grid.h"
#include "song/timed_feed.h"
#include "song/timed_song.h"

namespace zelt2 {

// The reserve of a reserve track per slot (channel order), as the classic
// map asks for it; empty when no reserve pattern is in force.
using SlotReserves = std::vector<std::array<int, PortParts>>;
SlotReserves reservePerSlot(const MeasureVoiceMap& map, const RunSettings& settings, int lastSlot);

// Counts song on grid and sets song.sounding (the map with --map or
// --html) and the notes-cut findings. song.settings must be those in force.
void addSoundingCount(const TimedSong& timed, const SlotGrid& grid, const SlotReserves& reserves,
                      const ScanOptions& options, SongResult& song);
// The same, the events fed by feed (song/timed_feed.h); timed gives the
// tempo and the song's messages (its outline may do).
void addSoundingCount(const TimedSong& timed, TimedFeed& feed, const SlotGrid& grid,
                      const SlotReserves& reserves, const ScanOptions& options, SongResult& song);

// With --advise: sets song.advice from the reserve planned on the sounding
// model (advice/reserve_planner.h), the cuts of each way to reserve, and
// the sentences of the slots that still cut under the plan
// (advice/slot_advice.h). map is the classic map zelt2's patterns are
// taken from; none (a song longer than it holds): no advice.
void addAdvice(const TimedSong& timed, const SlotGrid& grid, const MeasureVoiceMap* map,
               const ScanOptions& options, SongResult& song);

}  // namespace zelt2
