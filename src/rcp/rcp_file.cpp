#include "rcp/rcp_file.h"

namespace zelt2 {

bool checkTrailer(ReadStream& in, int trackCount, bool* tracksComplete) {
  in.seek(FirstTrackPosition);
  if (tracksComplete) *tracksComplete = true;
  for (int t = 0; t < trackCount; ++t) {
    if (skipTrack(in) == TrackWalk::FileEnded) {
      if (tracksComplete) *tracksComplete = false;
      return false;
    }
  }
  for (int i = 0; i < 4; ++i) {
    int b = in.get();
    if (b < 0 || b != static_cast<unsigned char>(WinTrailer[i])) return false;
  }
  return true;
}

}  // namespace zelt2
