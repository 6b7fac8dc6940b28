#include "rcp/rcp_file.h"

#include <cstring>

namespace zelt2 {

RcpHeader readRcpHeader(ReadStream& in) {
  RcpHeader h;
  in.seek(0);
  h.complete = in.read(h.image.data(), RcpHeaderSize);
  h.magicMatches =
      h.complete && std::memcmp(h.image.data() + MagicOffset, RcpMagic, MagicSize) == 0;
  h.trackCount = h.image[TrackCountOffset] == 36 ? 36 : 18;
  const char* title = reinterpret_cast<const char*>(h.image.data() + TitleOffset);
  h.title.assign(title, strnlen(title, TitleSize));
  in.seek(FirstTrackPosition);
  return h;
}

bool readTrackHeader(ReadStream& in, TrackHeader& header) {
  return in.read(header.bytes.data(), TrackHeaderSize);
}

TrackWalk skipTrack(ReadStream& in) {
  if (!in.skip(TrackHeaderSize)) return TrackWalk::FileEnded;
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

TrackWalk skipTrackPlain(ReadStream& in) {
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

}  // namespace zelt2
