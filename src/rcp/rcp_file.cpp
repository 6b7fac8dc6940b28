/*
 * Walks past the tracks to see whether the trailer opens with WinTrailer, and words the refusal of
 * oversized files.
 */
#include "rcp/rcp_file.h"

namespace zelt2 {

Result<TrailerCheck> checkTrailer(ReadStream& in, int trackCount) {
  in.seek(FirstTrackPosition);
  TrailerCheck check;
  for (int t = 0; t < trackCount; ++t) {
    if (skipTrack(in) == TrackWalk::FileEnded) {
      // A read error can also end the walk, and must not pass for a short file.
      if (!in.status()) return in.status();
      check.tracksComplete = false;
      return check;
    }
  }
  Result<bool> win = trailerFollows(in);
  if (!win) return win.status();
  check.winVariant = *win;
  return check;
}

Result<bool> trailerFollows(ReadStream& in) {
  for (int i = 0; i < 4; ++i) {
    int b = in.get();
    // A negative b means no byte came: a three-byte trailer gives false.
    if (b < 0 || b != static_cast<unsigned char>(WinTrailer[i])) {
      if (!in.status()) return in.status();
      return false;
    }
  }
  return true;
}

std::string songSizeRefusal(std::uint64_t size) {
  if (size <= MaxSongSize) return {};
  return "too large for an RCPfile: " + std::to_string(size) + " bytes (at most " +
         std::to_string(MaxSongSize) + ")";
}

}  // namespace zelt2
