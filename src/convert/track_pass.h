#pragma once
// The walk that the event converters share: every track in turn behind the
// phase's console tag, one "." per track and " ok\n" at the end, as a stage
// of the rewrite chain.

#include <ostream>
#include <utility>

#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/rewrite.h"

namespace zelt2 {

// A stage that prints tag, calls convertTrack(track, in, out) for each
// track from 1 to trackCount with a "." after each, then " ok\n". A track
// that fails ends the console line and its Status is the stage's.
template <class ConvertTrack>
TrackStage eachTrackStage(int trackCount, const char* tag, ConvertTrack convertTrack) {
  TrackStage stage;
  stage.tracks = trackCount;
  stage.begin = [tag](const ReadStream&, std::ostream& console) {
    console << tag << std::flush;
    return Status::ok();
  };
  stage.track = [convert = std::move(convertTrack)](int track, ReadStream& in, WriteStream& out,
                                                    std::ostream& console) {
    Status s = convert(track, in, out);
    if (s) console << '.' << std::flush;
    return s;
  };
  stage.end = [](WriteStream&, std::ostream& console) {
    console << " ok\n";
    return Status::ok();
  };
  return stage;
}

}  // namespace zelt2
