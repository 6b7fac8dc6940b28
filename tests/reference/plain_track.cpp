/*
 * Walks one track event by event; a stream that runs dry before the track end gives FileEnded.
 */
#include "rcp/event.h"
#include "reference/plain_twins.h"

namespace zelt2::reference {

TrackWalk skipTrackPlain(ReadStream& in) {
  if (!in.skip(TrackHeaderSize)) return TrackWalk::FileEnded;
  RcpEvent e;
  while (readEvent(in, e)) {
    if (isTrackEnd(e)) return TrackWalk::Ended;
  }
  return TrackWalk::FileEnded;
}

}  // namespace zelt2::reference
