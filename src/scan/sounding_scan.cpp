/*
 * Runs a timed song through the sounding model and writes the outcome into the SongResult it is
 * handed. Both the count and the advice take their model settings from soundingSettings, so the
 * planned reserve is judged under the same capacity, steal policy, priority and rhythm parts as
 * the count itself. song.settings, song.parts and song.lastMeasure are read here and must be set
 * before either is called. reservePerSlot turns a classic map into the rows that addSoundingCount
 * hands to the model as the reserve in force.
 */
#include "scan/sounding_scan.h"

#include <algorithm>

#include "advice/reserve_planner.h"
#include "advice/slot_advice.h"
#include "count/measure_voice_map.h"
#include "rcp/channels.h"
#include "rcp/gs_messages.h"
#include "reserve/reserve_allocation.h"
#include "song/gs_sysex.h"
#include "sound/sounding_count.h"
#include "text/text_format.h"

namespace zelt2 {

SlotReserves reservePerSlot(const MeasureVoiceMap& map, const RunSettings& settings, int lastSlot) {
  SlotReserves out;
  // The pattern is a signed number; NoReservePattern when none is in force.
  // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
  const int pattern = settings.reservePattern;
  // Patterns other than 0 and 1, NoReservePattern among them, give the empty result that stands
  // for no reserve pattern.
  if (pattern != 0 && pattern != 1) return out;
  ReserveSettings reserve;
  reserve.pattern = pattern;
  reserve.interval = settings.interval;
  reserve.voiceCapacity = settings.voiceCapacity;
  reserve.priority = settings.priorityOrder;
  // The slot number is dropped, so a row's place in out is simply the order of the calls. The same
  // function serves as both callbacks below, so a row is added whichever of the two is called.
  const auto keep = [&out](int, const ReserveAllocation& given) {
    std::array<int, PortParts> row{};
    std::copy(given.begin(), given.end(), row.begin());
    out.push_back(row);
  };
  forEachReserveMeasure(map, reserve, lastSlot, keep, keep);
  return out;
}

namespace {

// The model's settings for the song as the command line asks for them.
SoundingSettings soundingSettings(const ScanOptions& options, const SongResult& song) {
  SoundingSettings s;
  // The model runs at one capacity, the first of the list: with 24 and 28 asked for, cuts are
  // counted at 24.
  s.model.capacity = options.capacities.empty() ? DefaultVoiceCapacity : options.capacities[0];
  s.model.steal = options.steal;
  for (const std::uint8_t entry : song.settings.priorityOrder) {
    if (entry < ChannelCount) s.model.priority.push_back(entry);
  }
  s.parts = song.parts;
  const RhythmPartFlags& blocks = song.settings.rhythmPartFlags;
  // The settings hold the rhythm flags in GS block order and the model wants them by channel;
  // copying index to index would mark the wrong parts as rhythm.
  for (int c = 0; c < PortParts; ++c) s.rhythm[c] = blocks[blockFromChannel(c)];
  s.unknownProgramVoices = song.settings.unknownProgramVoices;
  s.mute = song.settings.muteSet;
  s.tones = countTones(options);
  s.sc88Exclusives = options.twoPortModule;
  return s;
}

// Whether the song sends a Voice Reserve message of its own.
bool sendsVoiceReserve(const TimedSong& timed) {
  for (const TimedTrack& track : timed.tracks) {
    for (const TimedEvent& e : track.events) {
      if (isExclusive(e) && receivedSystemMessage(timed.exclusiveBytes(e), e.exclusiveLength) ==
                                GsSystemMessage::VoiceReserve) {
        return true;
      }
    }
  }
  return false;
}

// Whether a part of port B plays a note.
bool playsSecondPort(const TimedSong& timed) {
  for (const TimedTrack& track : timed.tracks) {
    for (const TimedEvent& e : track.events) {
      if (isNoteOn(e) && portOf(e.part) > 0) return true;
    }
  }
  return false;
}

}  // namespace

void addSoundingCount(const TimedSong& timed, const SlotGrid& grid, const SlotReserves& reserves,
                      const ScanOptions& options, SongResult& song) {
  // The feed is built on timed itself, so the events and the tempo come from the same song.
  HeldSongFeed feed(timed);
  addSoundingCount(timed, feed, grid, reserves, options, song);
}

void addSoundingCount(const TimedSong& timed, TimedFeed& feed, const SlotGrid& grid,
                      const SlotReserves& reserves, const ScanOptions& options, SongResult& song) {
  SoundingSettings s = soundingSettings(options, song);
  s.reservePerSlot = reserves;
  const ModelResult r = countSounding(timed, feed, grid, s, scanVoiceTable());

  SongResult::Sounding out;
  // The slots of the classic map: slot 0 to lastMeasure.
  const int slots = song.lastMeasure + 1;
  for (int slot = 0; slot < slots && slot < static_cast<int>(r.slots.size()); ++slot) {
    const SlotCount& c = r.slots[static_cast<std::size_t>(slot)];
    // This assignment replaces the whole of out, so cuts, held, tails and slots must be filled
    // after the loop. The strict comparison keeps the first slot of a tie: totals 5, 9, 9 give
    // slot 1.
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
    // Pads with empty counts when the model has fewer slots than the classic map, so both have
    // lastMeasure + 1 rows: with lastMeasure 9 and 8 model slots, 8 are copied and 2 added.
    out.slots.resize(static_cast<std::size_t>(slots));
  }
  for (int part = 0; part < song.parts && part < ModelParts; ++part) {
    const PartCuts& c = out.cuts[static_cast<std::size_t>(part)];
    if (c.held == 0 && c.tails == 0) continue;
    // The channel field wraps to 1-16 while the text names the port: part index 18 gives channel 3
    // and "part 19 (port B channel 3)".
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

void addAdvice(const TimedSong& timed, const SlotGrid& grid, const MeasureVoiceMap* map,
               const ScanOptions& options, SongResult& song) {
  // song.advice stays unset, which tells a reader of the result that nothing was planned.
  if (map == nullptr) return;
  PlannerSettings planner;
  planner.sounding = soundingSettings(options, song);
  planner.capacity = planner.sounding.model.capacity;
  planner.priority = song.settings.priorityOrder;
  const VoiceTable& table = scanVoiceTable();
  SongResult::Advice advice;
  for (int pattern : {0, 1}) {
    planner.alternatives.push_back(
        patternPerSlot(*map, pattern, planner.capacity, planner.priority, grid.slots()));
  }
  advice.plan = planSoundingReserve(timed, grid, planner, table);
  advice.cuts = compareReserves(timed, grid, planner, table, *map, advice.plan);
  advice.sendsOwn = sendsVoiceReserve(timed);
  advice.secondPort = song.parts > PortParts && playsSecondPort(timed);
  // The plan is run through the model once more, its sections spread out to one reserve per slot,
  // because the sentences are about the cuts that remain under it.
  const ModelResult planned =
      runWithReserve(timed, grid, planner, table, perSlot(advice.plan, grid.slots()));
  advice.sentences = adviseSlots(timed, grid, planned, planner.sounding, table);
  // A slot past the classic map's last one is told in the last slot.
  for (SlotAdvice& a : advice.sentences) a.slot = std::min(a.slot, song.lastMeasure);
  song.advice = std::move(advice);
}

}  // namespace zelt2
