#pragma once
// The RCP sequence file ("RCM-PC98V2.0"), as this tool reads and writes it.
// All numbers are little-endian.
//
// File: header (rcp/header.h, 1414 bytes) | 18 or 36 tracks (rcp/track.h)
//       | trailer (any bytes, maybe none)
//
// Events are described in rcp/event.h, exclusive messages in
// rcp/gs_exclusive.h, the measures of a track in rcp/measure_index.h.

#include <cstdint>
#include <string>

#include "io/byte_stream.h"
#include "io/result.h"
#include "io/status.h"
#include "rcp/event.h"
#include "rcp/header.h"
#include "rcp/track.h"

namespace zelt2 {

constexpr const char* WinTrailer = "RCFW";

// Files larger than this are no RCP songs: tracks have 16-bit sizes, so a
// song of 36 tracks is at most a few MB. Both programs refuse them.
constexpr std::uint64_t MaxSongSize = std::uint64_t{64} * 1024 * 1024;
// Why a file of `size` bytes is no song: "too large for an RCPfile:
// 4294967296 bytes (at most 67108864)"; empty when it is not too large.
std::string songSizeRefusal(std::uint64_t size);

struct TrailerCheck {
  bool winVariant = false;     // the trailer begins with "RCFW"
  bool tracksComplete = true;  // every track ended before the file did
};

// From FirstTrackPosition, passes over trackCount tracks and tells whether
// the next 4 bytes are "RCFW". Missing bytes count as 0xFF. Fails with the
// stream's read error, if it met one.
Result<TrailerCheck> checkTrailer(ReadStream& in, int trackCount);
// Whether the next 4 bytes, from the stream's position, are "RCFW": the
// trailer test of checkTrailer for a stream that already stands after the
// tracks. Fails with the stream's read error, if it met one.
Result<bool> trailerFollows(ReadStream& in);

}  // namespace zelt2
