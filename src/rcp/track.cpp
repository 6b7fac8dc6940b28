#include "rcp/track.h"

namespace zelt2 {

bool readTrackHeader(ReadStream& in, TrackHeader& header) {
  return in.read(header.bytes.data(), TrackHeaderSize);
}

TrackWalk skipTrack(ReadStream& in) {
  if (!in.skip(TrackHeaderSize)) return TrackWalk::FileEnded;
  RcpEvent e;
  while (readEvent(in, e)) {
    if (isTrackEnd(e)) return TrackWalk::Ended;
  }
  return TrackWalk::FileEnded;
}

TrackWalk copyTrack(ReadStream& in, WriteStream& out) {
  TrackHeader h;
  StreamPos start = in.position();
  if (!readTrackHeader(in, h)) {
    // Copy what there was of the header.
    std::size_t have = static_cast<std::size_t>(in.position() - start);
    out.write(h.bytes.data(), have);
    return TrackWalk::FileEnded;
  }
  out.write(h.bytes.data(), TrackHeaderSize);
  std::uint8_t b[EventSize];
  for (;;) {
    StreamPos at = in.position();
    if (!in.read(b, EventSize)) {
      out.write(b, static_cast<std::size_t>(in.position() - at));
      return TrackWalk::FileEnded;
    }
    out.write(b, EventSize);
    if (isTrackEnd(b[0])) return TrackWalk::Ended;
  }
}

}  // namespace zelt2
