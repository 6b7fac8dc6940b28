#pragma once
// The install: the track body that rebuilds a song with the reserve track
// in the place of one of its tracks. It runs inside the rewrite of the song
// file: the input stands at the first track of the old song, the output
// right after its copy of the header; the rewrite copies the trailer and
// appends the marker afterwards.
//
// The new track:
//   0  size (u16: 44 + body + 4)   2  track number (its place, 1-based)
//   3  00 00 00 00 00 (channel 1, start tick 0)
//   8  comment "Voice Reserve Ex. by ZELT2          " (36 bytes)
//  44  reserve track body   then  FE FE FE FE
//
// Every other track is copied byte for byte (its size field unchanged);
// the old track at that place is passed over whole, whatever it held.
// The rewrite job of the install carries InstallMarker.

#include <cstddef>
#include <ostream>
#include <string>

#include "count/measure_voice_map.h"
#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/rewrite.h"
#include "reserve/reserve_body.h"

namespace zelt2 {

// Appended to the song by the install (32 bytes, no NUL).
constexpr const char* InstallMarker = "ZELT2 Voice Reserve installed   ";
constexpr const char* ReserveTrackComment = "Voice Reserve Ex. by ZELT2          ";

// Size of the reserve track: header, body, end event.
std::size_t reserveTrackSize(const MeasureVoiceMap& map, const ReserveSettings& settings);

// The rewrite job of the install, one stage: it reads the trackCount tracks
// of the old song and writes the new ones, the reserve track at
// installTrack (1..trackCount); the old trailer is kept and InstallMarker
// appended. The job refers to map and console, which must outlive it (it
// may run later, in the chain's pass); it keeps a copy of settings. Prints
// "Ex.Install ", one "." per track and " ok\n".
//
// Refused before anything is read or printed: a pattern other than 0 and
// 1, or installTrack outside 1..trackCount (Refused); a reserve track too
// long for its 16-bit size field (TooLarge). A song that ends inside a track
// gives truncatedSong (Truncated, or the read error that cut it short; the
// progress line is then ended with "\n"), and the rewrite leaves the song as
// it was.
RewriteJob reserveInstallJob(int installTrack, int trackCount, const MeasureVoiceMap& map,
                             const ReserveSettings& settings, std::ostream& console);

}  // namespace zelt2
