#pragma once
// Runs a converter's track stage (or the cutoff conversion's second stage) on
// song bytes held in memory, and keeps what it wrote, where it stopped
// reading, what it printed and what it returned.

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/rcp_file.h"
#include "support/song_builder.h"
#include "support/stage_runner.h"

namespace fx {

using namespace zelt2;

struct BodyRun {
  Status status;
  Bytes out;
  StreamPos stoppedAt = 0;
  std::string console;
};

using Body = std::function<Status(ReadStream&, WriteStream&, std::ostream&)>;

inline BodyRun runBody(const Bytes& input, StreamPos start, const Body& body) {
  ReadStream in(std::make_unique<MemorySource>(input, "SONG.RCP"));
  in.seek(start);
  auto sink = std::make_unique<MemorySink>();
  MemorySink* bytes = sink.get();
  WriteStream out(std::move(sink));
  std::ostringstream console;
  BodyRun run;
  run.status = body(in, out, console);
  out.flush();
  run.out = bytes->bytes();
  run.stoppedAt = in.position();
  run.console = console.str();
  return run;
}

// The tracks of a song built without a trailer: everything after the header.
inline Bytes tracksOf(const Bytes& song) {
  return Bytes(song.begin() + RcpHeaderSize, song.end());
}

// One track as the builder writes it (size field counted), 1-based place.
inline Bytes trackOf(int channel, std::vector<Event> events, int place = 1) {
  Track t;
  t.channel = channel;
  t.events = std::move(events);
  return SongBuilder::trackBytes(t, place);
}

}  // namespace fx
