#include "convert/track_expansion.h"

#include <cstring>

#include "rcp/event.h"
#include "rcp/rewrite.h"
#include "rcp/track.h"

namespace zelt2 {

namespace {

void writeAddedTrack(WriteStream& out, int trackNumber) {
  std::uint8_t t[TrackHeaderSize];
  std::memset(t, 0, sizeof t);
  writeU16(t, static_cast<std::uint16_t>(BlankTrackSize));
  t[TrackNumberOffset] = static_cast<std::uint8_t>(trackNumber);
  t[TrackChannelOffset] = NoTrackChannel;
  std::memset(t + TrackCommentOffset, ' ', TrackCommentSize);
  out.write(t, sizeof t);
  writeEvent(out, TrackEndEvent);
}

}  // namespace

RewriteJob trackExpansionJob(const RcpHeader& header) {
  RewriteJob job;
  job.phase = "track expansion";
  const auto image = header.image;
  job.patchHeader = [image](std::array<std::uint8_t, RcpHeaderSize>& h) {
    h = image;
    h[TrackCountOffset] = static_cast<std::uint8_t>(ExpandedTrackCount);
  };
  job.trackBody = [](ReadStream& in, WriteStream& out) {
    for (int t = 1; t <= ShortTrackCount; ++t) {
      if (copyTrack(in, out) == TrackWalk::FileEnded) return truncatedSong(in, t);
    }
    // Each added track carries one more than its place as its number.
    for (int place = ShortTrackCount + 1; place <= ExpandedTrackCount; ++place) {
      writeAddedTrack(out, place + 1);
    }
    return Status::ok();
  };
  job.keepTrailer = false;
  return job;
}

Status expandTo36Tracks(const RcpHeader& header, const std::string& rcpPath,
                        const std::string& tmpDir, FileSystem& fs) {
  if (header.trackCount == ExpandedTrackCount) return Status::ok();
  return rewriteRcpFile(rcpPath, tmpDir, trackExpansionJob(header), fs);
}

}  // namespace zelt2
