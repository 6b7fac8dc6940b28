#pragma once
// SC-88 program conversion: on rhythm channels every drum-set program
// becomes the first program of its group of drum sets, and banks that the
// voice table does not know become 0, so that a song written for the SC-88
// plays its drum sets and tones on a module with fewer of them.
//
// Per event (byte 2 and byte 3 are rewritten; command and step never are):
//   E2 step p n   bank and program: bank n -> 0 when (n, p) is unknown to the
//                 voice table; program p -> baseDrumSet(p) on a rhythm channel
//   EB step 00 v  bank select: v -> 0 when (v, current program) is unknown
//                 and channel 1 (the first flag) is melodic, whatever the
//                 track's own channel
//   EC step p x   program change: p -> baseDrumSet(p) on a rhythm channel
// The current program is the last E2/EC program of the track as it stands in
// the file; it is 0 at the start of every track. Track headers are copied
// unchanged.

#include <cstdint>
#include <ostream>
#include <string>

#include "count/voice_table.h"
#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/channels.h"
#include "rcp/rewrite.h"

namespace zelt2 {

// Appended to the song by the conversion (28 bytes, no NUL).
constexpr const char* Program88Marker = "ZELT2 88program converted   ";

// Bounds of the drum-set groups: group k holds bound k <= p < bound k + 1.
constexpr std::uint8_t drumSetBounds[10] = {0, 8, 16, 24, 32, 40, 48, 56, 127, 255};

// The first program of a drum set's group: 0-7 -> 0, 8-15 -> 8, ...,
// 56-126 -> 56, 127 and above -> 127. Program 25 stays 25.
std::uint8_t baseDrumSet(std::uint8_t program);

// The whole phase as a rewrite job of one stage, with the marker
// "ZELT2 88program converted   ". The job keeps references to the table, the
// flags and the console, which must outlive it. `flags` in channel order; a track is on a
// rhythm channel when the channel its channel byte names (rcp/channels.h:
// 16-31 like 0-15, none above) has a flag that, read as a signed byte, is
// above 0. Prints
// "88ProgCv ", one "." per track and " ok\n". Returns Truncated when the
// song ends inside a track.
RewriteJob sc88RewriteJob(int trackCount, const VoiceTable& table, const RhythmPartFlags& flags,
                          std::ostream& console);

}  // namespace zelt2
