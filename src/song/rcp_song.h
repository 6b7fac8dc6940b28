#pragma once
// An RCP 2.0 song walked into a TimedSong (song/sequence_walk.h), for the
// slots that follow its measures: its 4-byte events decoded into the walk's
// events, a same-measure event's target found by its measure number
// (rcp/measure_index.h: a missing measure plays measure 0). The track
// header's tick offset (byte 6) and mute (byte 7) are read as the players
// read them.

#include "io/byte_stream.h"
#include "io/result.h"
#include "io/status.h"
#include "song/timed_song.h"

namespace zelt2 {

struct RcpTimedSong {
  TimedSong song;
  TimeSignature beat;  // the header's beat
};

// The header must have been accepted (magic, complete).
Result<RcpTimedSong> readRcpTimed(ReadStream& in);

}  // namespace zelt2
