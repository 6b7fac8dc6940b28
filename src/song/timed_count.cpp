#include "song/timed_count.h"

#include <algorithm>

#include "count/note_voices.h"
#include "song/gs_sysex.h"

namespace zelt2 {

namespace {

// One sounding stretch of one track on one part: voices from on to off.
struct Sounding {
  std::uint32_t group = 0;  // track * TwoPortParts + map column
  std::uint32_t on = 0;
  std::uint32_t off = 0;
  int voices = 0;
};

struct Sounds {
  int track = 0;
  std::uint32_t on = 0;
  int voices = 0;
};

// An event of the song in time order: ties keep the tracks' order and
// each track's own order.
struct Ref {
  std::uint32_t tick;
  std::uint32_t track;
  std::uint32_t index;
};

std::vector<Ref> inTimeOrder(const TimedSong& song) {
  std::vector<Ref> refs;
  std::size_t n = 0;
  for (const TimedTrack& t : song.tracks) n += t.events.size();
  refs.reserve(n);
  for (std::uint32_t t = 0; t < song.tracks.size(); ++t) {
    const auto& events = song.tracks[t].events;
    for (std::uint32_t i = 0; i < events.size(); ++i) refs.push_back({events[i].tick, t, i});
  }
  std::stable_sort(refs.begin(), refs.end(),
                   [](const Ref& a, const Ref& b) { return a.tick < b.tick; });
  return refs;
}

// Adds the busiest tick of each slot of one group's stretches into the
// map's column.
void closeGroup(std::vector<Sounding>::iterator from, std::vector<Sounding>::iterator to,
                const SlotGrid& grid, std::uint32_t clip, int column, PartVoiceMap& map,
                std::vector<std::pair<std::uint32_t, int>>& steps, std::vector<int>& peak) {
  steps.clear();
  for (auto it = from; it != to; ++it) {
    const std::uint32_t off = std::min(it->off, clip);
    if (it->on >= off) continue;
    steps.emplace_back(it->on, it->voices);
    steps.emplace_back(off, -it->voices);
  }
  // At one tick, what ends goes before what starts.
  std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  std::fill(peak.begin(), peak.end(), 0);
  int sum = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    sum += steps[i].second;
    const std::uint32_t at = steps[i].first;
    if (i + 1 < steps.size() && steps[i + 1].first == at) continue;
    if (sum <= 0 || i + 1 == steps.size()) continue;
    const std::uint32_t until = steps[i + 1].first;  // the sum holds over [at, until)
    const int first = grid.slotOf(at);
    if (first < 0) continue;
    const int last = until - 1 < grid.end ? grid.slotOf(until - 1) : grid.slots() - 1;
    for (int s = first; s <= last; ++s) peak[s] = std::max(peak[s], sum);
  }
  for (int s = 0; s < map.slots; ++s) {
    int& cell = map.counts[static_cast<std::size_t>(column) * map.slots + s];
    cell = std::min(cell + peak[s], 127);
  }
}

}  // namespace

PartRhythmFlags songRhythmParts(const TimedSong& song, const RhythmPartFlags& portA) {
  PartRhythmFlags flags{};
  std::copy(portA.begin(), portA.end(), flags.begin());
  flags[PortParts + 9] = 1;
  for (const TimedTrack& track : song.tracks) {
    for (const TimedEvent& e : track.events) {
      if (!isExclusive(e)) continue;
      int block = 0;
      std::uint8_t value = 0;
      if (rhythmPartAssignment(song.exclusiveBytes(e), e.exclusiveLength, block, value)) {
        flags[portOf(e.part) * PortParts + channelFromBlock(block)] = value;
      }
    }
  }
  return flags;
}

PartVoiceMap countTimedSong(const TimedSong& song, const SlotGrid& grid,
                            const TimedCountSettings& settings, const VoiceTable& table,
                            TimedCountNotes& notes) {
  notes = TimedCountNotes{};
  notes.rhythm = songRhythmParts(song, settings.rhythm);
  const int columns = settings.parts == TwoPortParts ? TwoPortParts : PortParts;
  PartVoiceMap map;
  map.parts = columns;
  map.slots = grid.slots();
  map.counts.assign(static_cast<std::size_t>(columns) * map.slots, 0);

  std::array<std::uint8_t, TwoPortParts> bank{};
  std::array<std::uint8_t, TwoPortParts> program{};
  // Sounding notes per part and key, oldest first.
  std::vector<std::vector<Sounds>> sounding(std::size_t{TwoPortParts} * 128);
  std::vector<Sounding> stretches;
  auto column = [columns](int part) { return part % columns; };
  auto group = [&](int track, int part) {
    return static_cast<std::uint32_t>(track * TwoPortParts + column(part));
  };

  for (const Ref& r : inTimeOrder(song)) {
    const TimedEvent& e = song.tracks[r.track].events[r.index];
    if (isExclusive(e) || e.status == midi::EndOfExclusive) continue;
    const int part = e.part;
    if (settings.mute[part % PortParts]) continue;
    if (isController(e, midi::BankSelect)) {
      bank[part] = e.data2;
    } else if (isProgramChange(e)) {
      program[part] = e.data1;
    } else if (isNoteOn(e)) {
      if (notes.rhythm[part] != 0) {
        stretches.push_back({group(static_cast<int>(r.track), part), e.tick, e.tick + 1,
                             rhythmKitVoices(program[part], key(e))});
        continue;
      }
      const int voices =
          lookupVoices(table, bank[part], program[part], settings.unknownProgramVoices);
      if (voiceEntry(table, bank[part], program[part]) == VoiceUnknown) {
        const auto known =
            std::find_if(notes.unknowns.begin(), notes.unknowns.end(), [&](const auto& u) {
              return u.track == static_cast<int>(r.track) && u.bank == bank[part] &&
                     u.program == program[part];
            });
        if (known == notes.unknowns.end()) {
          notes.unknowns.push_back({static_cast<int>(r.track), part,
                                    std::max(grid.slotOf(e.tick), 0), bank[part], program[part]});
        }
      }
      sounding[static_cast<std::size_t>(part) * 128 + key(e)].push_back(
          {static_cast<int>(r.track), e.tick, voices});
    } else if (isNoteOff(e)) {
      auto& queue = sounding[static_cast<std::size_t>(part) * 128 + key(e)];
      if (queue.empty()) continue;
      const Sounds s = queue.front();
      queue.erase(queue.begin());
      stretches.push_back({group(s.track, part), s.on, e.tick, s.voices});
    }
  }
  // Notes still sounding end with their tracks.
  for (std::size_t i = 0; i < sounding.size(); ++i) {
    for (const Sounds& s : sounding[i]) {
      const int part = static_cast<int>(i / 128);
      stretches.push_back(
          {group(s.track, part), s.on, std::max(s.on, song.tracks[s.track].endTick), s.voices});
    }
  }

  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const Sounding& a, const Sounding& b) { return a.group < b.group; });
  std::vector<std::pair<std::uint32_t, int>> steps;
  std::vector<int> peak(static_cast<std::size_t>(map.slots), 0);
  for (auto it = stretches.begin(); it != stretches.end();) {
    auto to = it;
    while (to != stretches.end() && to->group == it->group) ++to;
    const int track = static_cast<int>(it->group / TwoPortParts);
    const int endSlot = grid.slotOf(song.tracks[track].endTick);
    const std::uint32_t clip = endSlot < 0 ? grid.end : grid.slotEnd(endSlot);
    closeGroup(it, to, grid, clip, static_cast<int>(it->group % TwoPortParts), map, steps, peak);
    it = to;
  }
  return map;
}

}  // namespace zelt2
