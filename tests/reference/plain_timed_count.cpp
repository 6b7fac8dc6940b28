// The timed count as first written: the voice changes of each track and
// part kept in lists, then swept slot by slot (see plain_twins.h).
#include <algorithm>

#include "count/note_voices.h"
#include "plain_twins.h"
#include "song/gs_sysex.h"
#include "song/timed_count.h"

namespace zelt2::reference {

namespace {

// One step of a group's sum of voices: at tick, voices more (or fewer).
struct Change {
  std::uint32_t tick;
  int voices;
};

// The changes of one track on one map column, each list in time order:
// the starts of notes, and their ends.
struct Group {
  std::vector<Change> starts;
  std::vector<Change> ends;
};

struct Sounds {
  int track = 0;
  int voices = 0;
};

// The sounding notes of one part and key, oldest first: most keys hold
// one note at a time, kept in place; more wait in a list of their own.
class Sounding {
 public:
  bool empty() const { return count_ == 0; }
  void push(Sounds s) {
    if (count_++ == 0) {
      first_ = s;
    } else {
      more_.push_back(s);
    }
  }
  // The list of more notes is read from its head on and emptied when all
  // of it is read, so that a key struck many times over stays cheap.
  Sounds pop() {
    const Sounds s = first_;
    --count_;
    if (count_ > 0) {
      first_ = more_[head_++];
      if (head_ == more_.size()) {
        more_.clear();
        head_ = 0;
      }
    }
    return s;
  }
  template <typename F>
  void forEach(F f) const {
    if (count_ == 0) return;
    f(first_);
    for (std::size_t i = head_; i < more_.size(); ++i) f(more_[i]);
  }

 private:
  int count_ = 0;
  Sounds first_;
  std::vector<Sounds> more_;
  std::size_t head_ = 0;
};

// An event of a part played by several tracks, for their merge in time
// order: ties keep the tracks' order and each track's own order.
struct Ref {
  std::uint32_t tick;
  std::uint32_t track;
  std::uint32_t index;
};

// Adds the busiest tick of each slot of one group into the map's column.
// Both lists are in time order; changes past clip count at clip (where
// they sum to nothing).
void closeGroup(const Group& g, const SlotGrid& grid, std::uint32_t clip, int column,
                PartVoiceMap& map, std::vector<int>& peak) {
  std::fill(peak.begin(), peak.end(), 0);
  std::size_t a = 0;
  std::size_t b = 0;
  int sum = 0;
  int slot = 0;
  const int slots = grid.slots();
  auto next = [&]() {
    const std::uint32_t ta = a < g.starts.size() ? std::min(g.starts[a].tick, clip) : ~0u;
    const std::uint32_t tb = b < g.ends.size() ? std::min(g.ends[b].tick, clip) : ~0u;
    return std::min(ta, tb);
  };
  std::uint32_t at = next();
  while (at != ~0u) {
    while (a < g.starts.size() && std::min(g.starts[a].tick, clip) == at)
      sum += g.starts[a++].voices;
    while (b < g.ends.size() && std::min(g.ends[b].tick, clip) == at) sum += g.ends[b++].voices;
    const std::uint32_t until = next();
    if (sum > 0 && until != ~0u && at < grid.end) {
      // The sum holds over [at, until).
      while (slot + 1 < slots && grid.start[slot + 1] <= at) ++slot;
      int s = slot;
      while (s < slots && grid.start[s] < until) {
        peak[s] = std::max(peak[s], sum);
        ++s;
      }
    }
    at = until;
  }
  for (int s = 0; s < map.slots; ++s) {
    if (peak[s] == 0) continue;
    int& cell = map.counts[static_cast<std::size_t>(column) * map.slots + s];
    cell = std::min(cell + peak[s], 127);
  }
}

// The walk over the events of the parts in time order: bank, program and
// the sounding notes per part, the changes per group.
class TimedCounter {
 public:
  TimedCounter(const TimedSong& song, const SlotGrid& grid, const TimedCountSettings& settings,
               const VoiceTable& table, TimedCountNotes& notes, int columns)
      : song_(song),
        grid_(grid),
        settings_(settings),
        table_(table),
        notes_(notes),
        columns_(columns),
        groupOf_(song.tracks.size() * static_cast<std::size_t>(columns), -1),
        sounding_(std::size_t{TwoPortParts} * 128) {
    if (settings.tones) map_.fill(static_cast<std::uint8_t>(settings.tones->defaultMap));
  }

  void event(const TimedEvent& e, int track) {
    const int part = e.part;
    if (isNoteOn(e)) {
      noteOn(e, track);
    } else if (isNoteOff(e)) {
      Sounding& queue = sounding_[static_cast<std::size_t>(part) * 128 + noteKey(e)];
      if (queue.empty()) return;
      const Sounds s = queue.pop();
      group(s.track, part).ends.push_back({e.tick, -s.voices});
    } else if (isController(e, midi::BankSelect)) {
      bank_[part] = e.data2;
      known_[part] = false;
    } else if (isProgramChange(e)) {
      program_[part] = e.data1;
      known_[part] = false;
    } else if (isController(e, midi::BankSelectLsb) && settings_.tones &&
               settings_.tones->mapsSwitch()) {
      map_[part] = static_cast<std::uint8_t>(settings_.tones->mapAfterBankLsb(map_[part], e.data2));
      known_[part] = false;
    }
  }

  // Notes still sounding end with their tracks; then each group's slots.
  void finish(PartVoiceMap& map) {
    for (std::size_t i = 0; i < sounding_.size(); ++i) {
      const int part = static_cast<int>(i / 128);
      sounding_[i].forEach([&](const Sounds& s) {
        group(s.track, part).ends.push_back({song_.tracks[s.track].endTick, -s.voices});
      });
    }
    std::vector<int> peak(static_cast<std::size_t>(map.slots), 0);
    for (std::size_t k = 0; k < groupOf_.size(); ++k) {
      if (groupOf_[k] < 0) continue;
      Group& g = groups_[static_cast<std::size_t>(groupOf_[k])];
      auto byTick = [](const Change& x, const Change& y) { return x.tick < y.tick; };
      // A note ended by another track, or at the end of its own: its end
      // may come out of order.
      if (!std::is_sorted(g.ends.begin(), g.ends.end(), byTick)) {
        std::stable_sort(g.ends.begin(), g.ends.end(), byTick);
      }
      const int track = static_cast<int>(k) / columns_;
      const int endSlot = grid_.slotOf(song_.tracks[track].endTick);
      const std::uint32_t clip = endSlot < 0 ? grid_.end : grid_.slotEnd(endSlot);
      closeGroup(g, grid_, clip, static_cast<int>(k) % columns_, map, peak);
    }
  }

 private:
  Group& group(int track, int part) {
    int& index = groupOf_[static_cast<std::size_t>(track) * columns_ + part % columns_];
    if (index < 0) {
      index = static_cast<int>(groups_.size());
      groups_.emplace_back();
    }
    return groups_[static_cast<std::size_t>(index)];
  }

  void noteOn(const TimedEvent& e, int track) {
    const int part = e.part;
    if (notes_.rhythm[part] != 0) {
      const int voices = drumVoices(e, track);
      Group& g = group(track, part);
      g.starts.push_back({e.tick, voices});
      g.ends.push_back({e.tick + 1, -voices});
      return;
    }
    // The voices of a part follow its bank and program; they are looked up
    // again only when one of them changes.
    if (!known_[part]) {
      if (const ModuleTones* tones = settings_.tones) {
        voices_[part] = tones->voices(map_[part], bank_[part], program_[part]);
        unknown_[part] = voices_[part] == 0;
      } else {
        voices_[part] =
            lookupVoices(table_, bank_[part], program_[part], settings_.unknownProgramVoices);
        unknown_[part] = voiceEntry(table_, bank_[part], program_[part]) == VoiceUnknown;
      }
      known_[part] = true;
    }
    if (unknown_[part]) unknown(e, track, false);
    const int voices = voices_[part];
    group(track, part).starts.push_back({e.tick, voices});
    sounding_[static_cast<std::size_t>(part) * 128 + noteKey(e)].push({track, voices});
  }

  // The voices of a rhythm note: the kit rules, or the module's drum set
  // in force (none: nothing sounds, and the set is noted).
  int drumVoices(const TimedEvent& e, int track) {
    const int part = e.part;
    const ModuleTones* tones = settings_.tones;
    if (!tones) return rhythmKitVoices(program_[part], noteKey(e));
    if (tones->drumSet(map_[part], program_[part]) < 0) unknown(e, track, true);
    const std::uint8_t key = noteKey(e);
    return key < 128 ? tones->drumKeys(map_[part], program_[part])[key] : 0;
  }

  void unknown(const TimedEvent& e, int track, bool drum) {
    const int part = e.part;
    const std::uint8_t bank = bank_[part];
    const std::uint8_t program = program_[part];
    for (const auto& u : notes_.unknowns) {
      if (u.track == track && u.bank == bank && u.program == program && u.drum == drum &&
          u.toneMap == map_[part])
        return;
    }
    notes_.unknowns.push_back(
        {track, part, std::max(grid_.slotOf(e.tick), 0), bank, program, drum, map_[part]});
  }

  const TimedSong& song_;
  const SlotGrid& grid_;
  const TimedCountSettings& settings_;
  const VoiceTable& table_;
  TimedCountNotes& notes_;
  const int columns_;
  std::array<std::uint8_t, TwoPortParts> bank_{};
  std::array<std::uint8_t, TwoPortParts> program_{};
  std::array<std::uint8_t, TwoPortParts> map_{};  // with a module's tones: its map in force
  std::array<bool, TwoPortParts> known_{};        // voices_ and unknown_ hold for bank and program
  std::array<int, TwoPortParts> voices_{};
  std::array<bool, TwoPortParts> unknown_{};
  std::vector<int> groupOf_;  // track * columns + column: index into groups_, -1: none
  std::vector<Group> groups_;
  // Sounding notes per part and key.
  std::vector<Sounding> sounding_;
};

// Merges the runs of refs (each in time order, runs in track order) into
// one list in time order; ties keep the earlier run first.
void mergeRuns(std::vector<Ref>& refs, std::vector<std::size_t> runs) {
  std::vector<Ref> buffer(refs.size());
  auto byTick = [](const Ref& a, const Ref& b) { return a.tick < b.tick; };
  while (runs.size() > 1) {
    std::vector<std::size_t> next;
    for (std::size_t k = 0; k < runs.size(); k += 2) {
      const std::size_t from = runs[k];
      const std::size_t mid = k + 1 < runs.size() ? runs[k + 1] : refs.size();
      const std::size_t to = k + 2 < runs.size() ? runs[k + 2] : refs.size();
      std::merge(refs.begin() + static_cast<std::ptrdiff_t>(from),
                 refs.begin() + static_cast<std::ptrdiff_t>(mid),
                 refs.begin() + static_cast<std::ptrdiff_t>(mid),
                 refs.begin() + static_cast<std::ptrdiff_t>(to),
                 buffer.begin() + static_cast<std::ptrdiff_t>(from), byTick);
      next.push_back(from);
    }
    refs.swap(buffer);
    runs.swap(next);
  }
}

bool counted(const TimedEvent& e, const TimedCountSettings& settings) {
  return !isExclusive(e) && e.status < midi::SystemExclusive && !settings.mute[e.part % PortParts];
}

// The events of part p from a few tracks in time order, one cursor per
// track; at one tick the earlier track first.
constexpr std::size_t MaxCursors = 8;

void mergeByCursors(const TimedSong& song, const TimedCountSettings& settings, int p,
                    const std::vector<std::uint32_t>& tracks, TimedCounter& counter) {
  std::array<std::size_t, MaxCursors> at{};
  const std::size_t m = tracks.size();
  auto advance = [&](std::size_t k) {
    const auto& events = song.tracks[tracks[k]].events;
    while (at[k] < events.size() &&
           (events[at[k]].part != p || !counted(events[at[k]], settings))) {
      ++at[k];
    }
  };
  for (std::size_t k = 0; k < m; ++k) advance(k);
  for (;;) {
    std::size_t best = m;
    std::uint32_t tick = 0;
    for (std::size_t k = 0; k < m; ++k) {
      const auto& events = song.tracks[tracks[k]].events;
      if (at[k] >= events.size()) continue;
      if (best == m || events[at[k]].tick < tick) {
        best = k;
        tick = events[at[k]].tick;
      }
    }
    if (best == m) return;
    counter.event(song.tracks[tracks[best]].events[at[best]], static_cast<int>(tracks[best]));
    ++at[best];
    advance(best);
  }
}

}  // namespace

PartVoiceMap countTimedSongPlain(const TimedSong& song, const SlotGrid& grid,
                                 const TimedCountSettings& settings, const VoiceTable& table,
                                 TimedCountNotes& notes) {
  notes = TimedCountNotes{};
  notes.rhythm = songRhythmParts(song, settings.rhythm);
  const int columns = settings.parts == TwoPortParts ? TwoPortParts : PortParts;
  PartVoiceMap map;
  map.parts = columns;
  map.slots = grid.slots();
  map.counts.assign(static_cast<std::size_t>(columns) * map.slots, 0);

  // The state of a part (bank, program, sounding notes) follows its own
  // events only: a part that one track plays is walked in that track's
  // order; the events of a part that several tracks play are merged in time
  // order.
  std::array<std::vector<std::uint32_t>, TwoPortParts> players;
  for (std::uint32_t t = 0; t < song.tracks.size(); ++t) {
    for (const TimedEvent& e : song.tracks[t].events) {
      if (!counted(e, settings)) continue;
      std::vector<std::uint32_t>& p = players[e.part];
      if (p.empty() || p.back() != t) p.push_back(t);
    }
  }
  TimedCounter counter(song, grid, settings, table, notes, columns);
  for (std::uint32_t t = 0; t < song.tracks.size(); ++t) {
    for (const TimedEvent& e : song.tracks[t].events) {
      if (counted(e, settings) && players[e.part].size() == 1)
        counter.event(e, static_cast<int>(t));
    }
  }
  std::vector<Ref> merged;
  std::vector<std::size_t> runs;
  for (int p = 0; p < TwoPortParts; ++p) {
    const std::vector<std::uint32_t>& tracks = players[p];
    if (tracks.size() < 2) continue;
    if (tracks.size() <= MaxCursors) {
      mergeByCursors(song, settings, p, tracks, counter);
      continue;
    }
    merged.clear();
    runs.clear();
    for (std::uint32_t t : tracks) {
      runs.push_back(merged.size());
      const auto& events = song.tracks[t].events;
      for (std::uint32_t i = 0; i < events.size(); ++i) {
        if (events[i].part == p && counted(events[i], settings))
          merged.push_back({events[i].tick, t, i});
      }
    }
    mergeRuns(merged, runs);
    for (const Ref& r : merged) {
      counter.event(song.tracks[r.track].events[r.index], static_cast<int>(r.track));
    }
  }
  counter.finish(map);
  std::stable_sort(notes.unknowns.begin(), notes.unknowns.end(),
                   [](const auto& a, const auto& b) { return a.track < b.track; });
  return map;
}

}  // namespace zelt2::reference
