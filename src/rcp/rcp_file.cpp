#include "rcp/rcp_file.h"

namespace zelt2 {

Status checkTrailer(ReadStream& in, int trackCount, bool& winVariant, bool* tracksComplete) {
  in.seek(FirstTrackPosition);
  winVariant = false;
  if (tracksComplete) *tracksComplete = true;
  for (int t = 0; t < trackCount; ++t) {
    if (skipTrack(in) == TrackWalk::FileEnded) {
      if (tracksComplete) *tracksComplete = false;
      return in.status();
    }
  }
  return trailerFollows(in, winVariant);
}

Status trailerFollows(ReadStream& in, bool& winVariant) {
  winVariant = false;
  for (int i = 0; i < 4; ++i) {
    int b = in.get();
    if (b < 0 || b != static_cast<unsigned char>(WinTrailer[i])) return in.status();
  }
  winVariant = true;
  return Status::ok();
}

std::string songSizeRefusal(std::uint64_t size) {
  if (size <= MaxSongSize) return {};
  return "too large for an RCPfile: " + std::to_string(size) + " bytes (at most " +
         std::to_string(MaxSongSize) + ")";
}

}  // namespace zelt2
