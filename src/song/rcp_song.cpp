#include "song/rcp_song.h"

#include <algorithm>
#include <array>

#include "rcp/event.h"
#include "rcp/header.h"
#include "rcp/track.h"

namespace zelt2 {

namespace {

constexpr std::size_t TrackTickOffsetByte = 6;
constexpr std::size_t TrackMuteByte = 7;
constexpr std::uint32_t MaxWalkTick = std::uint32_t{1} << 30;
// The events a stream's track walks on by at a time.
constexpr std::size_t StreamBatch = 64;

// The first event of each measure, by the rule of rcp/measure_index.h, of
// count events whose commands command(i) gives.
template <typename Command>
std::vector<int> measureStarts(std::size_t count, Command command) {
  std::vector<int> starts{0};
  bool hasEvents = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t c = command(i);
    if (c == cmd::MeasureEnd) {
      starts.push_back(static_cast<int>(i) + 1);
      hasEvents = false;
    } else if (c == cmd::SameMeasure) {
      // After events, it first ends their measure: it starts one of its own.
      if (hasEvents) starts.push_back(static_cast<int>(i));
      starts.push_back(static_cast<int>(i) + 1);
      hasEvents = false;
    } else {
      hasEvents = true;
    }
  }
  return starts;
}

// The song's fields of the header: timebase, tracks, title, beat, control
// file.
RcpHeader readSongHeader(ReadStream& in, TimedSong& song, TimeSignature& beat) {
  song.format = SongFileFormat::Rcp;
  const RcpHeader header = readRcpHeader(in);
  if (!in.status()) return header;
  song.ticksPerQuarter = header.timebase();
  song.announcedTracks = header.trackCount;
  song.title.assign(reinterpret_cast<const char*>(header.image.data()) + TitleOffset, TitleSize);
  song.title.erase(std::find(song.title.begin(), song.title.end(), '\0'), song.title.end());
  song.title.erase(song.title.find_last_not_of(' ') + 1);
  const int numerator = header.image[BeatNumeratorOffset];
  const int denominator = header.image[BeatDenominatorOffset];
  if (numerator > 0 && denominator > 0 && (denominator & (denominator - 1)) == 0) {
    beat = {0, numerator, denominator};
  }
  if (const std::string gsd = header.gsdFile(); !gsd.empty()) song.gsdFiles.push_back(gsd);
  return header;
}

// How a track plays, from its header: part, tick offset, key, mute.
void readTrackSettings(const TrackHeader& th, const RcpHeader& header, SequenceTrack& track) {
  const int channel = th.channel();
  track.part = channel < TwoPortParts ? channel : -1;
  track.tickOffset = signedByte(th.bytes[TrackTickOffsetByte]);
  track.transpose = trackTranspose(th.bytes[TrackKeyOffset], header.image[PlayBiasOffset]);
  track.muted = th.bytes[TrackMuteByte] == 1;
  track.ended = false;
}

// The bytes of a track's events up to its end event (not included), as
// the file holds them; track.ended when the end event was there.
void readTrackBytes(ReadStream& in, std::vector<std::uint8_t>& bytes, SequenceTrack& track) {
  for (;;) {
    // The whole events in the window, up to the end event.
    std::size_t n = 0;
    const std::uint8_t* at = in.peek(n);
    const std::size_t whole = n - n % EventSize;
    std::size_t i = 0;
    while (i < whole && !isTrackEnd(at[i])) i += EventSize;
    bytes.insert(bytes.end(), at, at + i);
    in.skip(i);
    // The end event, an event across the window's end, or the file's end.
    RcpEvent e;
    if (!readEvent(in, e)) return;
    if (isTrackEnd(e)) {
      track.ended = true;
      return;
    }
    bytes.insert(bytes.end(), {e.command, e.step, e.gate, e.velocity});
  }
}

}  // namespace

Result<RcpTimedSong> readRcpTimed(ReadStream& in) {
  RcpTimedSong read;
  TimedSong& song = read.song;
  const RcpHeader header = readSongHeader(in, song, read.beat);
  if (!in.status()) return in.status();
  in.seek(FirstTrackPosition);
  for (int t = 0; t < header.trackCount; ++t) {
    TrackHeader th;
    if (!readTrackHeader(in, th)) break;
    SequenceTrack track;
    readTrackSettings(th, header, track);
    RcpEvent e;
    while (readEvent(in, e)) {
      if (isTrackEnd(e)) {
        track.ended = true;
        break;
      }
      SequenceEvent s;
      s.command = e.command;
      s.step = takesTime(e) || e.command == cmd::RepeatEnd ? e.step : 0;
      s.gate = e.gate;
      s.velocity = e.velocity;
      if (e.command == cmd::Continuation) {
        s.data[0] = e.gate;
        s.data[1] = e.velocity;
        s.dataCount = 2;
      }
      // The measure number for now; its first event's index below.
      if (e.command == cmd::SameMeasure) s.target = sameMeasureTarget(e);
      track.events.push_back(s);
    }
    if (!in.status()) return in.status();
    const std::vector<int> starts = measureStarts(
        track.events.size(), [&track](std::size_t i) { return track.events[i].command; });
    for (SequenceEvent& m : track.events) {
      if (m.command != cmd::SameMeasure) continue;
      m.target = m.target < static_cast<int>(starts.size()) ? starts[m.target] : 0;
    }
    const std::size_t room = timedSongRoom(song);
    song.tracks.emplace_back();
    walkSequenceTrack(track, MaxWalkTick, room, song.tracks.back(), song.exclusive);
    if (!track.ended) {
      song.cutTrack = t + 1;
      break;
    }
  }
  applyTempoModifiers(song, header.image[TempoOffset]);
  return read;
}

struct RcpTimedStream::Track {
  std::vector<std::uint8_t> bytes;  // the track's events, as the file holds them
  SequenceTrack sequence;           // how it plays, its events in bytes
  // What the outline counted: the events and exclusive bytes laid out.
  std::size_t laid = 0;
  std::size_t exclusiveLaid = 0;
  // The events laid out (those before from fed, those from from to read in
  // the window being fed), the exclusive bytes they index, and the walk
  // that lays them out.
  TimedTrack out;
  std::vector<std::uint8_t> exclusive;
  std::size_t from = 0;
  std::size_t read = 0;
  std::unique_ptr<SequenceWalk> walk;
};

RcpTimedStream::RcpTimedStream() = default;
RcpTimedStream::~RcpTimedStream() = default;

Result<std::unique_ptr<RcpTimedStream>> RcpTimedStream::open(ReadStream& in) {
  std::unique_ptr<RcpTimedStream> stream(new RcpTimedStream());
  TimedSong& song = stream->outline_;
  const RcpHeader header = readSongHeader(in, song, stream->beat_);
  if (!in.status()) return in.status();
  in.seek(FirstTrackPosition);
  std::vector<std::unique_ptr<Track>>& tracks = stream->tracks_;
  for (int t = 0; t < header.trackCount; ++t) {
    TrackHeader th;
    if (!readTrackHeader(in, th)) break;
    auto track = std::make_unique<Track>();
    SequenceTrack& sequence = track->sequence;
    readTrackSettings(th, header, sequence);
    // The size field foretells the events' bytes (up to 64 KiB): a hint,
    // since the walk reads on to the end event whatever it says.
    if (th.size() > TrackHeaderSize) track->bytes.reserve(th.size() - TrackHeaderSize);
    readTrackBytes(in, track->bytes, sequence);
    if (track->bytes.capacity() > track->bytes.size() + track->bytes.size() / 4) {
      track->bytes.shrink_to_fit();
    }
    if (!in.status()) return in.status();
    sequence.rcpEvents = track->bytes.data();
    sequence.rcpEventCount = track->bytes.size() / EventSize;
    const std::uint8_t* events = sequence.rcpEvents;
    sequence.measureStarts = measureStarts(
        sequence.rcpEventCount, [events](std::size_t i) { return events[i * EventSize]; });
    const bool ended = sequence.ended;
    tracks.push_back(std::move(track));
    if (!ended) {
      song.cutTrack = t + 1;
      break;
    }
  }
  // The outline, and what each track lays out under the budget. false: a
  // walk counting notes ahead reached the budget, which the held walk may
  // reach later.
  const auto outline = [&song, &tracks](WalkOutput output) {
    song.tracks.clear();
    song.exclusive.clear();
    std::size_t heldBefore = 0;
    std::size_t exclusiveBefore = 0;
    for (const std::unique_ptr<Track>& track : tracks) {
      const std::size_t room =
          heldBefore < TimedSongByteBudget ? TimedSongByteBudget - heldBefore : 0;
      song.tracks.emplace_back();
      SequenceWalk walk(track->sequence, MaxWalkTick, room, exclusiveBefore, output,
                        song.tracks.back(), song.exclusive);
      walk.walkOn(SIZE_MAX);
      if (output == WalkOutput::Outline && walk.budgetReached()) return false;
      track->laid = walk.laidOut();
      track->exclusiveLaid = walk.exclusiveLaidOut();
      heldBefore += track->laid * TimedEventBytes;
      exclusiveBefore += track->exclusiveLaid;
    }
    return true;
  };
  if (!outline(WalkOutput::Outline)) outline(WalkOutput::ExactOutline);
  applyTempoModifiers(song, header.image[TempoOffset]);

  // Each track's walk, with the room and the exclusive bytes before it
  // that the held walk has.
  std::size_t heldBefore = 0;
  std::size_t exclusiveBefore = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    Track& track = *tracks[t];
    const std::size_t room =
        heldBefore < TimedSongByteBudget ? TimedSongByteBudget - heldBefore : 0;
    track.walk = std::make_unique<SequenceWalk>(track.sequence, MaxWalkTick, room, exclusiveBefore,
                                                WalkOutput::Stream, track.out, track.exclusive);
    heldBefore += track.laid * TimedEventBytes;
    exclusiveBefore += track.exclusiveLaid;
  }
  return stream;
}

bool RcpTimedStream::gather() {
  // Every track with events left has one laid out: the window starts at
  // the earliest of them.
  std::uint32_t lo = UINT32_MAX;
  for (const std::unique_ptr<Track>& t : tracks_) {
    Track& track = *t;
    std::vector<TimedEvent>& events = track.out.events;
    // The window fed, its events go: all at once when none is left, else
    // once they outnumber those left (so that each is moved at most once
    // on the average), with the exclusive bytes before the first message
    // left (most often all of them).
    track.from = track.read;
    if (track.from == events.size()) {
      events.clear();
      track.exclusive.clear();
      track.from = 0;
    } else if (track.from > events.size() - track.from) {
      events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(track.from));
      track.from = 0;
      if (!track.exclusive.empty()) {
        std::size_t kept = track.exclusive.size();
        for (const TimedEvent& e : events) {
          if (isExclusive(e)) kept = std::min<std::size_t>(kept, e.exclusiveAt);
        }
        track.exclusive.erase(track.exclusive.begin(),
                              track.exclusive.begin() + static_cast<std::ptrdiff_t>(kept));
        for (TimedEvent& e : events) {
          if (isExclusive(e)) e.exclusiveAt -= static_cast<std::uint32_t>(kept);
        }
      }
    }
    track.read = track.from;
    if (events.empty()) track.walk->walkOn(StreamBatch);
    if (track.from < events.size()) lo = std::min(lo, events[track.from].tick);
  }
  if (lo == UINT32_MAX) return false;
  const std::uint32_t hi = lo < UINT32_MAX - StreamWindow ? lo + StreamWindow : UINT32_MAX;
  // Each track walks on until its events pass the window, or it ends.
  std::array<std::uint32_t, StreamWindow + 1> at{};
  for (const std::unique_ptr<Track>& t : tracks_) {
    Track& track = *t;
    std::vector<TimedEvent>& events = track.out.events;
    while (track.from < events.size() && events.back().tick < hi && !track.walk->ended()) {
      track.walk->walkOn(events.size() + StreamBatch);
    }
    // The window's events of the track, counted by tick.
    std::size_t n = track.from;
    for (; n < events.size() && events[n].tick < hi; ++n)
      ++at[std::max(events[n].tick, lo) - lo + 1];
    track.read = n;
  }
  // The window's events by tick, then track, then the track's order.
  for (std::size_t i = 1; i <= StreamWindow; ++i) at[i] += at[i - 1];
  window_.resize(at[StreamWindow]);
  for (const std::unique_ptr<Track>& t : tracks_) {
    Track& track = *t;
    for (std::size_t i = track.from; i < track.read; ++i) {
      const TimedEvent& e = track.out.events[i];
      window_[at[std::max(e.tick, lo) - lo]++] = {&e, track.exclusive.data() + e.exclusiveAt};
    }
  }
  fed_ = 0;
  return true;
}

const TimedEvent* RcpTimedStream::next(const std::uint8_t*& bytes) {
  if (fed_ == window_.size() && !gather()) return nullptr;
  const FedEvent& f = window_[fed_++];
  bytes = f.bytes;
  return f.event;
}

std::span<const FedEvent> RcpTimedStream::nextEvents() {
  if (fed_ == window_.size() && !gather()) return {};
  const std::span<const FedEvent> run = std::span<const FedEvent>(window_).subspan(fed_);
  fed_ = window_.size();
  return run;
}

}  // namespace zelt2
