/*
 * Grows a song of 18 tracks by copying them byte for byte and appending empty ones up to
 * ExpandedTrackCount. The job only describes the work; the rewrite chain carries it out: header
 * patch, one step per old track, then the end step that adds the new ones.
 */
#include "rcp/track_expansion.h"

#include <cstring>

#include "rcp/rewrite.h"

namespace zelt2 {

namespace {

constexpr int OldTrackCount = 18;

void writeAddedTrack(WriteStream& out, int trackNumber) {
  std::uint8_t t[AddedTrackSize];
  std::memset(t, 0, sizeof t);
  writeU16(t, static_cast<std::uint16_t>(AddedTrackSize));
  t[2] = static_cast<std::uint8_t>(trackNumber);
  t[TrackChannelOffset] = 0xFF;
  std::memset(t + TrackCommentOffset, ' ', TrackCommentSize);
  std::memset(t + TrackHeaderSize, cmd::TrackEnd, EventSize);
  out.write(t, sizeof t);
}

}  // namespace

RewriteJob trackExpansionJob(const RcpHeader& header) {
  RewriteJob job;
  job.phase = "track expansion";
  // Copied, because a queued job can run after `header` is gone.
  const auto image = header.image;
  // Replaces the whole header, so a patch made by an earlier job in the chain would be lost.
  job.patchHeader = [image](std::array<std::uint8_t, RcpHeaderSize>& h) {
    h = image;
    h[TrackCountOffset] = static_cast<std::uint8_t>(ExpandedTrackCount);
  };
  TrackStage stage;
  stage.tracks = OldTrackCount;
  stage.quiet = true;  // prints nothing
  stage.track = [](int track, ReadStream& in, WriteStream& out, std::ostream&) {
    if (copyTrack(in, out) == TrackWalk::FileEnded) return truncatedSong(in, track);
    return Status::ok();
  };
  stage.end = [](WriteStream& out, std::ostream&) {
    // Each added track carries one more than its place as its number.
    for (int place = OldTrackCount + 1; place <= ExpandedTrackCount; ++place) {
      // Place 19 gets number 20.
      writeAddedTrack(out, place + 1);
    }
    return Status::ok();
  };
  job.stages.push_back(std::move(stage));
  // Nothing is printed; a stream without a buffer takes no text.
  static std::ostream silent(nullptr);
  // Static, as the job holds only a pointer and runs after this function returns.
  job.console = &silent;
  // The new file ends with the last added track's end event.
  job.keepTrailer = false;
  return job;
}

Status expandTo36Tracks(const RcpHeader& header, const std::string& rcpPath,
                        const std::string& tmpDir, FileSystem& fs) {
  if (header.trackCount == ExpandedTrackCount) return Status::ok();
  return rewriteRcpFile(rcpPath, tmpDir, trackExpansionJob(header), fs);
}

}  // namespace zelt2
