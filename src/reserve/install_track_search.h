#pragma once
// The search for the track that receives the reserve when none is named
// ("-S" alone): a reserve track that this tool installed before, else the
// first blank track. So a run after an edit of the song replaces its own
// reserve instead of stacking a second one beside it.
//
// A track counts as such a reserve track when both hold:
//   - its comment is "Voice Reserve Ex. by ZELT2", padded with blanks or
//     NULs to the 36 bytes of the field;
//   - its events, up to the track end (the first event with command FE),
//     are a reserve track body and nothing else: the 20 prologue events
//     byte for byte, then one or more measures, each
//       a reserve event sequence (98 step 00 00, F7 00 41 10, F7 00 42 12,
//         F7 00 83 40, F7 00 01 10, eight F7 00 v v with every value 0-7F,
//         F7 00 84 F7)  or  a rest (3C step 00 00),
//       then any number of rests (3C step 00 00),
//       then a measure end (FD 00 00 00).
// The steps are free (an earlier run may have had another interval) and so
// are the other header bytes (channel, start tick, size field), which a
// sequencer may have changed. A track of the user's with the same comment
// but any other event is not taken.

#include "count/track_map.h"
#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/rcp_file.h"

namespace zelt2 {

// Whether the comment field of the header is the reserve track's.
bool hasReserveComment(const TrackHeader& header);

// Reads the events from the stream's position (just after a track header)
// through the end of the track, and tells whether they form a reserve
// track body as above. FileEnded when the file ends first (no reserve body
// then).
struct ReserveBodyWalk {
  TrackWalk walk = TrackWalk::Ended;
  bool reserveBody = false;
};
ReserveBodyWalk readReserveBody(ReadStream& in);

// The 1-based number of the track that a search puts the
// reserve into, from FirstTrackPosition: the first reserve track this tool
// installed; if there is none, the first blank track (size field 48); 0
// when there is neither. A song that ends inside a track gives the first
// blank track before that place, or 0. Fails with the stream's read error,
// if it met one.
Result<int> findInstallTrack(ReadStream& in, int trackCount);
// The same search with the map of where the tracks start that a pass over
// the song's tracks made (count/track_map.h, for the same trackCount): it
// reads the headers, and the events only of the tracks whose comment is
// the reserve track's.
Result<int> findInstallTrack(ReadStream& in, int trackCount, const TrackMap& tracks);

// The 1-based number of the first reserve track this tool installed, the
// one a search takes (0: none), from FirstTrackPosition. Fails with the
// stream's read error, if it met one.
Result<int> findInstalledReserve(ReadStream& in, int trackCount);

// Whether track (1-based) of the song is a reserve track that this tool
// installed; false when the song ends before the track is whole.
bool holdsInstalledReserve(ReadStream& in, int track);

}  // namespace zelt2
