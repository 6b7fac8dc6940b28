// The held form of an RCP song's timed walk, as the program had it before
// the walk was made resumable: every track decoded into SequenceEvents and
// unrolled whole into the song, one walk class that runs to the track's end.

#include "reference/plain_rcp_timed.h"

#include <algorithm>

#include "count/walk_bound.h"
#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "rcp/header.h"
#include "rcp/track.h"
#include "song/sequence_walk.h"

namespace zelt2::reference {

namespace {

constexpr int MaxKey = 127;
constexpr int MaxDepth = 5;

constexpr int MaxChainLinks = 16;

struct Level {
  std::size_t start = 0;  // the event after the repeat start
  int left = -1;          // -1: the first pass
};

class Walk {
 public:
  Walk(const SequenceTrack& track, std::uint32_t maxTick, std::size_t room, TimedTrack& out,
       std::vector<std::uint8_t>& exclusive)
      : track_(track),
        events_(track.events),
        maxTick_(maxTick),
        room_(room),
        out_(out),
        exclusive_(exclusive) {}

  void run() {
    // Most events become one timed event, a note two.
    out_.events.reserve(out_.events.size() + 2 * events_.size());
    std::size_t i = 0;
    // The bound of the RCP count's walk: events in all, and events in a row
    // in which no time passes.
    WalkBound bound;
    while (i < events_.size()) {
      const SequenceEvent& e = events_[i];
      const int ticks = takesTime(e.command) ? e.step : 0;
      if (bound.step(ticks) || tick_ > maxTick_ || held() > room_) {
        out_.walkStopped = true;
        break;
      }
      flushOffs(tick_);
      if (isNote(e.command)) {
        note(e);
      } else if (takesTime(e.command)) {
        command(e, i);
      } else {
        i = navigate(e, i);
        continue;
      }
      if (e.command != cmd::Exclusive) eventSinceJump_ = true;
      tick_ += e.step;
      ++i;
    }
    out_.endTick = at(tick_);
    flushOffs(~std::uint64_t{0});
  }

 private:
  std::uint32_t at(std::uint64_t tick) const {
    const std::int64_t t = static_cast<std::int64_t>(tick) + track_.tickOffset;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(t, 0));
  }
  bool plays() const { return track_.part >= 0 && !track_.muted; }

  void emit(std::uint64_t tick, std::uint8_t kind, std::uint8_t d1, std::uint8_t d2) {
    if (!plays()) return;
    TimedEvent t;
    t.tick = at(tick);
    t.part = static_cast<std::uint8_t>(track_.part);
    t.status = static_cast<std::uint8_t>(kind | (track_.part % PortParts));
    t.data1 = d1;
    t.data2 = d2;
    out_.events.push_back(t);
  }
  void emitExclusive(const std::vector<std::uint8_t>& bytes) {
    if (!plays()) return;
    TimedEvent t;
    t.tick = at(tick_);
    t.part = static_cast<std::uint8_t>(track_.part);
    t.status = midi::SystemExclusive;
    t.exclusiveAt = static_cast<std::uint32_t>(exclusive_.size());
    t.exclusiveLength = static_cast<std::uint32_t>(bytes.size());
    exclusive_.insert(exclusive_.end(), bytes.begin(), bytes.end());
    out_.events.push_back(t);
  }

  // Note-offs wait here until the walk's time reaches them, so that the
  // events come out in time order; at one tick, the note-offs first. One
  // per key at most (a new note of the key cuts the old one), kept latest
  // first, so the next one due is the last.
  using Off = std::pair<std::uint64_t, std::uint8_t>;  // tick, key
  void flushOffs(std::uint64_t upTo) {
    while (!offs_.empty() && offs_.back().first <= upTo) {
      emit(offs_.back().first, midi::NoteOn, offs_.back().second, 0);
      offs_.pop_back();
    }
  }

  // As in the RCP count, a sounding note of the same key cuts a note that
  // still sounds: its note-off comes where the new note starts.
  void note(const SequenceEvent& e) {
    if (e.gate == 0 || e.velocity == 0 || !plays()) return;
    const int moved = e.command + track_.transpose;
    if (moved < 0 || moved > MaxKey) return;
    const auto key = static_cast<std::uint8_t>(moved);
    const auto sounding =
        std::find_if(offs_.begin(), offs_.end(), [key](const Off& o) { return o.second == key; });
    if (sounding != offs_.end()) {
      offs_.erase(sounding);
      emit(tick_, midi::NoteOn, key, 0);
    }
    emit(tick_, midi::NoteOn, key, std::min<std::uint8_t>(e.velocity, 127));
    const Off off{tick_ + e.gate, key};
    auto at = offs_.end();
    while (at != offs_.begin() && (at - 1)->first < off.first) --at;
    offs_.insert(at, off);
    out_.hasNotes = true;
  }

  void command(const SequenceEvent& e, std::size_t& i) {
    const auto p1 = static_cast<std::uint8_t>(e.gate & 0x7F);
    const auto p2 = static_cast<std::uint8_t>(e.velocity & 0x7F);
    switch (e.command) {
      case cmd::BankProgram:
        emit(tick_, midi::ControlChange, midi::BankSelect, p2);
        emit(tick_, midi::ProgramChange, p1, 0);
        break;
      case cmd::Program:
        emit(tick_, midi::ProgramChange, p1, 0);
        break;
      case cmd::Control:
        emit(tick_, midi::ControlChange, p1, p2);
        break;
      case cmd::RolandBase:
        baseHigh_ = static_cast<std::uint8_t>(e.gate);
        baseMiddle_ = e.velocity;
        break;
      case cmd::RolandParam: {
        const std::uint8_t body[] = {baseHigh_, baseMiddle_, static_cast<std::uint8_t>(e.gate),
                                     e.velocity};
        std::vector<std::uint8_t> m = {gs::StartOfExclusive, gs::Roland, gs::Device, gs::ModelGs,
                                       gs::DataSet};
        m.insert(m.end(), std::begin(body), std::end(body));
        m.push_back(rolandChecksum(body, sizeof body));
        m.push_back(gs::EndOfExclusive);
        emitExclusive(m);
        break;
      }
      case cmd::Exclusive:
        exclusiveMessage(e, i);
        break;
      case cmd::TempoModifier:
        // The song's tempo, whatever the track's channel or mute.
        out_.tempoModifiers.push_back({at(tick_), e.gate & 0xFF, e.velocity});
        break;
      default:
        break;
    }
  }

  // The message of an exclusive event and the continuations after it, as
  // the module receives it: 80 and 81 replaced by the event's two values,
  // 83 dropped (the checksum sum begins after it), 84 replaced by the
  // checksum. i moves to the last continuation.
  void exclusiveMessage(const SequenceEvent& e, std::size_t& i) {
    std::vector<std::uint8_t> m = {gs::StartOfExclusive};
    std::size_t sumFrom = 1;
    bool ended = false;
    while (!ended && i + 1 < events_.size() && events_[i + 1].command == cmd::Continuation) {
      ++i;
      const SequenceEvent& c = events_[i];
      for (int k = 0; k < c.dataCount && !ended; ++k) {
        const std::uint8_t b = c.data[k];
        if (b == gs::EndOfExclusive) {
          ended = true;
        } else if (b == gs::Value1Marker) {
          m.push_back(static_cast<std::uint8_t>(e.gate & 0x7F));
        } else if (b == gs::Value2Marker) {
          m.push_back(static_cast<std::uint8_t>(e.velocity & 0x7F));
        } else if (b == gs::ChecksumStart) {
          sumFrom = m.size();
        } else if (b == gs::ChecksumMarker) {
          m.push_back(rolandChecksum(m.data() + sumFrom, m.size() - sumFrom));
        } else {
          m.push_back(b);
        }
      }
    }
    m.push_back(gs::EndOfExclusive);
    emitExclusive(m);
  }

  void measureEnded() { out_.measureEnds.push_back(at(tick_)); }

  std::size_t jumpBack() {
    inJump_ = false;
    measureEnded();
    return returnTo_;
  }

  // Measure end, same measure, repeats and every other command without a
  // step: the index of the next event.
  std::size_t navigate(const SequenceEvent& e, std::size_t i) {
    switch (e.command) {
      case cmd::MeasureEnd:
        if (inJump_) return jumpBack();
        measureEnded();
        return i + 1;
      case cmd::SameMeasure: {
        if (inJump_ && eventSinceJump_) return jumpBack();
        if (!inJump_) {
          returnTo_ = i + 1;
          inJump_ = true;
          links_ = 0;
        } else if (++links_ > MaxChainLinks) {
          return jumpBack();
        }
        eventSinceJump_ = false;
        if (e.target < 0 || static_cast<std::size_t>(e.target) >= events_.size() ||
            static_cast<std::size_t>(e.target) == i) {
          return jumpBack();
        }
        return static_cast<std::size_t>(e.target);
      }
      case cmd::RepeatStart:
        if (!inJump_ && depth_ < MaxDepth) levels_[depth_++] = {i + 1, -1};
        return i + 1;
      case cmd::RepeatEnd: {
        if (inJump_ || depth_ == 0) return i + 1;
        Level& level = levels_[depth_ - 1];
        if (level.left < 0) level.left = (e.step == 0 ? 1 : e.step) - 1;
        if (level.left == 0) {
          --depth_;
          return i + 1;
        }
        --level.left;
        return level.start;
      }
      default:
        return i + 1;
    }
  }

  const SequenceTrack& track_;
  const std::vector<SequenceEvent>& events_;
  // The bytes the track's events and the exclusive pool hold.
  std::size_t held() const { return out_.events.size() * sizeof(TimedEvent) + exclusive_.size(); }

  const std::uint32_t maxTick_;
  const std::size_t room_;
  TimedTrack& out_;
  std::vector<std::uint8_t>& exclusive_;
  std::uint64_t tick_ = 0;
  std::array<Level, MaxDepth> levels_{};
  int depth_ = 0;
  bool inJump_ = false;
  bool eventSinceJump_ = false;
  std::size_t returnTo_ = 0;
  int links_ = 0;
  std::vector<Off> offs_;
  std::uint8_t baseHigh_ = gs::ParameterAddress;
  std::uint8_t baseMiddle_ = 0;
};

constexpr std::size_t TrackTickOffsetByte = 6;
constexpr std::size_t TrackMuteByte = 7;
constexpr std::uint32_t MaxWalkTick = std::uint32_t{1} << 30;

// The first event of each measure, by the rule of rcp/measure_index.h.
std::vector<int> measureStarts(const std::vector<SequenceEvent>& events) {
  std::vector<int> starts{0};
  bool hasEvents = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::uint8_t c = events[i].command;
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

}  // namespace

Result<RcpTimedSong> readRcpTimedPlain(ReadStream& in) {
  RcpTimedSong read;
  TimedSong& song = read.song;
  song.format = SongFileFormat::Rcp;
  const RcpHeader header = readRcpHeader(in);
  if (!in.status()) return in.status();
  song.ticksPerQuarter = header.timebase();
  song.announcedTracks = header.trackCount;
  song.title.assign(reinterpret_cast<const char*>(header.image.data()) + TitleOffset, TitleSize);
  song.title.erase(std::find(song.title.begin(), song.title.end(), '\0'), song.title.end());
  song.title.erase(song.title.find_last_not_of(' ') + 1);
  const int numerator = header.image[BeatNumeratorOffset];
  const int denominator = header.image[BeatDenominatorOffset];
  if (numerator > 0 && denominator > 0 && (denominator & (denominator - 1)) == 0) {
    read.beat = {0, numerator, denominator};
  }
  if (const std::string gsd = header.gsdFile(); !gsd.empty()) song.gsdFiles.push_back(gsd);
  in.seek(FirstTrackPosition);
  for (int t = 0; t < header.trackCount; ++t) {
    TrackHeader th;
    if (!readTrackHeader(in, th)) break;
    SequenceTrack track;
    const int channel = th.channel();
    track.part = channel < TwoPortParts ? channel : -1;
    track.tickOffset = signedByte(th.bytes[TrackTickOffsetByte]);
    track.transpose = trackTranspose(th.bytes[TrackKeyOffset], header.image[PlayBiasOffset]);
    track.muted = th.bytes[TrackMuteByte] == 1;
    track.ended = false;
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
    const std::vector<int> starts = measureStarts(track.events);
    for (SequenceEvent& m : track.events) {
      if (m.command != cmd::SameMeasure) continue;
      m.target = m.target < static_cast<int>(starts.size()) ? starts[m.target] : 0;
    }
    const std::size_t room = timedSongRoom(song);
    song.tracks.emplace_back();
    Walk(track, MaxWalkTick, room, song.tracks.back(), song.exclusive).run();
    if (!track.ended) {
      song.cutTrack = t + 1;
      break;
    }
  }
  applyTempoModifiers(song, header.image[TempoOffset]);
  return read;
}

}  // namespace zelt2::reference
