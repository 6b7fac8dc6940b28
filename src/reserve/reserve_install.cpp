/*
 * Builds a rewrite job with one stage that copies a song track by track and puts a newly generated
 * reserve track in the place of one of them. The stage's begin step refuses bad settings and works
 * out the track size, its track step writes or copies, and its end step finishes the console line.
 * The size passes from begin to the track step through a shared value, so begin has to run first.
 */
#include "reserve/reserve_install.h"

#include <cstring>
#include <memory>

#include "rcp/event.h"
#include "rcp/rewrite.h"
#include "rcp/track.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

Status installError(StatusKind kind, const ReadStream& in, const std::string& cause) {
  return Status::error(kind, "cannot install the reserve into " + in.name() + ": " + cause);
}

void writeReserveTrack(WriteStream& out, int installTrack, std::size_t trackSize,
                       const MeasureVoiceMap& map, const ReserveSettings& settings) {
  std::uint8_t header[TrackHeaderSize] = {};
  // The field is 16 bits wide; the begin step has already turned down sizes above MaxTrackSize,
  // before this cast.
  writeU16(header, static_cast<std::uint16_t>(trackSize));
  header[TrackNumberOffset] = static_cast<std::uint8_t>(installTrack);
  // Copies the full field width, so ReserveTrackComment must hold at least TrackCommentSize bytes,
  // padding included.
  std::memcpy(header + TrackCommentOffset, ReserveTrackComment, TrackCommentSize);
  out.write(header, TrackHeaderSize);
  writeReserveBody(out, map, settings);
  // The body writer leaves out the track end, so it is added here; reserveTrackSize counts it as
  // its last EventSize.
  writeEvent(out, TrackEndEvent);
}

}  // namespace

std::size_t reserveTrackSize(const MeasureVoiceMap& map, const ReserveSettings& settings) {
  return TrackHeaderSize + reserveBodyLength(map, settings) + EventSize;
}

namespace {

TrackStage installStage(int installTrack, int trackCount, const MeasureVoiceMap& map,
                        const ReserveSettings& settings) {
  // Only the pointer is kept: the map must outlive the job and stay unchanged between begin and
  // the track step, or the size field would no longer match the body.
  const MeasureVoiceMap* m = &map;
  // A copy: the job runs in the chain's pass, after the caller's settings
  // may be gone.
  auto r = std::make_shared<const ReserveSettings>(settings);
  auto trackSize = std::make_shared<std::size_t>(0);
  TrackStage stage;
  stage.tracks = trackCount;
  stage.begin = [installTrack, trackCount, m, r, trackSize](const ReadStream& in,
                                                            std::ostream& console) {
    const ReserveSettings& settings = *r;
    // Checked before the size is computed, because another pattern has a body length of 0 and
    // would pass the size check as an empty track.
    if (settings.pattern != 0 && settings.pattern != 1) {
      return installError(StatusKind::Refused, in,
                          formatText("reserve pattern %d is neither 0 nor 1", settings.pattern));
    }
    if (installTrack < 1 || installTrack > trackCount) {
      return installError(StatusKind::Refused, in,
                          formatText("the song has no track %d", installTrack));
    }
    *trackSize = reserveTrackSize(*m, settings);
    if (*trackSize > MaxTrackSize) {
      return installError(
          StatusKind::TooLarge, in,
          formatText("the reserve track of %d measure slots would be %zu bytes long, more than "
                     "the %zu a track can hold",
                     m->lastMeasure + 1, *trackSize, MaxTrackSize));
    }
    console << "Ex.Install ";
    return Status::ok();
  };
  stage.track = [installTrack, m, r, trackSize](int track, ReadStream& in, WriteStream& out,
                                                std::ostream& console) {
    if (track == installTrack) {
      writeReserveTrack(out, installTrack, *trackSize, *m, *r);
      console << ".";
      // The old track is read past and dropped, which leaves the input at the next track's header.
      // A song that ends inside the replaced track still fails, though the new track has been
      // written by then.
      if (skipTrack(in) == TrackWalk::FileEnded) return truncatedSong(in, track);
      return Status::ok();
    }
    if (copyTrack(in, out) == TrackWalk::FileEnded) return truncatedSong(in, track);
    console << ".";
    return Status::ok();
  };
  stage.end = [](WriteStream&, std::ostream& console) {
    console << " ok\n";
    return Status::ok();
  };
  return stage;
}

}  // namespace

RewriteJob reserveInstallJob(int installTrack, int trackCount, const MeasureVoiceMap& map,
                             const ReserveSettings& settings, std::ostream& console) {
  RewriteJob job;
  job.phase = "reserve install";
  job.stages.push_back(installStage(installTrack, trackCount, map, settings));
  // Held by address as well, so the console stream must live until the job has run.
  job.console = &console;
  job.keepTrailer = true;
  job.marker = InstallMarker;
  return job;
}

}  // namespace zelt2
