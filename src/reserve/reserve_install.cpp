#include "reserve/reserve_install.h"

#include <cstring>

#include "rcp/event.h"
#include "rcp/rewrite.h"
#include "rcp/track.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

Status installError(StatusKind kind, const ReadStream& in, const std::string& cause) {
  return Status::error(kind, "cannot install the reserve into " + in.name() + ": " + cause);
}

// A walk that met the end of the song inside track: ends the progress line.
Status walkFailure(const ReadStream& in, int track, std::ostream& console) {
  console << "\n";
  return truncatedSong(in, track);
}

void writeReserveTrack(WriteStream& out, int installTrack, std::size_t trackSize,
                       const MeasureVoiceMap& map, const ReserveSettings& settings) {
  std::uint8_t header[TrackHeaderSize] = {};
  writeU16(header, static_cast<std::uint16_t>(trackSize));
  header[TrackNumberOffset] = static_cast<std::uint8_t>(installTrack);
  std::memcpy(header + TrackCommentOffset, ReserveTrackComment, TrackCommentSize);
  out.write(header, TrackHeaderSize);
  writeReserveBody(out, map, settings);
  writeEvent(out, TrackEndEvent);
}

}  // namespace

std::size_t reserveTrackSize(const MeasureVoiceMap& map, const ReserveSettings& settings) {
  return TrackHeaderSize + reserveBodyLength(map, settings) + EventSize;
}

Status installReserveTrack(ReadStream& in, WriteStream& out, int installTrack, int trackCount,
                           const MeasureVoiceMap& map, const ReserveSettings& settings,
                           std::ostream& console) {
  if (settings.pattern != 0 && settings.pattern != 1) {
    return installError(StatusKind::Refused, in,
                        formatText("reserve pattern %d is neither 0 nor 1", settings.pattern));
  }
  if (installTrack < 1 || installTrack > trackCount) {
    return installError(StatusKind::Refused, in,
                        formatText("the song has no track %d", installTrack));
  }
  const std::size_t trackSize = reserveTrackSize(map, settings);
  if (trackSize > MaxTrackSize) {
    return installError(
        StatusKind::TooLarge, in,
        formatText("the reserve track of %d measure slots would be %zu bytes long, more than "
                   "the %zu a track can hold",
                   map.lastMeasure + 1, trackSize, MaxTrackSize));
  }

  console << "Ex.Install ";
  for (int t = 1; t < installTrack; ++t) {
    if (copyTrack(in, out) == TrackWalk::FileEnded) return walkFailure(in, t, console);
    console << ".";
  }
  writeReserveTrack(out, installTrack, trackSize, map, settings);
  console << ".";
  if (skipTrack(in) == TrackWalk::FileEnded) return walkFailure(in, installTrack, console);
  for (int t = installTrack + 1; t <= trackCount; ++t) {
    if (copyTrack(in, out) == TrackWalk::FileEnded) return walkFailure(in, t, console);
    console << ".";
  }
  console << " ok\n";
  return out.status();
}

RewriteJob reserveInstallJob(int installTrack, int trackCount, const MeasureVoiceMap& map,
                             const ReserveSettings& settings, std::ostream& console) {
  RewriteJob job;
  job.phase = "reserve install";
  job.trackBody = [installTrack, trackCount, &map, &settings, &console](ReadStream& in,
                                                                        WriteStream& out) {
    return installReserveTrack(in, out, installTrack, trackCount, map, settings, console);
  };
  job.keepTrailer = true;
  job.marker = InstallMarker;
  return job;
}

}  // namespace zelt2
