#include "sound/sounding_count.h"

#include <algorithm>
#include <span>

#include "count/note_voices.h"
#include "song/gs_sysex.h"
#include "sound/sounding_tables.h"

namespace zelt2 {

namespace {

constexpr std::int64_t MicrosPerMilli = 1000;
constexpr std::uint8_t Sostenuto = 66;
constexpr std::size_t ReserveValuesAt = 8;  // F0 41 dd 42 12 40 01 10, then 16 values

class SoundingPlay {
 public:
  SoundingPlay(const TimedSong& song, TimedFeed& feed, const SlotGrid& grid,
               const SoundingSettings& settings, const VoiceTable& table)
      : feed_(feed),
        grid_(grid),
        settings_(settings),
        table_(table),
        tempo_(song),
        rhythm_(songRhythmParts(song, settings.rhythm)),
        model_(modelSettings(), slotStarts()) {
    if (settings.tones) map_.fill(static_cast<std::uint8_t>(settings.tones->defaultMap));
  }

  ModelResult run() {
    for (std::span<const FedEvent> run = feed_.nextEvents(); !run.empty();
         run = feed_.nextEvents()) {
      for (const FedEvent& f : run) {
        reserveUpTo(f.event->tick);
        play(*f.event, f.bytes);
      }
    }
    reserveUpTo(grid_.end);
    return model_.finish(tempo_.microsAt(grid_.end));
  }

 private:
  ModelSettings modelSettings() const {
    ModelSettings m = settings_.model;
    m.slots = std::max(1, grid_.slots());
    return m;
  }

  // Each slot's start in microseconds.
  std::vector<std::int64_t> slotStarts() const {
    std::vector<std::int64_t> starts;
    starts.reserve(grid_.start.size());
    std::size_t hint = 0;
    for (const std::uint32_t tick : grid_.start) starts.push_back(tempo_.microsAt(tick, hint));
    return starts;
  }

  int partOf(const TimedEvent& e) const {
    return settings_.parts == TwoPortParts ? e.part : e.part % PortParts;
  }

  // The reserve of a reserve track, sent at each slot's start.
  void reserveUpTo(std::uint32_t tick) {
    const auto& per = settings_.reservePerSlot;
    if (per.empty()) return;
    while (nextReserveSlot_ < grid_.slots() && grid_.start[nextReserveSlot_] <= tick) {
      if (static_cast<std::size_t>(nextReserveSlot_) < per.size()) {
        std::array<int, ModelParts> voices{};
        std::copy(per[nextReserveSlot_].begin(), per[nextReserveSlot_].end(), voices.begin());
        model_.reserve(tempo_.microsAt(grid_.start[nextReserveSlot_]), voices);
      }
      ++nextReserveSlot_;
    }
  }

  void play(const TimedEvent& e, const std::uint8_t* bytes) {
    const int part = partOf(e);
    // Events of one tick (a chord, the note-offs before it) share a time.
    if (e.tick != atTick_) {
      atTick_ = e.tick;
      at_ = tempo_.microsAt(e.tick, tempoHint_);
    }
    const std::int64_t at = at_;
    if (isExclusive(e)) {
      exclusive(e, bytes, at);
      return;
    }
    if (settings_.mute[part % PortParts]) return;
    if (isNoteOn(e)) {
      noteOn(e, part, at);
    } else if (isNoteOff(e)) {
      model_.noteOff(at, part, noteKey(e));
    } else if (isController(e, midi::BankSelect)) {
      bank_[part] = e.data2;
    } else if (isController(e, midi::Sustain)) {
      model_.sustain(at, part, e.data2 >= 64);
    } else if (isController(e, Sostenuto)) {
      model_.sostenuto(at, part, e.data2 >= 64);
    } else if (isProgramChange(e)) {
      program_[part] = e.data1;
    } else if (isController(e, midi::BankSelectLsb) && settings_.tones) {
      map_[part] = static_cast<std::uint8_t>(settings_.tones->mapAfterBankLsb(map_[part], e.data2));
    }
  }

  // The voices of a note: the module's own tones, or the voice table and
  // the kit rules.
  int noteVoices(int part, std::uint8_t key, bool drum) const {
    if (const ModuleTones* tones = settings_.tones) {
      if (drum) return key < 128 ? tones->drumKeys(map_[part], program_[part])[key] : 0;
      return tones->voices(map_[part], bank_[part], program_[part]);
    }
    if (drum) return rhythmKitVoices(program_[part], key);
    return lookupVoices(table_, bank_[part], program_[part], settings_.unknownProgramVoices);
  }

  // How long a note sounds, from the release and decay tables: the one
  // reading of the tables. What they gave is kept in a small memo by all
  // that was asked (a drum set and key; a bank, program, key and velocity),
  // so that a tone's notes look their rows up once, not once a note.
  struct Remembered;
  const Remembered& noteLife(NoteStart& n, std::uint8_t key, std::uint8_t velocity) {
    const std::uint8_t program = program_[n.part];
    const std::uint64_t asked =
        n.drum ? std::uint64_t{1} << 40 | std::uint64_t{program} << 16 | std::uint64_t{key} << 8
               : std::uint64_t{bank_[n.part]} << 24 | std::uint64_t{program} << 16 |
                     std::uint64_t{key} << 8 | velocity;
    Remembered& r = lives_[(asked * 0x9E3779B97F4A7C15ULL) >> (64 - LivesBits)];
    if (r.asked != asked) {
      r.asked = asked;
      if (n.drum) {
        const DrumRing life = drumLife(program, key);
        r.holdMs = life.ringMs;
        r.releaseMs = life.cutMs;
      } else {
        const ToneLife life = toneLife(bank_[n.part], program, key, velocity);
        r.holdMs = life.holdMs;
        r.releaseMs = life.releaseMs;
        r.earlyReleaseMs = life.earlyReleaseMs;
        r.quickReleaseMs = life.quickReleaseMs;
        r.longReleaseMs = life.longReleaseMs;
      }
      // With the voice table: by the same bank, program and key.
      r.voices = settings_.tones ? 0 : noteVoices(n.part, key, n.drum);
    }
    if (n.drum) {
      n.ringUs = r.holdMs * MicrosPerMilli;
      n.releaseUs = r.releaseMs * MicrosPerMilli;
    } else {
      n.holdUs = r.holdMs == Sustains ? Never : r.holdMs * MicrosPerMilli;
      n.releaseUs = r.releaseMs * MicrosPerMilli;
      n.earlyReleaseUs = r.earlyReleaseMs * MicrosPerMilli;
      n.quickReleaseUs = r.quickReleaseMs * MicrosPerMilli;
      n.longReleaseUs = r.longReleaseMs * MicrosPerMilli;
    }
    return r;
  }

  void noteOn(const TimedEvent& e, int part, std::int64_t at) {
    NoteStart n;
    n.part = part;
    n.key = noteKey(e);
    const int rhythmPart = settings_.parts == TwoPortParts ? part : e.part;
    if (rhythm_[rhythmPart] != 0) {
      n.drum = true;
      n.exclusiveClass = drumExclusiveClass(noteKey(e), settings_.sc88Exclusives);
    }
    const Remembered& r = noteLife(n, noteKey(e), e.data2);
    // The voice table's voices come with the rest of what was asked; a
    // module's tones depend on its map as well.
    n.voices = settings_.tones ? noteVoices(part, noteKey(e), n.drum) : r.voices;
    if (settings_.onNote) settings_.onNote(e.tick, part, n.key, n.voices);
    model_.noteOn(at, n);
  }

  // The song's own Voice Reserve, unless a reserve track's stands for it.
  void exclusive(const TimedEvent& e, const std::uint8_t* b, std::int64_t at) {
    if (!settings_.reservePerSlot.empty()) return;
    const std::size_t n = e.exclusiveLength;
    if (receivedSystemMessage(b, n) != GsSystemMessage::VoiceReserve ||
        n < ReserveValuesAt + PortParts || b[7] != gs::VoiceReserveAddress.low)
      return;
    std::array<int, ModelParts> voices{};
    for (int block = 0; block < PortParts; ++block)
      voices[channelFromBlock(block)] = b[ReserveValuesAt + static_cast<std::size_t>(block)];
    model_.reserve(at, voices);
  }

  TimedFeed& feed_;
  const SlotGrid& grid_;
  const SoundingSettings& settings_;
  const VoiceTable& table_;
  TempoMap tempo_;
  PartRhythmFlags rhythm_;
  SoundingModel model_;
  std::array<std::uint8_t, TwoPortParts> bank_{};
  std::array<std::uint8_t, TwoPortParts> program_{};
  std::array<std::uint8_t, TwoPortParts> map_{};  // with a module's tones: its map in force
  int nextReserveSlot_ = 0;
  std::size_t tempoHint_ = 0;
  std::uint32_t atTick_ = 0;  // the tick of the last event played, at_ its time
  std::int64_t at_ = 0;
  // The memo of noteLife: what the tables gave, by what was asked (no
  // question asks UINT64_MAX), one place per hash of it.
  struct Remembered {
    std::uint64_t asked = UINT64_MAX;
    std::uint16_t holdMs = 0;          // a drum hit: its ring
    std::uint16_t releaseMs = 0;       // a drum hit: its life after a cut of its class
    std::uint16_t earlyReleaseMs = 0;  // melodic: the release after an early hold
    std::uint16_t quickReleaseMs = 0;  // melodic: the release after a quick hold
    std::uint16_t longReleaseMs = 0;   // melodic: the release after a long hold
    int voices = 0;                    // the voice table's (not a module's tones)
  };
  static constexpr int LivesBits = 10;
  std::vector<Remembered> lives_ = std::vector<Remembered>(std::size_t{1} << LivesBits);
};

}  // namespace

TempoMap::TempoMap(const TimedSong& song) : ticksPerQuarter_(std::max(song.ticksPerQuarter, 1)) {
  points_.push_back(Point{0, 0, 500000});
  for (const TempoChange& c : song.tempos) {
    Point& last = points_.back();
    if (c.tick == last.tick) {
      last.microsPerQuarter = std::max<std::uint32_t>(c.microsPerQuarter, 1);
      continue;
    }
    const std::int64_t micros = last.micros + static_cast<std::int64_t>(c.tick - last.tick) *
                                                  last.microsPerQuarter / ticksPerQuarter_;
    points_.push_back(Point{c.tick, micros, std::max<std::uint32_t>(c.microsPerQuarter, 1)});
  }
}

std::int64_t TempoMap::microsAt(std::uint32_t tick) const {
  const auto it = std::upper_bound(points_.begin(), points_.end(), tick,
                                   [](std::uint32_t t, const Point& p) { return t < p.tick; });
  const Point& p = *(it - 1);
  return p.micros +
         static_cast<std::int64_t>(tick - p.tick) * p.microsPerQuarter / ticksPerQuarter_;
}

std::int64_t TempoMap::microsAt(std::uint32_t tick, std::size_t& hint) const {
  if (hint >= points_.size() || points_[hint].tick > tick) return microsAt(tick);
  while (hint + 1 < points_.size() && points_[hint + 1].tick <= tick) ++hint;
  const Point& p = points_[hint];
  return p.micros +
         static_cast<std::int64_t>(tick - p.tick) * p.microsPerQuarter / ticksPerQuarter_;
}

std::uint32_t TempoMap::tickAt(std::int64_t micros) const {
  micros = std::max<std::int64_t>(micros, 0);
  const auto it = std::upper_bound(points_.begin(), points_.end(), micros,
                                   [](std::int64_t m, const Point& p) { return m < p.micros; });
  const Point& p = *(it - 1);
  const std::int64_t ticks = (micros - p.micros) * ticksPerQuarter_ / p.microsPerQuarter;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(p.tick + ticks, UINT32_MAX));
}

ModelResult countSounding(const TimedSong& song, const SlotGrid& grid,
                          const SoundingSettings& settings, const VoiceTable& table) {
  HeldSongFeed feed(song);
  return countSounding(song, feed, grid, settings, table);
}

ModelResult countSounding(const TimedSong& song, TimedFeed& feed, const SlotGrid& grid,
                          const SoundingSettings& settings, const VoiceTable& table) {
  return SoundingPlay(song, feed, grid, settings, table).run();
}

}  // namespace zelt2
