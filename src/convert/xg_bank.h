#pragma once
// GS bank to XG bank conversion: every control change with controller 32
// (bank select LSB) gets the value 0, on every track and channel, so that a
// GS song selects the XG module's basic banks. Only events whose command
// byte is 0xEB count: exclusive data that happens to read EB 20 is copied
// as it is, like everything else (track headers and size fields included).

#include <ostream>
#include <string>

#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/rewrite.h"

namespace zelt2 {

// Appended to the song by the conversion (31 bytes, no NUL).
constexpr const char* XgBankMarker = "ZELT2 GS control32 converted   ";

// The whole phase as a rewrite job of one stage, with the marker
// "ZELT2 GS control32 converted   ". The job prints to `console`, which must
// outlive it. Prints "GSbankCv ", one "." per track and " ok\n". Returns
// Truncated when the song ends inside a track.
RewriteJob xgBankRewriteJob(int trackCount, std::ostream& console);

}  // namespace zelt2
