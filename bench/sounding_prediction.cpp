// The prediction report of the sounding model: its per-slot totals, from
// its own calibrated tables, against FluidSynth playing each song, both
// weighting each note by the voice table:
//   ./build/bench/zelt2_sounding_prediction [SONG.rcp|.mid...]
//   ./build/bench/zelt2_sounding_prediction --mechanics [SONG.rcp|.mid...]
// Without songs: the demo song, mrf_test.rcp and mrf_yuno35pr.rcp of the
// folder ZELT2_REAL_SONGS names (when there), and (for the prediction) 20
// generated songs. RCP songs on 48-tick slots, generated songs on slots of
// 250 ms. --mechanics runs the mechanics proof's comparison on the songs
// instead (the test holds it on the generated songs): the model's allocator
// fed the lifetimes of the unlimited render and the engine's overflow rule,
// against the engine's runs at polyphony 24, 28 and 64, slots of 250 ms.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/song_file_kind.h"
#include "g36/g36_reader.h"
#include "io/byte_stream.h"
#include "smf/smf_reader.h"
#include "song/rcp_song.h"
#include "sound/engine_prediction.h"
#include "sound/engine_proof.h"

namespace {

using zelt2::engine::PredictionFigures;

// Used twice, as the limit handed to predict and as the number in the "slots over" heading, so the
// two stay in step. The mechanics comparison ignores it and has its own list of polyphonies.
constexpr int Capacity = 24;
constexpr int RcpSlotTicks = 48;
// Goes to fixedGrid as a tick count with no conversion, so a slot lasts 250 ms only while a tick
// of a generated song lasts one millisecond.
constexpr int GeneratedSlotMs = 250;
constexpr std::int64_t MechanicsSlotUs = 250000;

// Picks the reader from the file's bytes, not from its extension. On any failure it returns false
// and leaves `song` as it was, so callers can report the path and go on.
bool readSong(const std::string& path, zelt2::TimedSong& song) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  // A file that cannot be opened ends here as well as an empty one, because the iterators of a
  // failed stream yield nothing.
  if (bytes.empty()) return false;
  const zelt2::SongFileKind kind = zelt2::recogniseSong(bytes.data(), bytes.size());
  zelt2::ReadStream in(std::make_unique<zelt2::MemorySource>(bytes, path));
  switch (kind) {
    case zelt2::SongFileKind::Rcp: {
      zelt2::Result<zelt2::RcpTimedSong> read = zelt2::readRcpTimed(in);
      if (read) song = std::move(read->song);
      return read.isOk();
    }
    case zelt2::SongFileKind::G36: {
      zelt2::Result<zelt2::G36Song> read = zelt2::readG36(in);
      if (read) song = std::move(read->song);
      return read.isOk();
    }
    case zelt2::SongFileKind::Smf: {
      zelt2::Result<zelt2::SmfSong> read = zelt2::readSmf(in);
      if (read) song = std::move(read->song);
      return read.isOk();
    }
    // Spelled out in place of a default label, so a compiler's switch warning can point at a kind
    // added later without a case.
    case zelt2::SongFileKind::Unknown:
      break;
  }
  return false;
}

// Writes one Markdown row of nine cells, whose order must match the heading printed in main.
void print(const PredictionFigures& f) {
  std::printf("| %s | %d | %.2f | %.3f | %d / %d | %.2f | %.2f | %d / %d | %.2f |\n",
              f.song.c_str(), f.slots, f.meanAbsoluteDifference, f.correlation, f.engineOver,
              f.modelOver, f.recall, f.precision, f.enginePeak, f.modelPeak, f.engineVoicesPerNote);
  // Only the variable's presence counts, so even an empty value turns this on. Each slot prints as
  // slot:engine/model; 26 engine voices against 24 in slot 3 give "3:26/24". The loop is bounded
  // by the engine's totals, so the model's must be at least as long.
  if (std::getenv("ZELT2_PREDICTION_SLOTS") != nullptr) {
    for (std::size_t s = 0; s < f.engineTotals.size(); ++s)
      std::printf("%zu:%d/%d ", s, f.engineTotals[s], f.modelTotals[s]);
    std::printf("\n");
  }
}

void mechanics(const std::string& name, const zelt2::TimedSong& song,
               const std::vector<std::string>& fonts) {
  const std::vector<zelt2::engine::MidiMessage> messages = zelt2::engine::messagesOf(song);
  // Rendered once and reused for each polyphony below. It counts as unlimited only while the song
  // never needs more than 1024 voices at once.
  const zelt2::engine::EngineRun unlimited = zelt2::engine::render(messages, 1024, fonts);
  std::printf("| %s", name.c_str());
  int slots = 0;
  // Each pass adds two cells to the open row, so these values and their order must match the
  // headings in main.
  for (const int polyphony : {24, 28, 64}) {
    const zelt2::engine::EngineRun limited = zelt2::engine::render(messages, polyphony, fonts);
    const zelt2::engine::MechanicsFigures f =
        zelt2::engine::mechanics(messages, unlimited, limited, polyphony, MechanicsSlotUs);
    slots = f.slots;
    std::printf(" | %.3f | %d / %d", f.meanAbsoluteDifference, f.engineHeldCuts, f.modelHeldCuts);
  }
  std::printf(" | %d |\n", slots);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> fonts = zelt2::engine::defaultSoundFonts();
  if (fonts.empty()) {
    std::fprintf(stderr, "no FluidR3 SoundFonts (Debian: fluid-soundfont-gs)\n");
    return 77;
  }
  std::vector<std::string> paths(argv + 1, argv + argc);
  // Recognised only as the first argument; anywhere else it would be taken for a song path.
  const bool mechanicsOnly = !paths.empty() && paths.front() == "--mechanics";
  if (mechanicsOnly) paths.erase(paths.begin());
  // Taken after the option is removed and before the default songs are added, so --mechanics alone
  // still gets the defaults.
  const bool named = !paths.empty();
  if (paths.empty()) {
    paths.push_back(std::string(ZELT2_SOURCE_DIR) + "/examples/demo.rcp");
    const char* real = std::getenv("ZELT2_REAL_SONGS");
    for (const char* name : {"mrf_test.rcp", "mrf_yuno35pr.rcp"}) {
      // Must come before the string is built below, since making a std::string from a null pointer
      // is undefined.
      if (real == nullptr) break;
      const std::string p = std::string(real) + "/" + name;
      if (std::ifstream(p)) paths.push_back(p);
    }
  }
  if (mechanicsOnly) {
    std::printf(
        "| song | 24: MAD | 24: held cuts engine / model | 28: MAD | 28: held cuts | 64: MAD | "
        "64: held cuts | slots |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const std::string& path : paths) {
      zelt2::TimedSong song;
      if (!readSong(path, song)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        continue;
      }
      // Without a slash, find_last_of returns npos, and adding 1 wraps it to 0, so the whole path
      // becomes the name.
      mechanics(path.substr(path.find_last_of('/') + 1), song, fonts);
    }
    return 0;
  }
  std::printf(
      "| song | slots | mean abs. difference | correlation | slots over %d engine / model "
      "| recall | precision | peak engine / model | engine voices per note |\n",
      Capacity);
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::string& path : paths) {
    zelt2::TimedSong song;
    if (!readSong(path, song)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      continue;
    }
    // Scales the slot to the song's resolution: at 48 ticks per quarter it is 48 ticks, at 480 it
    // is 48 * 480 / 48 = 480, a quarter note in both cases. Multiplying first keeps the integer
    // division from losing ticks.
    const zelt2::SlotGrid grid =
        zelt2::fixedGrid(RcpSlotTicks * song.ticksPerQuarter / 48, song.endTick());
    const std::string name = path.substr(path.find_last_of('/') + 1);
    print(zelt2::engine::predict(name, song, grid, Capacity, fonts));
  }
  if (named) return 0;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const zelt2::TimedSong song =
        zelt2::engine::timedSongOf(zelt2::engine::generatedSong(seed, 12));
    const zelt2::SlotGrid grid = zelt2::fixedGrid(GeneratedSlotMs, song.endTick());
    print(zelt2::engine::predict("generated " + std::to_string(seed), song, grid, Capacity, fonts));
  }
  return 0;
}
