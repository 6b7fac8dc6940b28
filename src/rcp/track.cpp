#include "rcp/track.h"

namespace zelt2 {

bool readTrackHeader(ReadStream& in, TrackHeader& header) {
  return in.read(header.bytes.data(), TrackHeaderSize);
}

TrackWalk skipTrack(ReadStream& in) {
  if (!in.skip(TrackHeaderSize)) return TrackWalk::FileEnded;
  return skipEvents(in);
}

TrackWalk skipEvents(ReadStream& in) {
  for (;;) {
    // The whole events in the window: only their command bytes matter.
    std::size_t n = 0;
    const std::uint8_t* at = in.peek(n);
    const std::size_t whole = n - n % EventSize;
    for (std::size_t i = 0; i < whole; i += EventSize) {
      if (isTrackEnd(at[i])) {
        in.skip(i + EventSize);
        return TrackWalk::Ended;
      }
    }
    in.skip(whole);
    // An event across the window's end, or the end of the file.
    RcpEvent e;
    if (!readEvent(in, e)) return TrackWalk::FileEnded;
    if (isTrackEnd(e)) return TrackWalk::Ended;
  }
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
