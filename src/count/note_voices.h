#pragma once
// The voices of one note event, added into the TickBuffer.
//
// Note event, 4 bytes: key (0x00-0x7F), step (ticks to the next event), gate
// (ticks the note sounds), velocity (0: the note does not sound).
//
// A melodic note takes the voice-table voices of its bank and program on
// every tick it sounds. A note that ends within its own step sounds for its
// gate; one that sounds on past the next event is looked up ahead in the
// file (soundingLength): a later sounding note of the same key cuts it, and
// it is counted one tick shorter than its sounding length.
// A rhythm note takes 1 or 2 voices (by the drum kit and key) on its first
// tick only.

#include <cstdint>

#include "count/look_ahead.h"
#include "count/measure_voice_map.h"
#include "io/byte_stream.h"
#include "rcp/rcp_file.h"

namespace zelt2 {

// The sounding length of a note of key with step < gate, read from the
// events after it (in stored order; repeats and same-measure events are not
// followed). in stands right after the note event and is returned there.
// The scan ends at a sounding note of the same key (the length is then the
// ticks up to it), when the gate runs out (the length is the gate), and at
// the track end event or the end of the file at the latest (the length is
// then the ticks up to there).
int soundingLength(ReadStream& in, std::uint8_t key, int step, int gate);

// The cells the melodic note e covers from its tick on (in stands right
// after it): its gate when it ends within its step, else one less than its
// sounding length. cache: where the look-ahead finds what earlier scans
// read (look_ahead.h), or null for the plain scan; the result is the same.
inline int melodicCells(ReadStream& in, const RcpEvent& e, LookAheadCache* cache) {
  const int gate = soundingGate(e);
  if (e.step >= gate) return gate;
  const int length = cache ? cachedSoundingLength(in, e.command, e.step, gate, *cache)
                           : soundingLength(in, e.command, e.step, gate);
  return length > 1 ? length - 1 : 0;
}

// Voices of one rhythm note of key with the drum kit of program (0-based).
std::uint8_t rhythmKitVoices(std::uint8_t program, std::uint8_t key);

// Adds the voices of the rhythm note e into cell tick alone.
inline void addRhythmNote(const RcpEvent& e, int tick, std::uint8_t program, TickBuffer& buffer) {
  if (sounds(e)) buffer.add(tick, 1, rhythmKitVoices(program, e.command));
}

}  // namespace zelt2
