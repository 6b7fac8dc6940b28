#pragma once
// The walk of the timed count (song/timed_count.h) over a source of timed
// events.
//
// A source gives, for each track, its channel messages (status 80-EF) in
// time order, twice over if asked: forEach(track, f) calls f(event) for
// each; cursor(track) gives a Cursor with done(), event() and advance().
// The walk is the count's own order: the parts played by one track first,
// track by track, each in its track's order; then each part played by
// several tracks, its events merged in time order (at one tick the earlier
// track first).

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "count/note_voices.h"
#include "song/timed_count.h"

namespace zelt2::timedcount {

// One step of a group's sum of voices: at tick, voices more (or fewer).
struct Change {
  std::uint32_t tick;
  int voices;
};

struct Sounds {
  int group = 0;  // the group of the track that struck it
  int voices = 0;
};

// The sounding notes of one part and key, oldest first. The oldest Ring
// notes of a key stand in a ring kept in place, so that a key that holds
// one note or a few is pushed and popped with no test on which: the only
// test is whether it holds more than the ring, which few keys ever do. The
// notes past the ring wait in a queue of the count's pool, taken when a
// key first holds more, and move into the ring as its oldest end.
//
// Keys are numbered part * 128 + key.
struct SoundingQueue {
  std::vector<Sounds> items;
  std::size_t head = 0;
};

class SoundingKeys {
 public:
  SoundingKeys() : keys_(std::size_t{TwoPortParts} * Keys) {}

  bool empty(std::size_t k) const { return keys_[k].count == 0; }
  void push(std::size_t k, Sounds s) {
    Key& key = keys_[k];
    if (key.count++ < Ring) {
      key.ring[(key.head + key.count - 1) & (Ring - 1)] = s;
      return;
    }
    if (key.more == 0) {
      pool_.emplace_back();
      key.more = static_cast<std::uint32_t>(pool_.size());
    }
    pool_[key.more - 1].items.push_back(s);
  }
  // The queue of more notes is read from its head on and emptied when all
  // of it is read, so that a key struck many times over stays cheap.
  Sounds pop(std::size_t k) {
    Key& key = keys_[k];
    const Sounds s = key.ring[key.head];
    if (key.count-- > Ring) {
      // The oldest of the queue takes the place the ring's oldest leaves.
      SoundingQueue& q = pool_[key.more - 1];
      key.ring[key.head] = q.items[q.head++];
      if (q.head == q.items.size()) {
        q.items.clear();
        q.head = 0;
      }
    }
    key.head = static_cast<std::uint8_t>((key.head + 1) & (Ring - 1));
    return s;
  }
  template <typename F>
  void forEach(std::size_t k, F f) const {
    const Key& key = keys_[k];
    for (unsigned i = 0; i < std::min(key.count, Ring); ++i)
      f(key.ring[(key.head + i) & (Ring - 1)]);
    if (key.count <= Ring) return;
    const SoundingQueue& q = pool_[key.more - 1];
    for (std::size_t i = q.head; i < q.items.size(); ++i) f(q.items[i]);
  }

 private:
  static constexpr unsigned Ring = 4;  // a power of two
  struct Key {
    // All zero when empty, so that the keys are made by clearing memory.
    std::array<Sounds, Ring> ring{};
    unsigned count = 0;      // notes sounding: the first Ring in the ring, the rest queued
    std::uint32_t more = 0;  // 1 + the index of its queue in pool_, 0: none yet
    std::uint8_t head = 0;   // the oldest note in the ring
  };
  static constexpr std::size_t Keys = 128;  // keys of a part
  std::vector<Key> keys_;
  std::vector<SoundingQueue> pool_;
};

// The voices of one track on one map column (a group): each track adds its
// own busiest tick per slot into the column's cells.
//
// A group fed by one part gets its changes in time order: the part's
// events come in time order (one track's, or the merge of its tracks),
// and the one change that lies ahead, the end of a drum note on the next
// tick, waits in the group. So the group keeps only its running sum and
// the busiest sum of the slot it stands in, and adds that into the map as
// it passes each slot. Changes at or past the group's clip (the end of the
// slot in which its track ends) count at the clip.
//
// Two things break that order, and the group takes them as the sweep of
// its sorted changes would:
// - a note still sounding at its track's end E ends there, unless a later
//   note-off ends it, and those later ends come before the count knows
//   which notes end at E: the changes past E (all inside the slot of E)
//   wait in a list, which the group sorts and sweeps at its finish;
// - with 16 columns, a track that plays both parts of a column (port A
//   and port B) feeds the group from two walks; such a group keeps all its
//   changes in lists and sweeps them at the end (ListGroup).
class StreamGroup {
 public:
  StreamGroup(const SlotGrid& grid, std::uint32_t trackEnd, std::uint32_t clip, int* cells)
      : grid_(&grid),
        gridEnd_(grid.end),
        end_(trackEnd),
        clip_(clip),
        cells_(cells),
        slotStart_(grid.slots() > 0 ? grid.start[0] : 0),
        nextStart_(grid.slots() > 1 ? grid.start[1] : ~0u) {}

  void start(std::uint32_t tick, int voices) { change(tick, voices); }
  void end(std::uint32_t tick, int voices) { change(tick, -voices); }
  // A drum note's end, on the tick after its start.
  void drumEnd(std::uint32_t tick, int voices) {
    tick = std::min(tick, clip_);
    if (pendingVoices_ != 0 && pendingTick_ != tick) flushPending();
    pendingTick_ = tick;
    pendingVoices_ += voices;
  }
  // The end of a note that no note-off ended: at the track's end.
  void unended(int voices) {
    if (pendingVoices_ != 0) flushPending();
    const std::uint32_t tick = std::min(end_, clip_);
    if (!past_.empty()) {
      past_.push_back({tick, -voices});
    } else {
      apply(tick, -voices);
    }
  }
  void finish() {
    if (pendingVoices_ != 0) flushPending();
    if (!past_.empty()) {
      std::stable_sort(past_.begin(), past_.end(),
                       [](const Change& x, const Change& y) { return x.tick < y.tick; });
      for (const Change& c : past_) {
        advance(c.tick);
        sum_ += c.voices;
      }
    }
    flushSlot();
  }

 private:
  void flushPending() {
    const int v = pendingVoices_;
    pendingVoices_ = 0;
    apply(pendingTick_, -v);
  }
  void change(std::uint32_t tick, int voices) {
    tick = std::min(tick, clip_);
    if (pendingVoices_ != 0 && pendingTick_ <= tick) flushPending();
    apply(tick, voices);
  }
  // Changes come in time order, so once one lies past the track's end all
  // later ones do.
  void apply(std::uint32_t tick, int voices) {
    if (tick > end_) {
      past_.push_back({tick, voices});
      return;
    }
    advance(tick);
    sum_ += voices;
  }
  // The sum holds from at_ up to tick (before the first change it is 0).
  // Whether a change starts a new tick, and whether the sum is 0, are not
  // foreseeable: span takes every change and weighs an empty span or a sum
  // of 0 as nothing, without a branch.
  void advance(std::uint32_t tick) {
    if (tick != at_ && sum_ > 0 && at_ < gridEnd_) span(at_, tick, sum_);
    at_ = tick;
  }
  void span(std::uint32_t from, std::uint32_t to, int sum) {
    if (grid_->start.empty()) return;
    while (nextStart_ <= from) nextSlot();
    if (slotStart_ >= to) return;
    const int held = sum & -static_cast<int>((from < to) & (sum > 0));
    peak_ = std::max(peak_, held);
    while (nextStart_ < to) {
      nextSlot();
      peak_ = held;
    }
  }
  void nextSlot() {
    flushSlot();
    ++slot_;
    slotStart_ = nextStart_;
    const std::size_t next = static_cast<std::size_t>(slot_) + 1;
    nextStart_ = next < grid_->start.size() ? grid_->start[next] : ~0u;
  }
  void flushSlot() {
    if (peak_ == 0) return;
    int& cell = cells_[slot_];
    cell = std::min(cell + peak_, 127);
    peak_ = 0;
  }

  const SlotGrid* grid_;
  std::uint32_t gridEnd_;
  std::uint32_t end_;     // the track's end
  std::uint32_t clip_;    // the end of the slot of the track's end
  int* cells_;            // the column's cells
  std::uint32_t at_ = 0;  // the tick of the latest change
  int sum_ = 0;           // the sum from at_ on
  std::uint32_t pendingTick_ = 0;
  int pendingVoices_ = 0;
  std::vector<Change> past_;  // the changes past the track's end, as they came
  int slot_ = 0;
  std::uint32_t slotStart_;
  std::uint32_t nextStart_;  // the start of the slot after slot_, ~0: none
  int peak_ = 0;             // the busiest sum of slot_ so far
};

// The changes of one track on one map column, each list in time order:
// the starts of notes, and their ends; swept when the walk is done.
struct ListGroup {
  std::vector<Change> starts;
  std::vector<Change> ends;
};

// Adds the busiest tick of each slot of one group into the map's column.
// Both lists are in time order; changes past clip count at clip (where
// they sum to nothing).
inline void closeGroup(const ListGroup& g, const SlotGrid& grid, std::uint32_t clip, int column,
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
               const VoiceTable& table, TimedCountNotes& notes, int columns,
               const std::vector<std::uint32_t>& trackParts, PartVoiceMap& map)
      : song_(song),
        grid_(grid),
        settings_(settings),
        table_(table),
        notes_(notes),
        columns_(columns),
        map_(map),
        groupOf_(song.tracks.size() * static_cast<std::size_t>(columns), -1) {
    if (settings.tones) toneMap_.fill(static_cast<std::uint8_t>(settings.tones->defaultMap));
    // A group for each track and column it plays, made before the walk.
    for (std::size_t t = 0; t < song.tracks.size(); ++t) {
      const std::uint32_t parts = trackParts[t];
      for (int p = 0; p < TwoPortParts; ++p) {
        if (((parts >> p) & 1) == 0) continue;
        const int column = p & (columns - 1);
        int& index = groupOf_[t * static_cast<std::size_t>(columns) + column];
        if (index >= 0) continue;
        index = static_cast<int>(groups_.size());
        const bool twoParts = columns == PortParts && ((parts >> column) & 1) != 0 &&
                              ((parts >> (column + PortParts)) & 1) != 0;
        const std::uint32_t trackEnd = song.tracks[t].endTick;
        groups_.push_back(
            Group{twoParts,
                  trackEnd,
                  StreamGroup(grid, trackEnd, clipOf(static_cast<int>(t)),
                              map.counts.data() + static_cast<std::size_t>(column) * map.slots),
                  {}});
      }
    }
  }

  // On the path of every event of every walk: inlined into each loop, where
  // the compiler would otherwise keep it a call once the walk holds several.
  [[gnu::always_inline]] void event(const TimedEvent& e, int track) {
    const int part = e.part;
    if (isNoteOn(e)) {
      noteOn(e, track);
    } else if (isNoteOff(e)) {
      const std::size_t k = static_cast<std::size_t>(part) * 128 + noteKey(e);
      if (sounding_.empty(k)) return;
      const Sounds s = sounding_.pop(k);
      groups_[static_cast<std::size_t>(s.group)].end(e.tick, s.voices);
    } else if (isController(e, midi::BankSelect)) {
      bank_[part] = e.data2;
      known_[part] = false;
    } else if (isProgramChange(e)) {
      program_[part] = e.data1;
      known_[part] = false;
    } else if (isController(e, midi::BankSelectLsb) && settings_.tones &&
               settings_.tones->mapsSwitch()) {
      toneMap_[part] =
          static_cast<std::uint8_t>(settings_.tones->mapAfterBankLsb(toneMap_[part], e.data2));
      known_[part] = false;
    }
  }

  // Notes still sounding end with their tracks; then each group's slots.
  void finish() {
    for (int part = 0; part < TwoPortParts; ++part) {
      if ((soundedParts_ & (std::uint32_t{1} << part)) == 0) continue;
      for (std::size_t k = static_cast<std::size_t>(part) * 128;
           k < static_cast<std::size_t>(part + 1) * 128; ++k) {
        sounding_.forEach(k, [&](const Sounds& s) {
          groups_[static_cast<std::size_t>(s.group)].unended(s.voices);
        });
      }
    }
    std::vector<int> peak;
    for (std::size_t k = 0; k < groupOf_.size(); ++k) {
      const int index = groupOf_[k];
      if (index < 0) continue;
      Group& g = groups_[static_cast<std::size_t>(index)];
      if (!g.listed) {
        g.stream.finish();
        continue;
      }
      ListGroup& lists = g.lists;
      auto byTick = [](const Change& x, const Change& y) { return x.tick < y.tick; };
      // A note ended by another track, or at the end of its own: its end
      // may come out of order.
      if (!std::is_sorted(lists.ends.begin(), lists.ends.end(), byTick)) {
        std::stable_sort(lists.ends.begin(), lists.ends.end(), byTick);
      }
      const int track = static_cast<int>(k) / columns_;
      peak.assign(static_cast<std::size_t>(map_.slots), 0);
      closeGroup(lists, grid_, clipOf(track), static_cast<int>(k) % columns_, map_, peak);
    }
  }

 private:
  // A group's changes, kept as they come (a stream) or in lists.
  struct Group {
    bool listed = false;
    std::uint32_t trackEnd = 0;
    StreamGroup stream;
    ListGroup lists;

    void start(std::uint32_t tick, int voices) {
      if (listed) {
        lists.starts.push_back({tick, voices});
      } else {
        stream.start(tick, voices);
      }
    }
    void end(std::uint32_t tick, int voices) {
      if (listed) {
        lists.ends.push_back({tick, -voices});
      } else {
        stream.end(tick, voices);
      }
    }
    void drumEnd(std::uint32_t tick, int voices) {
      if (listed) {
        lists.ends.push_back({tick, -voices});
      } else {
        stream.drumEnd(tick, voices);
      }
    }
    void unended(int voices) {
      if (listed) {
        lists.ends.push_back({trackEnd, -voices});
      } else {
        stream.unended(voices);
      }
    }
  };

  std::uint32_t clipOf(int track) const {
    const int endSlot = grid_.slotOf(song_.tracks[static_cast<std::size_t>(track)].endTick);
    return endSlot < 0 ? grid_.end : grid_.slotEnd(endSlot);
  }

  int groupIndex(int track, int part) const {
    // 16 or 32 columns: a mask, not a division, on the path of every note.
    return groupOf_[static_cast<std::size_t>(track) * columns_ + (part & (columns_ - 1))];
  }
  Group& group(int track, int part) {
    return groups_[static_cast<std::size_t>(groupIndex(track, part))];
  }

  void noteOn(const TimedEvent& e, int track) {
    const int part = e.part;
    if (notes_.rhythm[part] != 0) {
      const int voices = drumVoices(e, track);
      Group& g = group(track, part);
      g.start(e.tick, voices);
      g.drumEnd(e.tick + 1, voices);
      return;
    }
    // The voices of a part follow its bank and program; they are looked up
    // again only when one of them changes.
    if (!known_[part]) {
      if (const ModuleTones* tones = settings_.tones) {
        voices_[part] = tones->voices(toneMap_[part], bank_[part], program_[part]);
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
    const int index = groupIndex(track, part);
    groups_[static_cast<std::size_t>(index)].start(e.tick, voices);
    sounding_.push(static_cast<std::size_t>(part) * 128 + noteKey(e), {index, voices});
    soundedParts_ |= std::uint32_t{1} << part;
  }

  // The voices of a rhythm note: the kit rules, or the module's drum set
  // in force (none: nothing sounds, and the set is noted).
  int drumVoices(const TimedEvent& e, int track) {
    const int part = e.part;
    const ModuleTones* tones = settings_.tones;
    if (!tones) return rhythmKitVoices(program_[part], noteKey(e));
    if (tones->drumSet(toneMap_[part], program_[part]) < 0) unknown(e, track, true);
    const std::uint8_t key = noteKey(e);
    return key < 128 ? tones->drumKeys(toneMap_[part], program_[part])[key] : 0;
  }

  void unknown(const TimedEvent& e, int track, bool drum) {
    const int part = e.part;
    const std::uint8_t bank = bank_[part];
    const std::uint8_t program = program_[part];
    for (const auto& u : notes_.unknowns) {
      if (u.track == track && u.bank == bank && u.program == program && u.drum == drum &&
          u.toneMap == toneMap_[part])
        return;
    }
    notes_.unknowns.push_back(
        {track, part, std::max(grid_.slotOf(e.tick), 0), bank, program, drum, toneMap_[part]});
  }

  const TimedSong& song_;
  const SlotGrid& grid_;
  const TimedCountSettings& settings_;
  const VoiceTable& table_;
  TimedCountNotes& notes_;
  const int columns_;
  PartVoiceMap& map_;
  std::array<std::uint8_t, TwoPortParts> bank_{};
  std::array<std::uint8_t, TwoPortParts> program_{};
  std::array<std::uint8_t, TwoPortParts> toneMap_{};  // with a module's tones: its map in force
  std::array<bool, TwoPortParts> known_{};  // voices_ and unknown_ hold for bank and program
  std::array<int, TwoPortParts> voices_{};
  std::array<bool, TwoPortParts> unknown_{};
  std::vector<int> groupOf_;  // track * columns + column: index into groups_, -1: none
  std::vector<Group> groups_;
  SoundingKeys sounding_;
  std::uint32_t soundedParts_ = 0;  // bit p: part p had a melodic note
};

// The parts of the channels muted, on both ports.
inline std::uint32_t mutedParts(const TimedCountSettings& settings) {
  std::uint32_t parts = 0;
  for (int c = 0; c < PortParts; ++c) {
    if (settings.mute[static_cast<std::size_t>(c)])
      parts |= (std::uint32_t{1} << c) | (std::uint32_t{1} << (c + PortParts));
  }
  return parts;
}

// Parts played by this many tracks or fewer are merged by a cursor each;
// more are gathered and sorted.
constexpr std::size_t MaxCursors = 8;

// The count over source; trackParts gives the parts each track plays
// (counted events only), notes.rhythm the rhythm flags in force.
template <class Source>
PartVoiceMap countWalk(const Source& source, const TimedSong& song, const SlotGrid& grid,
                       const TimedCountSettings& settings, const VoiceTable& table,
                       const std::vector<std::uint32_t>& trackParts, TimedCountNotes& notes) {
  const int columns = settings.parts == TwoPortParts ? TwoPortParts : PortParts;
  PartVoiceMap map;
  map.parts = columns;
  map.slots = grid.slots();
  map.counts.assign(static_cast<std::size_t>(columns) * map.slots, 0);

  std::array<std::vector<std::uint32_t>, TwoPortParts> players;
  for (std::uint32_t t = 0; t < trackParts.size(); ++t) {
    for (int p = 0; p < TwoPortParts; ++p) {
      if ((trackParts[t] >> p) & 1) players[static_cast<std::size_t>(p)].push_back(t);
    }
  }
  std::uint32_t alone = 0;  // bit p: part p is played by one track
  for (int p = 0; p < TwoPortParts; ++p) {
    if (players[static_cast<std::size_t>(p)].size() == 1) alone |= std::uint32_t{1} << p;
  }

  // The state of a part (bank, program, sounding notes) follows its own
  // events only: a part that one track plays is walked in that track's
  // order; the events of a part that several tracks play are merged in time
  // order.
  TimedCounter counter(song, grid, settings, table, notes, columns, trackParts, map);
  for (std::uint32_t t = 0; t < trackParts.size(); ++t) {
    if ((trackParts[t] & alone) == 0) continue;
    const int track = static_cast<int>(t);
    // The parts in alone and in players are counted ones (not muted), and
    // a source gives channel messages only.
    source.forEach(t, [&](const TimedEvent& e) {
      if (((alone >> e.part) & 1) != 0) counter.event(e, track);
    });
  }
  using Cursor = typename Source::Cursor;
  std::vector<Cursor> cursors;
  std::vector<std::pair<TimedEvent, int>> gathered;
  for (int p = 0; p < TwoPortParts; ++p) {
    const std::vector<std::uint32_t>& tracks = players[static_cast<std::size_t>(p)];
    if (tracks.size() < 2) continue;
    auto ofPart = [&](const TimedEvent& e) { return e.part == p; };
    if (tracks.size() > MaxCursors) {
      // Each track's events of the part in turn, then sorted by tick: ties
      // keep the tracks' order and each track's own.
      gathered.clear();
      for (std::uint32_t t : tracks) {
        source.forEach(t, [&](const TimedEvent& e) {
          if (ofPart(e)) gathered.emplace_back(e, static_cast<int>(t));
        });
      }
      std::stable_sort(gathered.begin(), gathered.end(),
                       [](const auto& a, const auto& b) { return a.first.tick < b.first.tick; });
      for (const auto& [e, t] : gathered) counter.event(e, t);
      continue;
    }
    cursors.clear();
    for (std::uint32_t t : tracks) cursors.push_back(source.cursor(t));
    auto skip = [&](Cursor& c) {
      while (!c.done() && !ofPart(c.event())) c.advance();
    };
    for (Cursor& c : cursors) skip(c);
    const std::size_t m = cursors.size();
    for (;;) {
      // The earliest cursor (at one tick the earlier track), and the one
      // after it: the earliest takes its events up to there in one go.
      std::size_t best = m;
      std::size_t second = m;
      auto before = [&](std::size_t a, std::size_t b) {
        return b == m || cursors[a].event().tick < cursors[b].event().tick ||
               (cursors[a].event().tick == cursors[b].event().tick && a < b);
      };
      for (std::size_t k = 0; k < m; ++k) {
        if (cursors[k].done()) continue;
        if (before(k, best)) {
          second = best;
          best = k;
        } else if (before(k, second)) {
          second = k;
        }
      }
      if (best == m) break;
      Cursor& c = cursors[best];
      const int track = static_cast<int>(tracks[best]);
      if (second == m) {
        while (!c.done()) {
          counter.event(c.event(), track);
          c.advance();
          skip(c);
        }
        break;
      }
      const std::uint32_t until = cursors[second].event().tick;
      const bool tiesToBest = best < second;
      do {
        counter.event(c.event(), track);
        c.advance();
        skip(c);
      } while (!c.done() && (c.event().tick < until || (c.event().tick == until && tiesToBest)));
    }
  }
  counter.finish();
  std::stable_sort(notes.unknowns.begin(), notes.unknowns.end(),
                   [](const auto& a, const auto& b) { return a.track < b.track; });
  return map;
}

}  // namespace zelt2::timedcount
