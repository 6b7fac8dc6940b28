#pragma once
// The plain form of the RCP song's timed walk (song/rcp_song.h): each track
// decoded into SequenceEvents and walked whole into a song held in memory,
// by the walk as it was before it was made resumable. A held song fed by
// HeldSongFeed (song/timed_feed.h) is what RcpTimedStream must feed, event
// for event; none of it is part of the program.

#include "io/byte_stream.h"
#include "io/result.h"
#include "song/rcp_song.h"

namespace zelt2::reference {

// The same contract as readRcpTimed.
Result<RcpTimedSong> readRcpTimedPlain(ReadStream& in);

}  // namespace zelt2::reference
