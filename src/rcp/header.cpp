#include "rcp/header.h"

#include <cstring>

namespace zelt2 {

bool beginsWithRcpMagic(const std::uint8_t* bytes, std::size_t length) {
  return length >= MagicSize && std::memcmp(bytes, RcpMagic, MagicSize) == 0;
}

bool beginsWithRcp3Magic(const std::uint8_t* bytes, std::size_t length) {
  const std::size_t n = std::strlen(Rcp3Magic);
  return length >= n && std::memcmp(bytes, Rcp3Magic, n) == 0;
}

RcpHeader readRcpHeader(ReadStream& in) {
  RcpHeader h;
  in.seek(0);
  h.complete = in.read(h.image.data(), RcpHeaderSize);
  h.magicMatches = h.complete && beginsWithRcpMagic(h.image.data() + MagicOffset, MagicSize);
  h.trackCount = h.image[TrackCountOffset] == LongTrackCount ? LongTrackCount : ShortTrackCount;
  const char* title = reinterpret_cast<const char*>(h.image.data() + TitleOffset);
  h.title.assign(title, strnlen(title, TitleSize));
  in.seek(FirstTrackPosition);
  return h;
}

}  // namespace zelt2
