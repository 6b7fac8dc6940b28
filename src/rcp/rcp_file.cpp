#include "rcp/rcp_file.h"

namespace zelt2 {

Result<TrailerCheck> checkTrailer(ReadStream& in, int trackCount) {
  in.seek(FirstTrackPosition);
  TrailerCheck check;
  for (int t = 0; t < trackCount; ++t) {
    if (skipTrack(in) == TrackWalk::FileEnded) {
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
    if (b < 0 || b != static_cast<unsigned char>(WinTrailer[i])) {
      if (!in.status()) return in.status();
      return false;
    }
  }
  return true;
}

}  // namespace zelt2
