#pragma once
// A track stage run on its own over two streams, for the tests and the
// benchmarks of one stage: begin, then (copiesHeader) the header of `in`
// copied to `out`, then the stage's tracks, then its end. A failing track,
// or a header that does not read, ends the console line unless the stage
// is quiet. The rewrite chain runs stages its own way (rcp/rewrite.h);
// this runner gives the same bytes and console for one stage.

#include <array>
#include <cstdint>
#include <ostream>

#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/rcp_file.h"
#include "rcp/rewrite.h"

namespace fx {

inline zelt2::Status runStage(const zelt2::TrackStage& stage, zelt2::ReadStream& in,
                              zelt2::WriteStream& out, std::ostream& console,
                              bool copiesHeader = false) {
  using zelt2::Status;
  if (stage.begin) {
    Status s = stage.begin(in, console);
    if (!s) return s;
  }
  if (copiesHeader) {
    std::array<std::uint8_t, zelt2::RcpHeaderSize> header{};
    if (!in.read(header.data(), header.size())) {
      if (!stage.quiet) console << '\n';
      if (!in.status().isOk()) return in.status();
      return Status::error(zelt2::StatusKind::Truncated, in.name() + " ends inside its header");
    }
    out.write(header.data(), header.size());
  }
  for (int track = 1; track <= stage.tracks; ++track) {
    Status s = stage.track(track, in, out, console);
    if (!s) {
      if (!stage.quiet) console << '\n';
      return s;
    }
  }
  if (stage.end) {
    Status s = stage.end(out, console);
    if (!s) return s;
  }
  return out.status();
}

}  // namespace fx
