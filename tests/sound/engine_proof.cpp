#include "sound/engine_proof.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <tuple>

#include "sound/sounding_model.h"

namespace zelt2::engine {

namespace {

// The engine's one drum channel: port B's tenth (25) is melodic to it.
constexpr int DrumChannel = 9;
constexpr std::uint8_t Sustain = 64;
constexpr std::uint8_t Sostenuto = 66;

bool isNoteOn(const MidiMessage& m) {
  return (m.status & 0xF0) == 0x90 && m.data2 != 0;
}
bool isNoteOff(const MidiMessage& m) {
  return (m.status & 0xF0) == 0x80 || ((m.status & 0xF0) == 0x90 && m.data2 == 0);
}
bool isPedal(const MidiMessage& m, std::uint8_t controller) {
  return (m.status & 0xF0) == 0xB0 && m.data1 == controller;
}
// The engine's channel of a message (port B's are 16-31), the model's part.
int channelOf(const MidiMessage& m) {
  return (m.status & 0x0F) + PortChannels * (m.port != 0 ? 1 : 0);
}

// When the notes of a song are let go, and when the channels' sustain
// pedals go down and up, by their place among the messages: what the
// engine's held state follows, in the order it takes the events of a block
// (a note let go at the tick of the note-on that stopped it was still held
// when it was stopped).
class HeldState {
 public:
  explicit HeldState(const std::vector<MidiMessage>& messages) {
    std::map<std::pair<int, int>, std::size_t*> down;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const MidiMessage& m = messages[i];
      const int ch = channelOf(m);
      const std::int64_t b = blockOf(m.atUs);
      if (isNoteOn(m) || isNoteOff(m)) {
        const auto key = std::make_pair(ch, static_cast<int>(m.data1));
        const auto it = down.find(key);
        if (it != down.end() && it->second != nullptr) *it->second = i;
        down[key] = nullptr;
        if (isNoteOn(m)) {
          ups_[std::make_tuple(ch, static_cast<int>(m.data1), b)] = SIZE_MAX;
          down[key] = &ups_[std::make_tuple(ch, static_cast<int>(m.data1), b)];
        }
      } else if (isPedal(m, Sustain)) {
        pedal_[static_cast<std::size_t>(ch)].emplace_back(i, m.data2 >= 64);
      }
    }
  }

  // Whether the voice of a melodic note-on at block start is held by its
  // key or the sustain pedal once the first sent messages are in.
  bool held(int channel, int key, std::int64_t start, std::size_t sent) const {
    const auto it = ups_.find(std::make_tuple(channel, key, start));
    if (it == ups_.end()) return false;
    // A drum hit is a one-shot: what it loses is its ring, a tail.
    if (channel == DrumChannel) return false;
    const std::size_t up = it->second;
    if (up >= sent) return true;
    // Held on by the pedal: down when the key went up, and not lifted since.
    bool downAtUp = false;
    for (const auto& [i, isDown] : pedal_[static_cast<std::size_t>(channel)]) {
      if (i >= sent) break;
      if (i < up) {
        downAtUp = isDown;
      } else if (!isDown) {
        return false;
      }
    }
    return downAtUp;
  }

 private:
  std::map<std::tuple<int, int, std::int64_t>, std::size_t> ups_;
  std::array<std::vector<std::pair<std::size_t, bool>>, EngineChannels> pedal_;
};

// The voices of a run by channel, key and start, in the order they started.
std::map<std::tuple<int, int, std::int64_t>, std::vector<std::size_t>> byStart(
    const EngineRun& run) {
  std::map<std::tuple<int, int, std::int64_t>, std::vector<std::size_t>> out;
  for (std::size_t i = 0; i < run.voices.size(); ++i) {
    const VoiceLife& v = run.voices[i];
    out[std::make_tuple(v.channel, v.key, v.start)].push_back(i);
  }
  return out;
}

}  // namespace

std::vector<int> slotPeaks(const EngineRun& run, std::int64_t slotUs) {
  // A block's voices are in use through the whole block: it counts in every
  // slot it overlaps.
  std::vector<int> peaks;
  for (std::size_t b = 0; b < run.sounding.size(); ++b) {
    const auto at = static_cast<std::int64_t>(b);
    const auto first = static_cast<std::size_t>(usOfBlock(at) / slotUs);
    const auto last = static_cast<std::size_t>((usOfBlock(at + 1) - 1) / slotUs);
    if (last >= peaks.size()) peaks.resize(last + 1, 0);
    for (std::size_t slot = first; slot <= last; ++slot)
      peaks[slot] = std::max(peaks[slot], run.sounding[b]);
  }
  return peaks;
}

int heldCuts(const std::vector<MidiMessage>& messages, const EngineRun& unlimited,
             const EngineRun& limited) {
  const HeldState state(messages);
  const auto reference = byStart(unlimited);
  int cuts = 0;
  const auto seen = byStart(limited);
  for (const auto& [key, made] : reference) {
    const auto found = seen.find(key);
    const std::size_t kept = found == seen.end() ? 0 : found->second.size();
    // Voices the engine found no room for never started: like the model,
    // a note that cannot start is a held-note cut, a drum hit's too.
    if (kept < made.size()) cuts += static_cast<int>(made.size() - kept);
    for (std::size_t k = 0; k < kept && k < made.size(); ++k) {
      const VoiceLife& l = limited.voices[found->second[k]];
      const VoiceLife& u = unlimited.voices[made[k]];
      // Stopped by a note-on earlier than it ends by itself, or ending a
      // block or more early (a look away from its end).
      const bool early = l.stopped ? l.end < u.end : l.end + 1 < u.end;
      if (early && state.held(l.channel, l.key, l.start, l.endMessages)) ++cuts;
    }
  }
  return cuts;
}

MechanicsFigures mechanics(const std::vector<MidiMessage>& messages, const EngineRun& unlimited,
                           const EngineRun& limited, int polyphony, std::int64_t slotUs) {
  ModelSettings settings;
  settings.capacity = polyphony;
  settings.steal = StealPolicy::Engine;
  settings.slots = ModelSlots;
  SoundingModel model(settings, evenSlotStarts(slotUs));
  const auto voices = byStart(unlimited);
  std::int64_t last = 0;
  for (const MidiMessage& m : messages) {
    const int ch = channelOf(m);
    const std::int64_t block = blockOf(m.atUs);
    const std::int64_t at = usOfBlock(block);
    last = std::max(last, at);
    if (isNoteOn(m)) {
      const auto it = voices.find(std::make_tuple(ch, static_cast<int>(m.data1), block));
      if (it == voices.end()) continue;
      for (std::size_t i : it->second) {
        const VoiceLife& v = unlimited.voices[i];
        NoteStart n;
        n.part = ch;
        n.key = v.key;
        n.voices = 1;
        n.drum = ch == DrumChannel;
        n.endUs = usOfBlock(v.end);
        n.attenuationCb = v.attenuationCb;
        n.group = v.note + 1;
        model.noteOn(at, n);
      }
    } else if (isNoteOff(m)) {
      model.noteOff(at, ch, m.data1);
    } else if (isPedal(m, Sustain)) {
      model.sustain(at, ch, m.data2 >= 64);
    } else if (isPedal(m, Sostenuto)) {
      model.sostenuto(at, ch, m.data2 >= 64);
    }
  }
  const ModelResult r = model.finish(last);
  const std::vector<int> engine = slotPeaks(limited, slotUs);
  MechanicsFigures f;
  f.polyphony = polyphony;
  f.slots = static_cast<int>(std::max(engine.size(), r.slots.size()));
  double sum = 0;
  for (int s = 0; s < f.slots; ++s) {
    const int e = s < static_cast<int>(engine.size()) ? engine[static_cast<std::size_t>(s)] : 0;
    const int m =
        s < static_cast<int>(r.slots.size()) ? r.slots[static_cast<std::size_t>(s)].total : 0;
    sum += std::abs(e - m);
    f.enginePeaks.push_back(e);
    f.modelPeaks.push_back(m);
  }
  f.meanAbsoluteDifference = f.slots > 0 ? sum / f.slots : 0;
  f.engineHeldCuts = heldCuts(messages, unlimited, limited);
  for (const PartCuts& c : r.cuts) f.modelHeldCuts += c.held;
  return f;
}

std::vector<MidiMessage> generatedSong(std::uint64_t seed, int seconds) {
  std::mt19937_64 random(seed);
  const auto pick = [&](int n) {
    return static_cast<int>(random() % static_cast<std::uint64_t>(n));
  };
  std::vector<MidiMessage> out;
  const auto add = [&](std::int64_t ms, int status, int d1, int d2) {
    MidiMessage m;
    m.atUs = ms * 1000;
    m.status = static_cast<std::uint8_t>(status);
    m.data1 = static_cast<std::uint8_t>(d1);
    m.data2 = static_cast<std::uint8_t>(d2);
    out.push_back(m);
  };
  const int pianos[] = {0, 1, 4, 5, 6, 11};
  const int pads[] = {48, 49, 50, 52, 88, 89, 19};
  const int leads[] = {24, 25, 27, 56, 61, 73, 80, 81};
  const int basses[] = {32, 33, 35, 38};
  add(0, 0xC0, pianos[pick(6)], 0);
  add(0, 0xC1, pads[pick(7)], 0);
  add(0, 0xC2, leads[pick(8)], 0);
  add(0, 0xC3, basses[pick(4)], 0);
  const int beat = 400 + pick(200);  // ms
  const int beats = seconds * 1000 / beat;
  for (int b = 0; b < beats; ++b) {
    const std::int64_t t = static_cast<std::int64_t>(b) * beat;
    if (b % 4 == 0) {
      // A pedalled piano chord, and a long pad chord over four beats.
      const int root = 48 + pick(12);
      for (int k : {0, 4, 7, 12}) {
        add(t, 0x90, root + k, 70 + pick(50));
        add(t + beat * 3, 0x80, root + k, 0);
      }
      add(t + 20, 0xB0, Sustain, 127);
      add(t + beat * 4 - 30, 0xB0, Sustain, 0);
      for (int k : {0, 3, 7}) {
        add(t, 0x91, root + 12 + k, 90);
        add(t + beat * 4 + beat / 2, 0x81, root + 12 + k, 0);
      }
    }
    // Fast repeated notes on the lead, now and then.
    if (pick(3) == 0) {
      const int key = 60 + pick(24);
      for (int r = 0; r < 4; ++r) {
        add(t + r * beat / 4, 0x92, key, 100);
        add(t + r * beat / 4 + beat / 8, 0x82, key, 0);
      }
    }
    const int bass = 36 + pick(12);
    add(t, 0x93, bass, 100);
    add(t + beat / 2, 0x83, bass, 0);
    add(t + beat / 2, 0x83, 0, 0);  // a stray note-off of a key not down
    // Drums: kick, snare, hi-hats closed and open, a crash every 8 beats.
    add(t, 0x99, b % 2 == 0 ? 36 : 38, 110);
    add(t + 10, 0x89, b % 2 == 0 ? 36 : 38, 0);
    add(t, 0x99, 42, 80);
    add(t + beat / 2, 0x99, pick(4) == 0 ? 46 : 42, 80);
    if (b % 8 == 0) add(t, 0x99, 49, 120);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const MidiMessage& a, const MidiMessage& b) { return a.atUs < b.atUs; });
  return out;
}

}  // namespace zelt2::engine
