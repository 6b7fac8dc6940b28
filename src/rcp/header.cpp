/*
 * Loads the fixed-size header into an image and classifies the file from it: readRcpHeader fills
 * the struct, and songFormOf judges that alone, without the stream.
 */
#include "rcp/header.h"

#include <algorithm>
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
  // After a short read the position gives the number of bytes that arrived, which lets songFormOf
  // tell Empty from Truncated.
  h.length = static_cast<std::size_t>(std::min<StreamPos>(in.position(), RcpHeaderSize));
  h.magicMatches = h.complete && beginsWithRcpMagic(h.image.data() + MagicOffset, MagicSize);
  h.trackCount = h.image[TrackCountOffset] == LongTrackCount ? LongTrackCount : ShortTrackCount;
  const char* title = reinterpret_cast<const char*>(h.image.data() + TitleOffset);
  h.title.assign(title, strnlen(title, TitleSize));
  in.seek(FirstTrackPosition);
  return h;
}

SongForm songFormOf(const RcpHeader& header) {
  const std::uint8_t* start = header.image.data() + MagicOffset;
  if (header.length == 0) return SongForm::Empty;
  if (beginsWithRcp3Magic(start, header.length)) return SongForm::Rcp3;
  if (!beginsWithRcpMagic(start, header.length)) return SongForm::NotRcp;
  // Tested after the magic: a file of 5 bytes is NotRcp, one of just the 12 magic bytes is
  // Truncated.
  if (!header.complete) return SongForm::Truncated;
  return SongForm::Song;
}

}  // namespace zelt2
