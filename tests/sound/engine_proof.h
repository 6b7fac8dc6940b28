#pragma once
// The mechanics proof of the sounding model: the model's allocator, fed the
// voice lifetimes of an unlimited render and the engine's overflow rule,
// against the engine's own runs at a limited polyphony.

#include <cstdint>
#include <string>
#include <vector>

#include "sound/engine_render.h"

namespace zelt2::engine {

struct MechanicsFigures {
  int polyphony = 0;
  int slots = 0;
  double meanAbsoluteDifference = 0;  // per-slot total, voices
  int engineHeldCuts = 0;             // voices of held notes the engine stopped early
  int modelHeldCuts = 0;
  std::vector<int> enginePeaks;  // per slot
  std::vector<int> modelPeaks;
};

// Per-slot most voices of a run, slots of slotUs.
std::vector<int> slotPeaks(const EngineRun& run, std::int64_t slotUs);

// Voices of held notes that the limited run ended earlier than the
// unlimited one (a steal, as the engine's own ends are the unlimited ones).
int heldCuts(const std::vector<MidiMessage>& messages, const EngineRun& unlimited,
             const EngineRun& limited);

MechanicsFigures mechanics(const std::vector<MidiMessage>& messages, const EngineRun& unlimited,
                           const EngineRun& limited, int polyphony, std::int64_t slotUs);

// A generated song of channel messages: chords of long notes, fast
// repeated notes, a sustain pedal, drums on channel 10; about seconds long.
std::vector<MidiMessage> generatedSong(std::uint64_t seed, int seconds);

}  // namespace zelt2::engine
