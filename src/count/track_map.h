#pragma once
// Where each track of the song starts and which channel byte it names.

#include <array>
#include <cstdint>

#include "io/byte_stream.h"

namespace zelt2 {

// Found by one pass over the tracks before the channels are counted, so
// that each channel's pass goes straight to its own tracks instead of
// reading every other track again. Tracks are walked event by event to find
// their ends, as skipTrack walks them.
struct TrackMap {
  static constexpr int MaxTracks = 36;
  std::array<StreamPos, MaxTracks> start{};
  std::array<std::uint8_t, MaxTracks> channel{};
  int tracks = 0;          // tracks whose header is in the file
  bool lastIsCut = false;  // the last of them ends before its end event
};

}  // namespace zelt2
