#pragma once
// An RCP 2.0 song walked into a TimedSong (song/sequence_walk.h), for the
// slots that follow its measures: its 4-byte events decoded into the walk's
// events, a same-measure event's target found by its measure number
// (rcp/measure_index.h: a missing measure plays measure 0). The track
// header's tick offset (byte 6) and mute (byte 7) are read as the players
// read them.

#include <memory>
#include <span>
#include <vector>

#include "io/byte_stream.h"
#include "io/result.h"
#include "io/status.h"
#include "song/sequence_walk.h"
#include "song/timed_feed.h"
#include "song/timed_song.h"

namespace zelt2 {

struct RcpTimedSong {
  TimedSong song;
  TimeSignature beat;  // the header's beat
};

// The header must have been accepted (magic, complete).
Result<RcpTimedSong> readRcpTimed(ReadStream& in);

// An RCP 2.0 song's events as a stream (song/timed_feed.h), the same events
// in the same order as a HeldSongFeed of readRcpTimed's song, without
// holding the unrolled song. The tracks' events are read once and kept as
// the file holds them (4 bytes an event). A first walk of every track, that
// keeps only its tempo modifiers and its rhythm part assignments and counts
// the rest (WalkOutput::Outline), gives the song's outline: its tempo, the
// rhythm parts it assigns, its end tick and the tracks' walk-stopped marks, and where the budget
// (TimedSongByteBudget) stops each track; where that count reaches the
// budget, the tracks are walked once more counting each event as the held
// walk lays it out (WalkOutput::ExactOutline). The feed then resumes each
// track's walk as the merge needs its next events, and holds only those
// not yet fed: a few dozen a track.
class RcpTimedStream final : public TimedFeed {
 public:
  // The header must have been accepted (magic, complete).
  static Result<std::unique_ptr<RcpTimedStream>> open(ReadStream& in);
  ~RcpTimedStream() override;
  RcpTimedStream(const RcpTimedStream&) = delete;
  RcpTimedStream& operator=(const RcpTimedStream&) = delete;
  RcpTimedStream(RcpTimedStream&&) = delete;
  RcpTimedStream& operator=(RcpTimedStream&&) = delete;

  // The song as readRcpTimed reads it, but its tracks hold of their events
  // only the last rhythm part assignment of each block (the song's own
  // rhythm parts, as songRhythmParts reads them), and no measure ends.
  const TimedSong& outline() const { return outline_; }
  const TimeSignature& beat() const { return beat_; }
  const TimedEvent* next(const std::uint8_t*& bytes) override;
  // The rest of the window laid out, in one run.
  std::span<const FedEvent> nextEvents() override;

 private:
  RcpTimedStream();
  struct Track;
  // The events of the next StreamWindow ticks from the earliest event
  // left, laid out by every track, in the order they are fed; false at
  // the end.
  bool gather();
  static constexpr std::size_t StreamWindow = 256;
  TimedSong outline_;
  TimeSignature beat_;
  std::vector<std::unique_ptr<Track>> tracks_;
  std::vector<FedEvent> window_;  // the window's events, fed from fed_ on
  std::size_t fed_ = 0;
};

}  // namespace zelt2
