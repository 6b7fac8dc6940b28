#pragma once
// Widening an 18-track song to 36 tracks, in place.
//
// The new song: the header as read with the track count code (0x1E6) set to
// 36, the 18 tracks copied unchanged, then 18 added blank tracks of 48 bytes:
//   0  size 0x30 0x00   2  track number 20..37 (one more than its place)
//   3  0x00   4  channel 0xFF (none)   5  0x00 0x00 0x00
//   8  36 blanks (comment)   44  FE FE FE FE (track end)
// The old trailer ("RCFW" and earlier phase markers included) is dropped and
// no marker is appended. The rewrite is a job of the run's rewrite chain.

#include <string>

#include "io/file_system.h"
#include "io/status.h"
#include "rcp/header.h"
#include "rcp/rewrite.h"

namespace zelt2 {

// The added tracks are blank tracks (BlankTrackSize bytes).
constexpr int ExpandedTrackCount = LongTrackCount;

// The expansion as a rewrite job, for a song whose header `header` was read
// by readRcpHeader. A song that ends before the end event of its 18th track
// is refused (Truncated). Prints nothing.
RewriteJob trackExpansionJob(const RcpHeader& header);

// The expansion as a run of its own (rewriteRcpFile). A song whose header
// already says 36 tracks is left alone (Ok).
Status expandTo36Tracks(const RcpHeader& header, const std::string& rcpPath,
                        const std::string& tmpDir, FileSystem& fs = realFileSystem());

}  // namespace zelt2
