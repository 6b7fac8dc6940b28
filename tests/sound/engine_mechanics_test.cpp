// The model's allocator against FluidSynth: fed the voice lifetimes of an
// unlimited render and the engine's overflow rule, it reproduces the
// engine's runs at polyphony 24, 28 and 64.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "io/byte_stream.h"
#include "song/rcp_song.h"
#include "sound/engine_prediction.h"
#include "sound/engine_proof.h"

namespace zelt2::engine {
namespace {

constexpr std::int64_t SlotUs = 250000;

// Over the generated songs, at each polyphony: the per-slot totals within a
// mean absolute difference of 0.25 voices, and the voices of held notes
// that are cut within 10 %.
TEST(EngineMechanics, TheAllocatorReproducesTheEnginesRuns) {
  const std::vector<std::string> fonts = defaultSoundFonts();
  if (fonts.empty()) GTEST_SKIP() << "no FluidR3 SoundFonts (Debian: fluid-soundfont-gs)";
  const int polyphonies[] = {24, 28, 64};
  std::array<double, 3> difference{};
  std::array<int, 3> slots{};
  std::array<int, 3> engineCuts{};
  std::array<int, 3> modelCuts{};
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    const std::vector<MidiMessage> song = generatedSong(seed, 12);
    const EngineRun unlimited = render(song, 1024, fonts);
    for (std::size_t p = 0; p < 3; ++p) {
      const EngineRun limited = render(song, polyphonies[p], fonts);
      const MechanicsFigures f = mechanics(song, unlimited, limited, polyphonies[p], SlotUs);
      std::printf(
          "song %2llu polyphony %2d: slots %3d, mean |difference| %.3f, held cuts %d / %d\n",
          static_cast<unsigned long long>(seed), polyphonies[p], f.slots, f.meanAbsoluteDifference,
          f.engineHeldCuts, f.modelHeldCuts);
      difference[p] += f.meanAbsoluteDifference * f.slots;
      slots[p] += f.slots;
      engineCuts[p] += f.engineHeldCuts;
      modelCuts[p] += f.modelHeldCuts;
    }
  }
  for (std::size_t p = 0; p < 3; ++p) {
    const double mad = difference[p] / slots[p];
    std::printf(
        "polyphony %d: mean |difference| %.3f over %d slots, held cuts engine %d, model %d\n",
        polyphonies[p], mad, slots[p], engineCuts[p], modelCuts[p]);
    EXPECT_LE(mad, 0.25) << "polyphony " << polyphonies[p];
    EXPECT_LE(std::abs(engineCuts[p] - modelCuts[p]), engineCuts[p] / 10)
        << "polyphony " << polyphonies[p];
  }
  EXPECT_GT(engineCuts[0], 0);
}

// A song on both ports: its melodic parts moved to port B are the
// engine's channels 16-19 and the model's parts 17-20, and the allocator
// still follows the engine.
TEST(EngineMechanics, TheAllocatorFollowsTheEngineOnPortB) {
  const std::vector<std::string> fonts = defaultSoundFonts();
  if (fonts.empty()) GTEST_SKIP() << "no FluidR3 SoundFonts (Debian: fluid-soundfont-gs)";
  std::vector<MidiMessage> song = generatedSong(7, 8);
  for (MidiMessage& m : song) {
    if ((m.status & 0x0F) < 4) m.port = 1;
  }
  const EngineRun unlimited = render(song, 1024, fonts);
  const EngineRun limited = render(song, 24, fonts);
  const MechanicsFigures f = mechanics(song, unlimited, limited, 24, SlotUs);
  EXPECT_GT(f.engineHeldCuts, 0);
  EXPECT_EQ(f.modelHeldCuts, f.engineHeldCuts);
  EXPECT_LE(f.meanAbsoluteDifference, 0.25);
}

// The demo song as the walk plays it (its own programs, gates and drum part),
// held to the same targets at each polyphony.
TEST(EngineMechanics, TheAllocatorReproducesTheEngineOnTheDemoSong) {
  const std::vector<std::string> fonts = defaultSoundFonts();
  if (fonts.empty()) GTEST_SKIP() << "no FluidR3 SoundFonts (Debian: fluid-soundfont-gs)";
  std::ifstream file(ZELT2_DEMO_SONG, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  ASSERT_FALSE(bytes.empty()) << "examples/demo.rcp is missing";
  ReadStream in(std::make_unique<MemorySource>(bytes, "demo.rcp"));
  const Result<RcpTimedSong> read = readRcpTimed(in);
  ASSERT_TRUE(read.isOk());
  const std::vector<MidiMessage> song = messagesOf(read->song);
  const EngineRun unlimited = render(song, 1024, fonts);
  for (const int polyphony : {24, 28, 64}) {
    const EngineRun limited = render(song, polyphony, fonts);
    const MechanicsFigures f = mechanics(song, unlimited, limited, polyphony, SlotUs);
    std::printf("demo polyphony %2d: slots %3d, mean |difference| %.3f, held cuts %d / %d\n",
                polyphony, f.slots, f.meanAbsoluteDifference, f.engineHeldCuts, f.modelHeldCuts);
    EXPECT_LE(f.meanAbsoluteDifference, 0.25) << "polyphony " << polyphony;
    EXPECT_LE(10 * std::abs(f.engineHeldCuts - f.modelHeldCuts), f.engineHeldCuts)
        << "polyphony " << polyphony;
  }
}

}  // namespace
}  // namespace zelt2::engine
