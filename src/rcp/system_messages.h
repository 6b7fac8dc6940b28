#pragma once
// The GS system messages a song sends itself (Voice Reserve, GS reset,
// system mode set), track by track, as written (repeats and same-measure
// references not followed): by an exclusive message (0x98 and the
// continuation events that carry its bytes) or by a Roland base address
// event and a parameter event. The base address holds on into the tracks
// after it.

#include <functional>

#include "io/byte_stream.h"
#include "rcp/gs_messages.h"
#include "rcp/track.h"

namespace zelt2 {

struct SystemMessageAt {
  int track = 0;    // 1-based
  long tick = 0;    // of the event that sends it, from the track's start
  int measure = 1;  // 1-based: the measure ends before it in its track, plus one
  GsSystemMessage message = GsSystemMessage::None;
};

// From FirstTrackPosition, for tracks 1 to trackCount: onTrack (optional)
// with each track's header before its events, onMessage with each GS
// system message. Stops at the end of the file; the stream's status tells
// of a read error.
void walkSystemMessages(ReadStream& in, int trackCount,
                        const std::function<void(int track, const TrackHeader& header)>& onTrack,
                        const std::function<void(const SystemMessageAt& at)>& onMessage);

}  // namespace zelt2
