#pragma once
// The prediction proof of the sounding model: with its own tables, measured
// on isolated notes, the model's per-slot totals against those of the
// engine playing the whole song. Both sides weight each note alike, by the
// voice table in force, so that what is compared is how long the notes
// sound; the engine's own layering (voices per note) is reported beside.

#include <cstdint>
#include <string>
#include <vector>

#include "song/slot_grid.h"
#include "song/timed_song.h"
#include "sound/engine_render.h"

namespace zelt2::engine {

struct PredictionFigures {
  std::string song;
  int slots = 0;
  double meanAbsoluteDifference = 0;
  double correlation = 0;
  int engineOver = 0;  // slots over the capacity, by the engine's lifetimes
  int modelOver = 0;
  int bothOver = 0;
  double recall = 0;     // of the engine's slots over, the share the model finds
  double precision = 0;  // of the model's slots over, the share that are
  double engineVoicesPerNote = 0;
  int enginePeak = 0;
  int modelPeak = 0;
  std::vector<int> engineTotals;  // per slot
  std::vector<int> modelTotals;
};

// The song's events as the engine receives them, in time order.
std::vector<MidiMessage> messagesOf(const TimedSong& song);

// A generated song (engine_proof.h) as a timed song: 1 tick a millisecond.
TimedSong timedSongOf(const std::vector<MidiMessage>& messages);

PredictionFigures predict(const std::string& name, const TimedSong& song, const SlotGrid& grid,
                          int capacity, const std::vector<std::string>& soundFonts);

}  // namespace zelt2::engine
