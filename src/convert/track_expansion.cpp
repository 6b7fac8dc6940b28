/*
 * Turns an 18-track song into a 36-track one in two equivalent ways. The job's stage copies the
 * old tracks and then writes blank ones, while its view presents the same bytes through a source
 * that computes them on demand, without writing a file. Both take the blank tracks from one
 * builder and the header from the same image, so a change to the layout must keep the two in step.
 */
#include "convert/track_expansion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "rcp/event.h"
#include "rcp/rewrite.h"
#include "rcp/track.h"

namespace zelt2 {

namespace {

// Fills exactly BlankTrackSize bytes at t. Clearing them first supplies the zero header bytes that
// are not set below.
void addedTrack(std::uint8_t* t, int trackNumber) {
  std::memset(t, 0, BlankTrackSize);
  writeU16(t, static_cast<std::uint16_t>(BlankTrackSize));
  t[TrackNumberOffset] = static_cast<std::uint8_t>(trackNumber);
  t[TrackChannelOffset] = NoTrackChannel;
  std::memset(t + TrackCommentOffset, ' ', TrackCommentSize);
  const std::uint8_t end[EventSize] = {TrackEndEvent.command, TrackEndEvent.step,
                                       TrackEndEvent.gate, TrackEndEvent.velocity};
  std::memcpy(t + TrackHeaderSize, end, EventSize);
}

void writeAddedTrack(WriteStream& out, int trackNumber) {
  std::uint8_t t[BlankTrackSize];
  addedTrack(t, trackNumber);
  out.write(t, sizeof t);
}

// The expanded song over the old one: the patched header, the old song's
// bytes up to the end of its 18th track, the added tracks, nothing after.
class ExpandedSource : public ByteSource {
 public:
  ExpandedSource(std::unique_ptr<ByteSource> old,
                 const std::array<std::uint8_t, RcpHeaderSize>& header, StreamPos tracksEnd)
      : old_(std::move(old)), header_(header), tracksEnd_(tracksEnd) {
    // Place 19 lands at offset 0 and place 36 at 48 * 17 = 816, which fills the 864 bytes exactly.
    added_.resize(BlankTrackSize * (ExpandedTrackCount - ShortTrackCount));
    for (int place = ShortTrackCount + 1; place <= ExpandedTrackCount; ++place) {
      addedTrack(
          added_.data() + BlankTrackSize * static_cast<std::size_t>(place - ShortTrackCount - 1),
          place + 1);
    }
  }
  // Serves a request piece by piece across the three regions, so one read may start in the header
  // and end in an added track. got counts the bytes delivered so far, also when the old source
  // fails; it stays below n without an error only at the end of the song.
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override {
    got = 0;
    const StreamPos end = tracksEnd_ + added_.size();
    while (got < n && offset < end) {
      std::size_t take = 0;
      if (offset < RcpHeaderSize) {
        take = std::min<std::size_t>(n - got, RcpHeaderSize - offset);
        std::memcpy(out + got, header_.data() + offset, take);
      } else if (offset < tracksEnd_) {
        // Old offsets serve unchanged because the new header is as long as the old one. The limit
        // keeps the old trailer out.
        const auto want =
            static_cast<std::size_t>(std::min<StreamPos>(n - got, tracksEnd_ - offset));
        Status s = old_->readAt(offset, out + got, want, take);
        if (!s) return s;
        // Without this return the offset would stand still and the loop would never end.
        if (take == 0) return Status::ok();  // the old song got shorter: its end
      } else {
        const auto at = static_cast<std::size_t>(offset - tracksEnd_);
        take = std::min(n - got, added_.size() - at);
        std::memcpy(out + got, added_.data() + at, take);
      }
      got += take;
      offset += take;
    }
    return Status::ok();
  }
  const std::string& name() const override { return old_->name(); }

 private:
  std::unique_ptr<ByteSource> old_;
  std::array<std::uint8_t, RcpHeaderSize> header_;
  StreamPos tracksEnd_;
  std::vector<std::uint8_t> added_;
};

}  // namespace

RewriteJob trackExpansionJob(const RcpHeader& header) {
  RewriteJob job;
  job.phase = "track expansion";
  const auto image = header.image;
  // The image is captured by value, so the job does not depend on the caller's header staying
  // alive.
  job.patchHeader = [image](std::array<std::uint8_t, RcpHeaderSize>& h) {
    h = image;
    // Set after the copy, which would otherwise bring back the old count.
    h[TrackCountOffset] = static_cast<std::uint8_t>(ExpandedTrackCount);
  };
  TrackStage stage;
  stage.tracks = ShortTrackCount;
  stage.quiet = true;  // prints nothing
  stage.track = [](int track, ReadStream& in, WriteStream& out, std::ostream&) {
    if (copyTrack(in, out) == TrackWalk::FileEnded) return truncatedSong(in, track);
    return Status::ok();
  };
  stage.end = [](WriteStream& out, std::ostream&) {
    // Each added track carries one more than its place as its number.
    for (int place = ShortTrackCount + 1; place <= ExpandedTrackCount; ++place) {
      writeAddedTrack(out, place + 1);
    }
    return Status::ok();
  };
  job.stages.push_back(std::move(stage));
  // Nothing is printed; a stream without a buffer takes no text.
  static std::ostream silent(nullptr);
  // The job keeps only a pointer, so the stream is static to outlive this call.
  job.console = &silent;
  job.view = [image](std::unique_ptr<ByteSource> old) -> Result<std::unique_ptr<ByteSource>> {
    // Where the 18th track ends; a song that ends before it gets no view.
    ReadStream in(std::make_unique<BorrowedSource>(*old));
    in.seek(FirstTrackPosition);
    for (int t = 1; t <= ShortTrackCount; ++t) {
      if (skipTrack(in) == TrackWalk::FileEnded || !in.status().isOk()) {
        // A read error is told apart from a song that is merely too short: the first is returned
        // as a failure, the second as an empty pointer.
        if (!in.status().isOk()) return in.status();
        return std::unique_ptr<ByteSource>();
      }
    }
    std::array<std::uint8_t, RcpHeaderSize> header = image;
    header[TrackCountOffset] = static_cast<std::uint8_t>(ExpandedTrackCount);
    // Taken before old is moved into the new source; the reader only borrows it.
    const StreamPos tracksEnd = in.position();
    return std::unique_ptr<ByteSource>(
        std::make_unique<ExpandedSource>(std::move(old), header, tracksEnd));
  };
  job.keepTrailer = false;
  return job;
}

Status expandTo36Tracks(const RcpHeader& header, const std::string& rcpPath,
                        const std::string& tmpDir, FileSystem& fs) {
  // The job copies just 18 tracks, so running it on a 36-track song would replace tracks 19-36
  // with blanks.
  if (header.trackCount == ExpandedTrackCount) return Status::ok();
  return rewriteRcpFile(rcpPath, tmpDir, trackExpansionJob(header), fs);
}

}  // namespace zelt2
