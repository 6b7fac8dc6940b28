#include "scan/sounding_scan.h"

#include <algorithm>

#include "count/measure_voice_map.h"
#include "rcp/channels.h"
#include "reserve/reserve_allocation.h"
#include "sound/sounding_count.h"
#include "text/text_format.h"

namespace zelt2 {

SlotReserves reservePerSlot(const MeasureVoiceMap& map, const RunSettings& settings, int lastSlot) {
  SlotReserves out;
  // The pattern is a signed number; NoReservePattern when none is in force.
  // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
  const int pattern = settings.reservePattern;
  if (pattern != 0 && pattern != 1) return out;
  ReserveSettings reserve;
  reserve.pattern = pattern;
  reserve.interval = settings.interval;
  reserve.voiceCapacity = settings.voiceCapacity;
  reserve.priority = settings.priorityOrder;
  const auto keep = [&out](int, const ReserveAllocation& given) {
    std::array<int, PortParts> row{};
    std::copy(given.begin(), given.end(), row.begin());
    out.push_back(row);
  };
  forEachReserveMeasure(map, reserve, lastSlot, keep, keep);
  return out;
}

void addSoundingCount(const TimedSong& timed, const SlotGrid& grid, const SlotReserves& reserves,
                      const ScanOptions& options, SongResult& song) {
  SoundingSettings s;
  s.model.capacity = options.capacities.empty() ? DefaultVoiceCapacity : options.capacities[0];
  s.model.steal = options.steal;
  for (const std::uint8_t entry : song.settings.priorityOrder) {
    if (entry < ChannelCount) s.model.priority.push_back(entry);
  }
  s.parts = song.parts;
  const RhythmPartFlags& blocks = song.settings.rhythmPartFlags;
  for (int c = 0; c < PortParts; ++c) s.rhythm[c] = blocks[blockFromChannel(c)];
  s.unknownProgramVoices = song.settings.unknownProgramVoices;
  s.mute = song.settings.muteSet;
  s.sc88Exclusives = options.twoPortModule;
  s.reservePerSlot = reserves;
  const ModelResult r = countSounding(timed, grid, s, scanVoiceTable());

  SongResult::Sounding out;
  // The slots of the classic map: slot 0 to lastMeasure.
  const int slots = song.lastMeasure + 1;
  for (int slot = 0; slot < slots && slot < static_cast<int>(r.slots.size()); ++slot) {
    const SlotCount& c = r.slots[static_cast<std::size_t>(slot)];
    if (c.total > out.peakVoices) out = {slot, c.total, 0, 0, {}, {}};
  }
  out.cuts = r.cuts;
  // A cut past the classic map's last slot (the song's last tick opening
  // one more slot of the timed grid) is told in the last slot.
  for (PartCuts& c : out.cuts) c.firstSlot = std::min(c.firstSlot, song.lastMeasure);
  for (const PartCuts& c : r.cuts) {
    out.held += c.held;
    out.tails += c.tails;
  }
  if (keepsMap(options)) {
    out.slots.assign(r.slots.begin(),
                     r.slots.begin() + std::min<std::ptrdiff_t>(
                                           slots, static_cast<std::ptrdiff_t>(r.slots.size())));
    out.slots.resize(static_cast<std::size_t>(slots));
  }
  for (int part = 0; part < song.parts && part < ModelParts; ++part) {
    const PartCuts& c = out.cuts[static_cast<std::size_t>(part)];
    if (c.held == 0 && c.tails == 0) continue;
    song.findings.push_back(
        {"notes-cut", -1, c.firstSlot, part % PortParts + 1,
         formatText("%s loses %d held note%s and %d release tail%s to a %d-voice module (steal "
                    "policy %s), first in slot %s",
                    partName(part).c_str(), c.held, c.held == 1 ? "" : "s", c.tails,
                    c.tails == 1 ? "" : "s", s.model.capacity, stealPolicyName(options.steal),
                    slotLabel(song, c.firstSlot).c_str())});
  }
  song.sounding = std::move(out);
}

}  // namespace zelt2
