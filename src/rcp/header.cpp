#include "rcp/header.h"

#include <algorithm>
#include <cstring>

namespace zelt2 {

RcpHeader readRcpHeader(ReadStream& in) {
  RcpHeader h;
  in.seek(0);
  h.complete = in.read(h.image.data(), RcpHeaderSize);
  h.length = static_cast<std::size_t>(std::min<StreamPos>(in.position(), RcpHeaderSize));
  h.magicMatches =
      h.complete && std::memcmp(h.image.data() + MagicOffset, RcpMagic, MagicSize) == 0;
  h.trackCount = h.image[TrackCountOffset] == LongTrackCount ? LongTrackCount : ShortTrackCount;
  const char* title = reinterpret_cast<const char*>(h.image.data() + TitleOffset);
  h.title.assign(title, strnlen(title, TitleSize));
  in.seek(FirstTrackPosition);
  return h;
}

SongForm songFormOf(const RcpHeader& header) {
  const auto startsWith = [&header](const char* magic) {
    const std::size_t n = std::strlen(magic);
    return header.length >= n && std::memcmp(header.image.data(), magic, n) == 0;
  };
  if (header.length == 0) return SongForm::Empty;
  if (startsWith(Rcp3Magic)) return SongForm::Rcp3;
  if (!startsWith(RcpMagic)) return SongForm::NotRcp;
  if (!header.complete) return SongForm::Truncated;
  return SongForm::Song;
}

}  // namespace zelt2
