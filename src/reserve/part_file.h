#pragma once
// The part file: the reserve track body behind an 8-byte header, for the
// user to take into a track of a song of their own choosing.
//
//   0  "RCPPR"   5  01   6  body length (u16, little-endian)   8  body
//
// Nothing follows the body (no track end event, no trailer); the file size
// is always the length field plus 8. Raw bytes, no line-end translation.

#include <cstddef>

#include "count/measure_voice_map.h"
#include "io/byte_stream.h"
#include "io/status.h"
#include "reserve/reserve_body.h"

namespace zelt2 {

constexpr const char* PartFileMagic = "RCPPR";
constexpr std::size_t PartFileMagicSize = 5;
constexpr std::uint8_t PartFileVersion = 0x01;
constexpr std::size_t PartFileHeaderSize = 8;

// Writes header and body into the open part file, then closes it (on every
// path). A body too long for the length field (TooLarge) and a pattern
// other than 0 and 1 (Refused) are found before anything is written, and
// leave the file empty. Otherwise the result is the stream's first write or
// close error, if any.
Status writePartFile(WriteStream& out, const MeasureVoiceMap& map, const ReserveSettings& settings);

}  // namespace zelt2
