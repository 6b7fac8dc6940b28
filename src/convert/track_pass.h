#pragma once
// The walk that the event converters share: every track in turn behind the
// phase's console tag, one "." per track and " ok\n" at the end.

#include <ostream>

#include "rcp/byte_stream.h"
#include "rcp/status.h"

namespace zelt2 {

// Calls convertTrack(track) for each track from 1 to trackCount. A track
// that fails ends the console line and its Status is returned; otherwise the
// result is the output's status.
template <class ConvertTrack>
Status convertEachTrack(WriteStream& out, int trackCount, const char* tag, std::ostream& console,
                        ConvertTrack convertTrack) {
  console << tag << std::flush;
  for (int track = 1; track <= trackCount; ++track) {
    Status s = convertTrack(track);
    if (!s) {
      console << '\n';
      return s;
    }
    console << '.' << std::flush;
  }
  console << " ok\n";
  return out.status();
}

}  // namespace zelt2
