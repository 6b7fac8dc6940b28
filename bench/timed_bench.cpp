// The cost of counting one song in each format: an RCP 2.0 song by the
// classic count, the same notes as a Standard MIDI File and as a G36 song by
// their readers and the timed count, from bytes in memory. The figure to
// compare is the CPU time per note (ns/note).

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "count/count_engine.h"
#include "count/rhythm_parts.h"
#include "g36/g36_reader.h"
#include "rcp/header.h"
#include "smf/smf_reader.h"
#include "song/timed_count.h"
#include "support/timed_events.h"
#include "timed_songs.h"

namespace zelt2::bench {
namespace {

// Built on the first call and then shared by all the benchmarks. They call it ahead of their
// timing loops, so generating the songs is not part of any figure.
const std::vector<ThreeFormats>& songs() {
  static const std::vector<ThreeFormats> s = threeFormatSongs();
  return s;
}

// Call it after the timing loop. The library multiplies the notes by the iterations, divides by
// the CPU time and inverts the rate: 1000 notes over 100 iterations in 1 ms make 1e8 notes per
// second, shown as 10n.
void perNote(benchmark::State& state, const ThreeFormats& song, std::size_t bytes) {
  state.counters["notes"] = static_cast<double>(song.notes);
  state.counters["KB"] = static_cast<double>(bytes) / 1024;
  // Seconds per note (shown with an SI prefix: 11.5n is 11.5 ns).
  state.counters["per_note"] = benchmark::Counter(
      static_cast<double>(song.notes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CountRcp(benchmark::State& state) {
  const ThreeFormats& song = songs()[static_cast<std::size_t>(state.range(0))];
  // Both work areas are allocated once and reused, which keeps their allocation out of the timing;
  // the map is therefore reset in each iteration before counting.
  auto map = std::make_unique<MeasureVoiceMap>();
  auto work = std::make_unique<CountWork>();
  std::ostringstream quiet;
  for (auto _ : state) {
    // Reading uses up the stream, so each iteration needs a new one, and its set-up is part of the
    // measured time.
    ReadStream in(std::make_unique<MemorySource>(song.rcp));
    const RcpHeader header = readRcpHeader(in);
    RhythmPartFlags rhythm = defaultRhythmPartFlags();
    (void)scanRhythmParts(in, header.trackCount, rhythm, false, quiet);
    // Has to follow the scan that fills the flags and precede their copy into the settings.
    toChannelOrder(rhythm);
    CountSettings settings;
    settings.rhythm = rhythm;
    *map = MeasureVoiceMap{};
    (void)countVoices(in, header.trackCount, settings, fx::builtinVoiceTable(), *map, quiet, *work);
    benchmark::DoNotOptimize(map->lastMeasure);
    // Drops the text gathered in this iteration; otherwise the buffer would keep growing over the
    // run.
    quiet.str("");
  }
  state.SetLabel(song.name);
  perNote(state, song, song.rcp.size());
}

void BM_CountSmf(benchmark::State& state) {
  const ThreeFormats& song = songs()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    ReadStream in(std::make_unique<MemorySource>(song.smf));
    // The arrow on the temporary result yields an lvalue, so without std::move the whole song
    // would be copied inside the timed loop.
    const TimedSong timed = std::move(readSmf(in)->song);
    const SlotGrid grid =
        signatureGrid(timed.timeSignatures, timed.ticksPerQuarter, timed.endTick(), false);
    // New in each iteration, so that notes from one count cannot carry over into the next.
    TimedCountNotes countNotes;
    const PartVoiceMap map =
        countTimedSong(timed, grid, TimedCountSettings{}, fx::builtinVoiceTable(), countNotes);
    benchmark::DoNotOptimize(map.counts.data());
  }
  state.SetLabel(song.name);
  perNote(state, song, song.smf.size());
}

void BM_CountG36(benchmark::State& state) {
  const ThreeFormats& song = songs()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    ReadStream in(std::make_unique<MemorySource>(song.g36));
    const TimedSong timed = std::move(readG36(in)->song);
    // One slot per bar of the generated songs, which are 192 ticks long: the 128 bars of "typical"
    // span 24576 ticks.
    const SlotGrid grid = fixedGrid(192, timed.endTick());
    TimedCountNotes countNotes;
    const PartVoiceMap map =
        countTimedSong(timed, grid, TimedCountSettings{}, fx::builtinVoiceTable(), countNotes);
    benchmark::DoNotOptimize(map.counts.data());
  }
  state.SetLabel(song.name);
  perNote(state, song, song.g36.size());
}

// The SMF reader alone, and the timed count alone on a song already read.
void BM_ReadSmf(benchmark::State& state) {
  const ThreeFormats& song = songs()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    ReadStream in(std::make_unique<MemorySource>(song.smf));
    // The result lives until the end of the iteration, so freeing the song is timed along with
    // reading it.
    Result<SmfSong> read = readSmf(in);
    benchmark::DoNotOptimize(read->song.tracks.data());
  }
  state.SetLabel(song.name);
  perNote(state, song, song.smf.size());
}

// The G36 reader alone: its events read and its tracks walked into timed
// events.
void BM_ReadG36(benchmark::State& state) {
  const ThreeFormats& song = songs()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    ReadStream in(std::make_unique<MemorySource>(song.g36));
    Result<G36Song> read = readG36(in);
    benchmark::DoNotOptimize(read->song.tracks.data());
  }
  state.SetLabel(song.name);
  perNote(state, song, song.g36.size());
}

// Reading and building the grid happen once, before the loop, so only the count is timed. The KB
// counter still gives the size of the SMF bytes, though the loop does not read them.
void BM_TimedCount(benchmark::State& state) {
  const ThreeFormats& song = songs()[static_cast<std::size_t>(state.range(0))];
  ReadStream in(std::make_unique<MemorySource>(song.smf));
  const TimedSong timed = std::move(readSmf(in)->song);
  const SlotGrid grid =
      signatureGrid(timed.timeSignatures, timed.ticksPerQuarter, timed.endTick(), false);
  for (auto _ : state) {
    TimedCountNotes countNotes;
    const PartVoiceMap map =
        countTimedSong(timed, grid, TimedCountSettings{}, fx::builtinVoiceTable(), countNotes);
    benchmark::DoNotOptimize(map.counts.data());
  }
  state.SetLabel(song.name);
  perNote(state, song, song.smf.size());
}

// The range 0 to 2 indexes the list from threeFormatSongs without a bounds check, so it must
// change with the number of songs there. The unit affects the time columns, not per_note, which
// stays in seconds.
BENCHMARK(BM_ReadSmf)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimedCount)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadG36)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountRcp)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountSmf)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountG36)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelt2::bench

BENCHMARK_MAIN();
