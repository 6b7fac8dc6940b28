/*
 * Measures how well the voice model foretells the load of a real synthesizer render of the same
 * song. The prediction first runs the model, which notes how many voices it gives each note, then
 * renders the song and gives each rendered note that same weight, so the two sides differ in note
 * lifetimes and not in voices per tone. Both become per-slot peaks, from which the figures are
 * drawn. Two converters pass between timed songs and flat message lists.
 */
#include "sound/engine_prediction.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <tuple>

#include "count/voice_table.h"
#include "sound/sounding_count.h"

namespace zelt2::engine {

namespace {

// Given to the model and the render alike; the caller's capacity enters only when slots over it
// are tallied.
constexpr int Unlimited = 1024;

const VoiceTable& builtinTable() {
  static const VoiceTable table = [] {
    VoiceTable t;
    parseVoiceTable(t);
    return t;
  }();
  return table;
}

// Needs b at least as long as a. A series that never varies has no correlation and yields 0, which
// also avoids dividing by zero.
double pearson(const std::vector<int>& a, const std::vector<int>& b) {
  const auto n = static_cast<double>(a.size());
  if (a.empty()) return 0;
  double ma = 0;
  double mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double sab = 0;
  double saa = 0;
  double sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace

std::vector<MidiMessage> messagesOf(const TimedSong& song) {
  const TempoMap tempo(song);
  std::vector<std::tuple<std::uint32_t, std::size_t, std::size_t>> order;
  for (std::size_t t = 0; t < song.tracks.size(); ++t) {
    for (std::size_t i = 0; i < song.tracks[t].events.size(); ++i)
      order.emplace_back(song.tracks[t].events[i].tick, t, i);
  }
  // Tuples sort by tick, then track, then index, so events sharing a tick keep their order within
  // a track.
  std::sort(order.begin(), order.end());
  std::vector<MidiMessage> out;
  out.reserve(order.size());
  for (const auto& [tick, t, i] : order) {
    const TimedEvent& e = song.tracks[t].events[i];
    MidiMessage m;
    m.atUs = tempo.microsAt(tick);
    m.port = static_cast<std::uint8_t>(e.part / PortChannels);
    if (isExclusive(e)) {
      m.status = midi::SystemExclusive;
      const std::uint8_t* b = song.exclusiveBytes(e);
      m.exclusive.assign(b, b + e.exclusiveLength);
    } else {
      // The part replaces the status byte's channel: with 16 channels to a port, part 18 goes out
      // as port 1, channel 2.
      m.status = static_cast<std::uint8_t>((e.status & 0xF0) | (e.part % PortChannels));
      m.data1 = e.data1;
      m.data2 = e.data2;
    }
    out.push_back(std::move(m));
  }
  return out;
}

// 500 ticks per quarter at 500000 microseconds make a tick one millisecond, so 1999 us falls on
// tick 1. Messages must come in time order, as the last one sets the track's end.
TimedSong timedSongOf(const std::vector<MidiMessage>& messages) {
  TimedSong song;
  song.ticksPerQuarter = 500;
  song.tempos.push_back({0, 500000});
  song.tracks.emplace_back();
  TimedTrack& track = song.tracks.back();
  for (const MidiMessage& m : messages) {
    TimedEvent e;
    e.tick = static_cast<std::uint32_t>(m.atUs / 1000);
    e.part = static_cast<std::uint8_t>((m.status & 0x0F) + PortChannels * m.port);
    e.status = m.status;
    e.data1 = m.data1;
    e.data2 = m.data2;
    track.events.push_back(e);
    track.endTick = e.tick;
  }
  return song;
}

PredictionFigures predict(const std::string& name, const TimedSong& song, const SlotGrid& grid,
                          int capacity, const std::vector<std::string>& soundFonts) {
  const TempoMap tempo(song);
  // The model at unlimited capacity, and the voices it gives each note.
  std::map<std::tuple<int, int, std::int64_t>, std::deque<int>> weights;
  SoundingSettings settings;
  settings.model.capacity = Unlimited;
  settings.parts = TwoPortParts;
  // A key struck twice within one block gives the same map key, so the voices queue up in the
  // order struck.
  settings.onNote = [&](std::uint32_t tick, int part, int key, int voices) {
    weights[std::make_tuple(part, key, blockOf(tempo.microsAt(tick)))].push_back(voices);
  };
  const ModelResult model = countSounding(song, grid, settings, builtinTable());

  // The engine: each note lives from its first voice's start to its last
  // voice's end, weighted by the voices the model gave it.
  const EngineRun run = render(messagesOf(song), Unlimited, soundFonts);
  struct Life {
    int channel = 0;
    int key = 0;
    std::int64_t start = INT64_MAX;
    std::int64_t end = 0;
  };
  std::map<unsigned, Life> notes;
  for (const VoiceLife& v : run.voices) {
    Life& l = notes[v.note];
    l.channel = v.channel;
    l.key = v.key;
    l.start = std::min(l.start, v.start);
    l.end = std::max(l.end, v.end);
  }
  // Holds changes, not totals: a note of weight 2 from block 3 to 7 adds 2 at 3 and takes 2 off at
  // 7, sounding in blocks 3 to 6. The extra element takes ends at the end of the run.
  std::vector<int> change(run.sounding.size() + 1, 0);
  for (const auto& [id, l] : notes) {
    auto& queue = weights[std::make_tuple(l.channel, l.key, l.start)];
    // A rendered note with no model note of its channel, key and start block adds nothing to the
    // engine's totals.
    if (queue.empty()) continue;
    const int w = queue.front();
    queue.pop_front();
    change[static_cast<std::size_t>(l.start)] += w;
    change[static_cast<std::size_t>(
        std::min<std::int64_t>(l.end, static_cast<std::int64_t>(run.sounding.size())))] -= w;
  }
  const int slots = std::max(1, grid.slots());
  std::vector<int> engine(static_cast<std::size_t>(slots), 0);
  int now = 0;
  for (std::size_t b = 0; b < run.sounding.size(); ++b) {
    now += change[b];
    // A block holds the events of the half block around its start, and its
    // voices are in use to its end: it counts in the slot of its end, which
    // lies after those events (the model keeps the song's own times, not
    // the engine's blocks, so that a block across a slot's start would put
    // a note struck at that start in the slot before).
    int slot = grid.slotOf(tempo.tickAt(usOfBlock(static_cast<std::int64_t>(b) + 1) - 1));
    // The release tail past the grid's end counts in the last slot.
    if (slot < 0) slot = slots - 1;
    engine[static_cast<std::size_t>(slot)] = std::max(engine[static_cast<std::size_t>(slot)], now);
  }
  std::vector<int> predicted(static_cast<std::size_t>(slots), 0);
  for (std::size_t s = 0; s < predicted.size() && s < model.slots.size(); ++s)
    predicted[s] = model.slots[s].total;

  PredictionFigures f;
  f.song = name;
  f.slots = slots;
  double sum = 0;
  for (std::size_t s = 0; s < engine.size(); ++s) {
    sum += std::abs(engine[s] - predicted[s]);
    const bool e = engine[s] > capacity;
    const bool m = predicted[s] > capacity;
    f.engineOver += e ? 1 : 0;
    f.modelOver += m ? 1 : 0;
    f.bothOver += e && m ? 1 : 0;
    f.enginePeak = std::max(f.enginePeak, engine[s]);
    f.modelPeak = std::max(f.modelPeak, predicted[s]);
  }
  f.meanAbsoluteDifference = sum / slots;
  f.engineTotals = engine;
  f.modelTotals = predicted;
  f.correlation = pearson(engine, predicted);
  // With 4 slots over in the engine, 5 in the model and 3 in both, recall is 0.75 and precision
  // 0.6. Either is 1 when its own side has no slot over.
  f.recall = f.engineOver > 0 ? static_cast<double>(f.bothOver) / f.engineOver : 1;
  f.precision = f.modelOver > 0 ? static_cast<double>(f.bothOver) / f.modelOver : 1;
  f.engineVoicesPerNote =
      notes.empty() ? 0
                    : static_cast<double>(run.voices.size()) / static_cast<double>(notes.size());
  return f;
}

}  // namespace zelt2::engine
