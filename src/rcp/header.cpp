/*
 * Reads the header image in one go, then takes the magic, track count and title from it.
 */
#include "rcp/header.h"

#include <cstring>

namespace zelt2 {

RcpHeader readRcpHeader(ReadStream& in) {
  RcpHeader h;
  in.seek(0);
  h.complete = in.read(h.image.data(), RcpHeaderSize);
  h.magicMatches =
      h.complete && std::memcmp(h.image.data() + MagicOffset, RcpMagic, MagicSize) == 0;
  h.trackCount = h.image[TrackCountOffset] == LongTrackCount ? LongTrackCount : ShortTrackCount;
  const char* title = reinterpret_cast<const char*>(h.image.data() + TitleOffset);
  // A title that fills all 64 bytes has no NUL, so the length is bounded.
  h.title.assign(title, strnlen(title, TitleSize));
  in.seek(FirstTrackPosition);
  return h;
}

}  // namespace zelt2
