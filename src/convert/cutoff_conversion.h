#pragma once
// Cutoff frequency conversion: TVF cutoff changes that a song sends as NRPN
// data entries (controller 98 = 0x20 selects the TVF cutoff, controller 6
// carries the value) become GS exclusive messages that make the part's CC2
// controller steer the cutoff, each followed by controller 17 = 86.
//
// Pass 1 (rewriteCutoffEvents) is the track body of the rewrite: it inserts
// the messages and recounts each track's size field. Inserting events moves
// the measures that same-measure events (0xFC) point at, so pass 2
// (relinkSameMeasures) copies the pass-1 file, header and tracks, with every
// same-measure pointer recomputed.
//
// Setup message, 28 bytes, once per track before its first converted entry
// (b: the GS part block of the track):
//   98 00 00 11 | F7 00 41 10 | F7 00 42 12 | F7 00 83 40 | F7 00 10+b 20 |
//   F7 00 81 84 | F7 00 F7 F7
//   the module receives F0 41 10 42 12 40 (10+b) 20 11 cs F7: part parameter
//   0x20 (CC2 controller number) = 17.
// Control message, 32 bytes, in place of each converted data entry
// (v: its value, step: its step time):
//   98 00 00 v | F7 00 41 10 | F7 00 42 12 | F7 00 83 40 | F7 00 20+b 51 |
//   F7 00 81 84 | F7 00 F7 F7 | EB step 11 56
//   the module receives F0 41 10 42 12 40 (20+b) 51 v cs F7 (CC2 TVF cutoff
//   control), then controller 17 = 86. The exclusive events take no time and
//   the control change keeps the step, so every later event keeps its time.

#include <cstdint>
#include <ostream>
#include <string>

#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/rewrite.h"

namespace zelt2 {

// Appended to the song by the conversion (35 bytes, no NUL).
constexpr const char* CutoffMarker = "ZELT2 Cutoff Frequency converted   ";

// Controller numbers of the module's two assignable controllers, and which
// of them (1: CC1, otherwise CC2) is made to steer the cutoff.
constexpr std::uint8_t assignableCc1Number = 16;
constexpr std::uint8_t assignableCc2Number = 17;
constexpr int cutoffCcSelect = 2;

// The GS part block of a track from its channel byte: 0x10-0x1F map like
// 0x00-0x0F; channel 10 is block 0, channels 1-9 blocks 1-9, 11-16 blocks
// 10-15. -1 for a byte of 0x20 or more (no channel): never converted.
int cutoffPartBlock(std::uint8_t channelByte);

// The whole phase as a rewrite job of two stages, with the marker
// "ZELT2 Cutoff Frequency converted   ". The job prints to `console`, which
// must outlive it.
//
// Stage 1 converts the events. The NRPN state (the last controller 98 value, and whether
// controller 100 came after it) runs on from track to track. Returns
// Truncated when the song ends inside a track, TooLarge when a converted
// track would not fit its 16-bit size field. quiet (front-end mode): prints
// nothing at all; otherwise "CF. Cv ", ESC "[s" and one "." per track.
//
// Stage 2 reads the tracks stage 1 wrote and writes them with every
// same-measure pointer recomputed (a measure that
// the track does not have gives 44, its first event). Prints ESC "[u", one
// "o" per track and " ok\n" unless quiet; with debug, one "%x %x %x\n" line
// per same-measure event (offset, low and high byte of the new word).
RewriteJob cutoffRewriteJob(int trackCount, bool quiet, bool debug, std::ostream& console);

}  // namespace zelt2
