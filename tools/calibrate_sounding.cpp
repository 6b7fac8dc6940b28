// calibrate_sounding measures how long the tones of a SoundFont sound and
// writes the sounding model's tables (src/sound/sounding_table_data.cpp):
//   ./build/tools/calibrate_sounding src/sound/sounding_table_data.cpp
//   ./build/tools/calibrate_sounding --check src/sound/sounding_table_data.cpp
//   ./build/tools/calibrate_sounding --soundfont A.sf2 --soundfont B.sf2 OUT
// Each tone is first held and released at every key from 30 to 95 at
// velocity 100; the runs of keys that live alike make its bands of keys
// (with one band below and one above). It is then played through
// libfluidsynth, offline, at the middle key of each band and at a ladder of
// velocities (a SoundFont's layers and envelopes
// follow the velocity, the volume controllers scarcely change how long a
// voice lives):
//   - held: the key stays down until its voices end by themselves (a sample
//     that does not loop runs out), at most HoldLimitMs;
//   - released: the key goes up after ShortHoldMs (a tone that dies by
//     itself within twice that: after a quarter of its held life), and the
//     time its voices live after that is its release, at most
//     ReleaseLimitMs; and once more let go after EarlyHoldMs, QuickHoldMs
//     and LongHoldMs, for a tone that fades while held and so releases the
//     sooner the longer it was held (one that dies by itself soon has the
//     first release there).
// Each drum key of each drum set is struck, its note-off one tick of 48 at
// 120 bpm later, and rings until its last voice ends. A key of an exclusive
// class (sound/drum_exclusive.h) is struck again so, and CutAtMs later a key
// of its class cuts it: its life from then is its cut; and once more with
// the key itself struck again at CutAtMs, which must cut it alike (the
// model cuts a key's own earlier hits as those of its class).
// Notes that are measured together sound at once, each on a channel of its
// own (a voice of the engine does not hear another one), so that a render
// serves many measurements. SoundFonts load in the order given, a later one
// over an earlier one, as the synthesizer stacks them; the default is
// FluidR3_GM with FluidR3_GS on top. --check compares the file with a fresh
// measurement (exit 1 when they differ, 77 when a SoundFont is missing).

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sound/drum_exclusive.h"
#include "sound/sounding_model.h"

namespace {

constexpr int SampleRate = 44100;
constexpr int Block = 64;  // samples between two looks at the voice list
constexpr int HoldLimitMs = 4000;
constexpr int ShortHoldMs = static_cast<int>(zelt2::ReleaseShortHoldUs / 1000);
constexpr int LongHoldMs = static_cast<int>(zelt2::ReleaseLongHoldUs / 1000);
constexpr int EarlyHoldMs = static_cast<int>(zelt2::ReleaseEarlyHoldUs / 1000);
constexpr int QuickHoldMs = static_cast<int>(zelt2::ReleaseQuickHoldUs / 1000);
constexpr int MinHoldMs = 10;
// Two looks at the voice list: what two measurements of one life may differ
// by.
constexpr int ResolutionMs = 3;  // the engine's shortest note
constexpr int ReleaseLimitMs = 10000;
constexpr int DrumGateMs = 10;
constexpr int DrumVelocity = 100;
constexpr int CutAtMs = 100;       // the second hit of a cut measurement
constexpr int CutToleranceMs = 5;  // shorter than its ring by more: cut
constexpr int RingLimitMs = 12000;
constexpr int Channels = 128;  // one a note measured at once
constexpr unsigned MaxThreads = 4;
constexpr std::uint16_t Sustains = 0xFFFF;

// Bands of keys, each measured at its middle key.
struct Band {
  int low;
  int high;
  int key;
};
// Below and above the keys where melodies play, a band each; between them
// every key is measured (at velocity 100), and the keys that live alike
// form a band: the samples of a tone change every few keys, and with them
// its lives.
constexpr Band LowBand{0, 29, 24};
constexpr Band HighBand{96, 127, 100};
constexpr int ScanVelocity = 100;
// Keys live alike when their held lives and their releases differ by at
// most the larger of these from those of the band's first key.
constexpr int AlikeMs = 20;
constexpr int AlikePercent = 3;

// The velocities measured: each stands for the velocities above the one
// before it, the first for all from 1. Steps of 8 over 64 follow the
// layers of the FluidR3 SoundFonts; 100, what most songs play, is measured
// as itself.
constexpr std::array<int, 10> Velocities{64, 72, 80, 88, 96, 100, 104, 112, 120, 127};
// The velocities at which a held tone is tried first (64, 100 and 127): when
// it sustains at each of them, it is taken to sustain at all. On the FluidR3
// SoundFonts, holding every tone at every velocity gives the same file, at
// half as much again of the time.
constexpr std::array<std::size_t, 3> TriedFirst{0, 5, 9};

// A note of a measurement: its key goes up offMs after its note-on (never
// when offMs < 0); cutKey (when not negative) is struck on its channel
// cutAtMs after it, and what is measured is still the first note's life.
struct Probe {
  int key = 0;
  int velocity = 0;
  int offMs = -1;
  int cutKey = -1;
  int cutAtMs = 0;
};

// The sample at which an event meant for ms is sent: the start of the
// first block at or after it (events go in between blocks).
long sentAt(int ms) {
  const long sample = static_cast<long>(ms) * SampleRate / 1000;
  return (sample + Block - 1) / Block * Block;
}
// Samples as milliseconds, to the nearest.
int msOf(long samples) {
  return static_cast<int>((samples * 1000 + SampleRate / 2) / SampleRate);
}
std::vector<int> msOf(const std::vector<long>& samples) {
  std::vector<int> out;
  out.reserve(samples.size());
  for (const long s : samples) out.push_back(msOf(s));
  return out;
}
// The milliseconds from the event meant for ms to the end of a life (none
// when the life ends before).
int msAfter(long end, int ms) {
  return end == 0 ? 0 : msOf(std::max(0L, end - sentAt(ms)));
}

class Synth {
 public:
  explicit Synth(const std::vector<std::string>& soundFonts) {
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", SampleRate);
    fluid_settings_setint(settings_, "synth.polyphony", 1024);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    fluid_settings_setint(settings_, "synth.midi-channels", Channels);
    synth_ = new_fluid_synth(settings_);
    for (const std::string& path : soundFonts) {
      const int id = fluid_synth_sfload(synth_, path.c_str(), 1);
      if (id == FLUID_FAILED) {
        failed_ = path;
        return;
      }
      ids_.push_back(id);
    }
  }
  ~Synth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  const std::string& failed() const { return failed_; }

  // Every bank and program some SoundFont holds.
  std::set<std::pair<int, int>> presets() const {
    std::set<std::pair<int, int>> all;
    for (int id : ids_) {
      fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth_, id);
      fluid_sfont_iteration_start(font);
      while (fluid_preset_t* preset = fluid_sfont_iteration_next(font))
        all.emplace(fluid_preset_get_banknum(preset), fluid_preset_get_num(preset));
    }
    return all;
  }

  // Plays the notes at once (as many at a time as there are channels),
  // each on a channel of its own set to the bank and program (bank 128: a
  // drum set); returns for each the samples from note-on to the end of its
  // last voice's use (the end of the block in which it ends; about limitMs
  // when it still sounds then), or 0 when it makes no voice.
  std::vector<long> play(int bank, int program, const std::vector<Probe>& notes, int limitMs) {
    std::vector<long> lives;
    for (std::size_t from = 0; from < notes.size(); from += Channels) {
      const std::size_t to = std::min(notes.size(), from + Channels);
      const std::vector<Probe> some(notes.begin() + static_cast<std::ptrdiff_t>(from),
                                    notes.begin() + static_cast<std::ptrdiff_t>(to));
      const std::vector<long> got = playAtOnce(bank, program, some, limitMs);
      lives.insert(lives.end(), got.begin(), got.end());
    }
    return lives;
  }

 private:
  std::vector<long> playAtOnce(int bank, int program, const std::vector<Probe>& notes,
                               int limitMs) {
    const int n = static_cast<int>(notes.size());
    for (int c = 0; c < n; ++c) {
      fluid_synth_set_channel_type(synth_, c,
                                   bank == 128 ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
      fluid_synth_bank_select(synth_, c, bank);
      fluid_synth_program_change(synth_, c, program);
      fluid_synth_noteon(synth_, c, notes[c].key, notes[c].velocity);
    }
    // The voices of each channel's first note, by their id.
    std::vector<unsigned> first(static_cast<std::size_t>(n), 0);
    std::fill(list_.begin(), list_.end(), nullptr);
    fluid_synth_get_voicelist(synth_, list_.data(), static_cast<int>(list_.size()), -1);
    for (fluid_voice_t* v : list_) {
      if (v == nullptr) break;
      const auto c = static_cast<std::size_t>(fluid_voice_get_channel(v));
      if (c < first.size()) first[c] = fluid_voice_get_id(v);
    }
    std::vector<long> lastAlive(static_cast<std::size_t>(n), -1);
    std::vector<bool> off(static_cast<std::size_t>(n), false);
    std::vector<bool> cut(static_cast<std::size_t>(n), false);
    const long limit = static_cast<long>(limitMs) * SampleRate / 1000;
    for (long at = 0; at < limit; at += Block) {
      for (int c = 0; c < n; ++c) {
        const Probe& p = notes[c];
        if (!off[c] && p.offMs >= 0 && at >= static_cast<long>(p.offMs) * SampleRate / 1000) {
          fluid_synth_noteoff(synth_, c, p.key);
          off[c] = true;
        }
        if (!cut[c] && p.cutKey >= 0 && at >= static_cast<long>(p.cutAtMs) * SampleRate / 1000) {
          fluid_synth_noteon(synth_, c, p.cutKey, p.velocity);
          cut[c] = true;
        }
      }
      fluid_synth_write_float(synth_, Block, left_.data(), 0, 1, right_.data(), 0, 1);
      if (!markSounding(first, lastAlive, at + Block)) break;
    }
    for (int c = 0; c < n; ++c) {
      if (!off[c]) fluid_synth_noteoff(synth_, c, notes[c].key);
    }
    silence();
    // A voice seen playing after a block ends in the next one, and is in
    // use until that block's end.
    std::vector<long> lives;
    for (const long last : lastAlive) lives.push_back(last < 0 ? 0 : last + Block);
    return lives;
  }

  // Marks the channels whose first note still sounds as alive at; false
  // when no voice sounds.
  bool markSounding(const std::vector<unsigned>& first, std::vector<long>& lastAlive, long at) {
    std::fill(list_.begin(), list_.end(), nullptr);
    fluid_synth_get_voicelist(synth_, list_.data(), static_cast<int>(list_.size()), -1);
    bool any = false;
    for (fluid_voice_t* v : list_) {
      if (v == nullptr) break;
      if (fluid_voice_is_playing(v) == 0) continue;
      const auto c = static_cast<std::size_t>(fluid_voice_get_channel(v));
      if (c < lastAlive.size() && fluid_voice_get_id(v) == first[c]) lastAlive[c] = at;
      any = true;
    }
    return any;
  }
  // Ends whatever still sounds, so that the next notes start alone.
  void silence() {
    fluid_synth_all_sounds_off(synth_, -1);
    for (int i = 0; i < 8; ++i)
      fluid_synth_write_float(synth_, Block, left_.data(), 0, 1, right_.data(), 0, 1);
  }

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  std::vector<int> ids_;
  std::string failed_;
  std::array<float, Block> left_{};
  std::array<float, Block> right_{};
  std::array<fluid_voice_t*, 1025> list_{};
};

// A tone's lives at one band's key, by velocity.
struct BandLives {
  std::array<int, Velocities.size()> held{};  // 0: no voice
  std::array<int, Velocities.size()> release{};
  std::array<int, Velocities.size()> longRelease{};
  std::array<int, Velocities.size()> earlyRelease{};
  std::array<int, Velocities.size()> quickRelease{};
};

// When a tone let go after a hold of held milliseconds (0: it makes no
// voice) is let go: after the short hold, or, when it dies by itself within
// twice that, at a quarter of its held life, so that its release is heard.
int offAfter(int held) {
  return held >= 2 * ShortHoldMs ? ShortHoldMs : std::max(MinHoldMs, held / 4);
}

bool alike(int a, int b) {
  return std::abs(a - b) <= std::max(AlikeMs, a * AlikePercent / 100);
}

// The bands of a melodic tone: every key between the low and the high band
// held and released at the scan velocity, and the runs of keys that live
// alike made a band each, measured at its middle key.
std::vector<Band> bandsOf(Synth& synth, int bank, int program) {
  std::vector<Probe> notes;
  for (int key = LowBand.high + 1; key < HighBand.low; ++key)
    notes.push_back(Probe{key, ScanVelocity, -1});
  const std::vector<int> held = msOf(synth.play(bank, program, notes, HoldLimitMs));
  std::vector<int> offs;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    offs.push_back(held[i] == 0 ? 0 : offAfter(held[i]));
    notes[i].offMs = offs.back();
  }
  const std::vector<long> lives = synth.play(bank, program, notes, ShortHoldMs + ReleaseLimitMs);
  const auto releaseOf = [&](std::size_t i) { return msAfter(lives[i], offs[i]); };
  std::vector<Band> bands{LowBand};
  std::size_t first = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const bool joins = i > first && (held[i] == 0) == (held[first] == 0) &&
                       alike(held[first], held[i]) && alike(releaseOf(first), releaseOf(i));
    if (joins) {
      bands.back().high = notes[i].key;
      continue;
    }
    first = i;
    bands.push_back(Band{notes[i].key, notes[i].key, notes[i].key});
  }
  for (std::size_t b = 1; b < bands.size(); ++b) bands[b].key = (bands[b].low + bands[b].high) / 2;
  bands.push_back(HighBand);
  return bands;
}

// Measures every band of a melodic tone: first held at the probe
// velocities, then held at every velocity in the bands where a probe ended
// by itself, then released at every velocity.
std::vector<BandLives> measureTone(Synth& synth, int bank, int program,
                                   const std::vector<Band>& Bands) {
  std::vector<BandLives> out(Bands.size());
  std::vector<Probe> notes;
  std::vector<std::pair<std::size_t, std::size_t>> at;  // band, velocity
  const auto runHeld = [&] {
    const std::vector<int> lives = msOf(synth.play(bank, program, notes, HoldLimitMs));
    for (std::size_t i = 0; i < at.size(); ++i) out[at[i].first].held[at[i].second] = lives[i];
    notes.clear();
    at.clear();
  };
  for (std::size_t b = 0; b < Bands.size(); ++b) {
    for (const std::size_t v : TriedFirst) {
      notes.push_back(Probe{Bands[b].key, Velocities[v], -1});
      at.emplace_back(b, v);
    }
  }
  runHeld();
  for (std::size_t b = 0; b < Bands.size(); ++b) {
    const bool sustains = std::all_of(TriedFirst.begin(), TriedFirst.end(),
                                      [&](std::size_t v) { return out[b].held[v] >= HoldLimitMs; });
    for (std::size_t v = 0; v < Velocities.size(); ++v) {
      if (sustains) {
        out[b].held[v] = HoldLimitMs;
      } else if (std::find(TriedFirst.begin(), TriedFirst.end(), v) == TriedFirst.end()) {
        notes.push_back(Probe{Bands[b].key, Velocities[v], -1});
        at.emplace_back(b, v);
      }
    }
  }
  if (!notes.empty()) runHeld();
  // A tone that dies by itself soon is let go early enough to be heard
  // releasing: at a quarter of its held life when that is shorter than
  // twice the short hold.
  std::vector<int> offs;
  for (std::size_t b = 0; b < Bands.size(); ++b) {
    for (std::size_t v = 0; v < Velocities.size(); ++v) {
      const int held = out[b].held[v];
      if (held == 0) continue;
      const int off = offAfter(held);
      notes.push_back(Probe{Bands[b].key, Velocities[v], off});
      at.emplace_back(b, v);
      offs.push_back(off);
    }
  }
  if (!notes.empty()) {
    const std::vector<long> lives = synth.play(bank, program, notes, ShortHoldMs + ReleaseLimitMs);
    for (std::size_t i = 0; i < at.size(); ++i)
      out[at[i].first].release[at[i].second] = msAfter(lives[i], offs[i]);
  }
  // Let go after the early, the quick and the long hold, in one render: a
  // tone that fades while it is held releases the sooner the longer it was
  // held, from where its fade has brought it. A tone let go early for its
  // first release (it dies by itself soon), or that dies by itself before
  // the long hold, has its first release there.
  struct Other {
    std::size_t band;
    std::size_t velocity;
    int holdMs;
    std::array<int, Velocities.size()> BandLives::*release;
  };
  std::vector<Other> others;
  notes.clear();
  for (std::size_t b = 0; b < Bands.size(); ++b) {
    for (std::size_t v = 0; v < Velocities.size(); ++v) {
      const int held = out[b].held[v];
      out[b].earlyRelease[v] = out[b].release[v];
      out[b].quickRelease[v] = out[b].release[v];
      out[b].longRelease[v] = out[b].release[v];
      if (held >= 2 * ShortHoldMs) {
        others.push_back(Other{b, v, EarlyHoldMs, &BandLives::earlyRelease});
        others.push_back(Other{b, v, QuickHoldMs, &BandLives::quickRelease});
      }
      if (held > LongHoldMs) others.push_back(Other{b, v, LongHoldMs, &BandLives::longRelease});
    }
  }
  for (const Other& o : others)
    notes.push_back(Probe{Bands[o.band].key, Velocities[o.velocity], o.holdMs});
  if (!notes.empty()) {
    const std::vector<long> lives = synth.play(bank, program, notes, LongHoldMs + ReleaseLimitMs);
    for (std::size_t i = 0; i < others.size(); ++i) {
      const Other& o = others[i];
      BandLives& l = out[o.band];
      const int got = msAfter(lives[i], o.holdMs);
      // Within the measurement's own resolution: the same release.
      (l.*o.release)[o.velocity] =
          std::abs(got - l.release[o.velocity]) <= ResolutionMs ? l.release[o.velocity] : got;
    }
  }
  return out;
}

// The rows of one preset (a drum set's keys, or a tone's bands), and how
// many.
struct PresetRows {
  std::string tones;
  std::string drums;
  int toneCount = 0;
  int drumCount = 0;
  std::string problem;  // a measurement the tables cannot hold
};

PresetRows measurePreset(Synth& synth, int bank, int program) {
  PresetRows rows;
  std::ostringstream tones;
  std::ostringstream drums;
  if (bank == 128) {
    std::vector<Probe> hits;
    for (int key = 0; key < 128; ++key) hits.push_back(Probe{key, DrumVelocity, DrumGateMs});
    const std::vector<int> rings = msOf(synth.play(128, program, hits, RingLimitMs));
    // The keys of a class, each cut by the first other key of its class and
    // by itself struck again.
    std::vector<Probe> cuts;
    for (int key = 0; key < 128; ++key) {
      const int cls = zelt2::drumExclusiveClass(key, true);
      if (cls == 0 || rings[static_cast<std::size_t>(key)] == 0) continue;
      int other = 0;
      while (other == key || zelt2::drumExclusiveClass(other, true) != cls) ++other;
      cuts.push_back(Probe{key, DrumVelocity, DrumGateMs, other, CutAtMs});
      cuts.push_back(Probe{key, DrumVelocity, DrumGateMs, key, CutAtMs});
    }
    const std::vector<long> cutLives = synth.play(128, program, cuts, RingLimitMs);
    std::array<int, 128> cutMs{};
    for (int key = 0; key < 128; ++key)
      cutMs[static_cast<std::size_t>(key)] = rings[static_cast<std::size_t>(key)];
    const auto cutOf = [&](std::size_t i) {
      const int ring = rings[static_cast<std::size_t>(cuts[i].key)];
      return msOf(cutLives[i]) < ring - CutToleranceMs ? msAfter(cutLives[i], CutAtMs) : ring;
    };
    for (std::size_t i = 0; i < cuts.size(); i += 2) {
      const int byClass = cutOf(i);
      const int byItself = cutOf(i + 1);
      cutMs[static_cast<std::size_t>(cuts[i].key)] = byClass;
      if (std::abs(byClass - byItself) > CutToleranceMs) {
        rows.problem += "set " + std::to_string(program) + " key " + std::to_string(cuts[i].key) +
                        ": struck again it lives " + std::to_string(byItself) +
                        " ms, cut by its class " + std::to_string(byClass) + " ms\n";
      }
    }
    for (int key = 0; key < 128; ++key) {
      const auto k = static_cast<std::size_t>(key);
      if (rings[k] == 0) continue;
      drums << "    {" << program << ", " << key << ", " << rings[k] << ", " << cutMs[k] << "},\n";
      ++rows.drumCount;
    }
    rows.drums = drums.str();
    return rows;
  }
  const std::vector<Band> Bands = bandsOf(synth, bank, program);
  const std::vector<BandLives> lives = measureTone(synth, bank, program, Bands);
  for (std::size_t b = 0; b < Bands.size(); ++b) {
    const BandLives& l = lives[b];
    if (std::all_of(l.held.begin(), l.held.end(), [](int h) { return h == 0; })) continue;
    // One row for each run of velocities that live alike, named by the
    // highest velocity of the run.
    for (std::size_t v = 0; v < Velocities.size(); ++v) {
      const std::size_t next = v + 1;
      if (next < Velocities.size() && l.held[next] == l.held[v] &&
          l.release[next] == l.release[v] && l.longRelease[next] == l.longRelease[v] &&
          l.earlyRelease[next] == l.earlyRelease[v] && l.quickRelease[next] == l.quickRelease[v])
        continue;
      const int hold = l.held[v] >= HoldLimitMs ? Sustains : l.held[v];
      tones << "    {" << bank << ", " << program << ", " << Bands[b].low << ", " << Bands[b].high
            << ", " << Velocities[v] << ", " << hold << ", " << l.release[v] << ", "
            << l.earlyRelease[v] << ", " << l.quickRelease[v] << ", " << l.longRelease[v] << "},\n";
      ++rows.toneCount;
    }
  }
  rows.tones = tones.str();
  return rows;
}

// Measures every preset, the presets shared out among a few threads with a
// synthesizer each (a preset's measurement does not depend on what was
// measured before it, so the file is the same however they are shared).
std::string measure(const std::vector<std::string>& soundFonts,
                    const std::vector<std::pair<int, int>>& presets) {
  std::vector<PresetRows> rows(presets.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    Synth synth(soundFonts);
    for (std::size_t i = next++; i < presets.size(); i = next++)
      rows[i] = measurePreset(synth, presets[i].first, presets[i].second);
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, MaxThreads);
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  std::string tones;
  std::string drums;
  int toneCount = 0;
  int drumCount = 0;
  for (const PresetRows& r : rows) {
    if (!r.problem.empty()) {
      std::cerr << "the model cuts a re-struck key as a key of its class cuts it; here the engine "
                   "does not:\n"
                << r.problem;
      return {};
    }
    tones += r.tones;
    drums += r.drums;
    toneCount += r.toneCount;
    drumCount += r.drumCount;
  }
  std::ostringstream out;
  out << "// Generated by tools/calibrate_sounding; do not edit. Measured with libfluidsynth on:\n";
  for (const std::string& path : soundFonts) {
    const std::size_t slash = path.find_last_of('/');
    out << "//   " << (slash == std::string::npos ? path : path.substr(slash + 1)) << "\n";
  }
  out << "// Tones: bank, program, keys, highest velocity, life held (ms, " << Sustains
      << ": sustains),\n"
         "// release after a short hold (ms), after an early, a quick and a long hold (ms).\n"
      << "// Drums: set, key, ring of a short hit (ms), life after a cut by its exclusive class "
         "(ms).\n\n"
      << "#include \"sound/sounding_tables.h\"\n\n"
      << "namespace zelt2 {\n\nnamespace {\n\n"
      << "// clang-format off\n"
      << "constexpr ToneLife ToneLives[] = {\n"
      << tones << "};\n\n"
      << "constexpr DrumRing DrumRings[] = {\n"
      << drums << "};\n"
      << "// clang-format on\n\n"
      << "}  // namespace\n\n"
      << "std::span<const ToneLife> toneLives() {\n  return ToneLives;\n}\n"
      << "std::span<const DrumRing> drumRings() {\n  return DrumRings;\n}\n\n"
      << "}  // namespace zelt2\n";
  std::cerr << toneCount << " tone rows, " << drumCount << " drum keys\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> soundFonts;
  bool check = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (arg == "--soundfont" && i + 1 < argc) {
      soundFonts.emplace_back(argv[++i]);
    } else {
      path = arg;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: calibrate_sounding [--check] [--soundfont SF2]... FILE\n";
    return 2;
  }
  if (soundFonts.empty())
    soundFonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/FluidR3_GS.sf2"};
  for (const std::string& font : soundFonts) {
    if (!std::ifstream(font)) {
      std::cerr << "no SoundFont " << font << " (Debian: fluid-soundfont-gs)\n";
      return 77;
    }
  }
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  Synth synth(soundFonts);
  if (!synth.failed().empty()) {
    std::cerr << "cannot load " << synth.failed() << "\n";
    return 2;
  }
  std::vector<std::pair<int, int>> presets;
  for (const auto& preset : synth.presets()) {
    if (preset.first <= 128) presets.push_back(preset);
  }
  const std::string text = measure(soundFonts, presets);
  if (text.empty()) return 2;
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream was;
    was << in.rdbuf();
    if (was.str() != text) {
      std::cerr << path << " differs from a fresh measurement: remake it with calibrate_sounding\n";
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    return 2;
  }
  return 0;
}
