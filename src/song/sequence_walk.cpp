#include "song/sequence_walk.h"

#include <algorithm>
#include <cstdint>

#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "song/gs_sysex.h"

namespace zelt2 {

namespace {

constexpr int MaxKey = 127;
constexpr std::uint8_t RhythmTrackKey = 0x80;

// A 7-bit signed number: bit 6 is the sign.
int sevenBitSigned(std::uint8_t b) {
  const int v = b & 0x7F;
  return v >= 0x40 ? v - 0x80 : v;
}

constexpr int MaxChainLinks = 16;

}  // namespace

SequenceWalk::SequenceWalk(const SequenceTrack& track, std::uint32_t maxTick, std::size_t room,
                           std::size_t exclusiveBefore, WalkOutput output, TimedTrack& out,
                           std::vector<std::uint8_t>& exclusive)
    : track_(track),
      maxTick_(maxTick),
      room_(room),
      exclusiveBefore_(exclusiveBefore),
      output_(output),
      out_(out),
      exclusive_(exclusive),
      baseHigh_(gs::ParameterAddress),
      plays_(track.part >= 0 && !track.muted),
      keeps_(output == WalkOutput::Held || output == WalkOutput::Stream) {
  // Most events become one timed event, a note two.
  if (output == WalkOutput::Held) out_.events.reserve(out_.events.size() + 2 * eventCount());
}

std::size_t SequenceWalk::eventCount() const {
  return track_.rcpEvents != nullptr ? track_.rcpEventCount : track_.events.size();
}

// The event at i, decoded in place for an RCP track read that way: what
// the RCP reader makes of its 4 bytes.
SequenceEvent SequenceWalk::event(std::size_t i) const {
  if (track_.rcpEvents == nullptr) return track_.events[i];
  const std::uint8_t* b = track_.rcpEvents + i * EventSize;
  SequenceEvent s;
  s.command = b[0];
  s.step = takesTime(b[0]) || b[0] == cmd::RepeatEnd ? b[1] : 0;
  s.gate = b[2];
  s.velocity = b[3];
  if (b[0] == cmd::Continuation) {
    s.data[0] = b[2];
    s.data[1] = b[3];
    s.dataCount = 2;
  } else if (b[0] == cmd::SameMeasure) {
    const auto measure = static_cast<std::size_t>(sameMeasureTarget(eventAt(b)));
    s.target = measure < track_.measureStarts.size() ? track_.measureStarts[measure] : 0;
  }
  return s;
}

SequenceWalk::Head SequenceWalk::headInPlace(std::size_t i) const {
  const std::uint8_t* b = track_.rcpEvents + i * EventSize;
  const bool stepped = takesTime(b[0]) || b[0] == cmd::RepeatEnd;
  return {b[0], b[3], static_cast<std::uint16_t>(stepped ? b[1] : 0), b[2]};
}

SequenceWalk::Head SequenceWalk::headDecoded(std::size_t i) const {
  const SequenceEvent& e = track_.events[i];
  return {e.command, e.velocity, e.step, e.gate};
}

bool SequenceWalk::soundingKey(const Head& e) const {
  const int moved = e.command + track_.transpose;
  return e.gate != 0 && e.velocity != 0 && plays_ && moved >= 0 && moved <= MaxKey;
}

SequenceWalk::Head SequenceWalk::head(std::size_t i) const {
  return track_.rcpEvents != nullptr ? headInPlace(i) : headDecoded(i);
}

// The outline's walk over an RCP track's events but the exclusive ones
// (DD, DE, 98) and the tempo modifiers (E7): the walk's counts in locals,
// one test of each bound an event. It hands them back at any other event,
// or where a bound would be passed, for the walk's own step to take.
void SequenceWalk::outlineEvents() {
  const std::uint8_t* const bytes = track_.rcpEvents;
  const std::size_t count = track_.rcpEventCount;
  const std::size_t exclusive = exclusiveBefore_ + exclusiveLaid_;
  if (room_ < exclusive) return;
  // held() > room_ once more than this many events are laid out.
  const std::size_t laidLimit = (room_ - exclusive) / TimedEventBytes;
  std::size_t i = i_;
  std::uint64_t tick = tick_;
  std::uint32_t events = bound_.events;
  std::uint32_t untimed = bound_.eventsWithoutTime;
  std::size_t laid = laid_;
  bool notes = out_.hasNotes;
  const int transpose = track_.transpose;
  const bool plays = plays_;
  while (i < count && laid <= laidLimit && tick <= maxTick_ && events < WalkEventBudget &&
         untimed < StallEventBudget) {
    const std::uint8_t* b = bytes + i * EventSize;
    const std::uint8_t c = b[0];
    ++events;
    if (!takesTime(c)) {
      // Navigation, and the untimed events it passes over.
      ++untimed;
      i = navigate(head(i), i);
      continue;
    }
    if (isNote(c)) {
      const int moved = c + transpose;
      if (b[2] != 0 && b[3] != 0 && plays && moved >= 0 && moved <= MaxKey) {
        laid += 2;
        notes = true;
      }
    } else if (c == cmd::RolandBase || c == cmd::RolandParam || c == cmd::Exclusive ||
               c == cmd::TempoModifier) {
      --events;
      break;
    } else if (plays && (c == cmd::Control || c == cmd::Program)) {
      ++laid;
    } else if (plays && c == cmd::BankProgram) {
      laid += 2;
    }
    eventSinceJump_ = true;
    untimed = b[1] > 0 ? 0 : untimed + 1;
    tick += b[1];
    ++i;
  }
  i_ = i;
  tick_ = tick;
  bound_.events = events;
  bound_.eventsWithoutTime = untimed;
  laid_ = laid;
  out_.hasNotes = notes;
}

void SequenceWalk::walkOn(std::size_t want) {
  if (ended_) return;
  const bool inPlace = track_.rcpEvents != nullptr;
  switch (output_) {
    case WalkOutput::Held:
      return inPlace ? walkLoop<WalkOutput::Held, true>(want)
                     : walkLoop<WalkOutput::Held, false>(want);
    case WalkOutput::Stream:
      return inPlace ? walkLoop<WalkOutput::Stream, true>(want)
                     : walkLoop<WalkOutput::Stream, false>(want);
    case WalkOutput::Outline:
      return inPlace ? walkLoop<WalkOutput::Outline, true>(want)
                     : walkLoop<WalkOutput::Outline, false>(want);
    case WalkOutput::ExactOutline:
      return inPlace ? walkLoop<WalkOutput::ExactOutline, true>(want)
                     : walkLoop<WalkOutput::ExactOutline, false>(want);
  }
}

// The walk for one output and one form of the events, the event index and
// the bound in locals. Only a stream stops short of the track's end (once
// want events are out).
template <WalkOutput Output, bool InPlace>
void SequenceWalk::walkLoop(std::size_t want) {
  const std::size_t count = eventCount();
  std::size_t i = i_;
  WalkBound bound = bound_;
  bool stopped = false;
  while (Output != WalkOutput::Stream || out_.events.size() < want) {
    if (i >= count) break;
    if constexpr (Output == WalkOutput::Outline && InPlace) {
      const std::size_t from = i;
      i_ = i;
      bound_ = bound;
      outlineEvents();
      i = i_;
      bound = bound_;
      if (i != from) continue;
      if (i >= count) break;
    }
    const Head e = InPlace ? headInPlace(i) : headDecoded(i);
    const bool timed = takesTime(e.command);
    // The bound of the RCP count's walk: events in all, and events in a
    // row in which no time passes.
    const bool bounded = bound.step(timed ? e.step : 0) || tick_ > maxTick_;
    if (bounded || held() > room_) {
      budgetReached_ = !bounded;
      out_.walkStopped = true;
      stopped = true;
      break;
    }
    if (!offs_.empty() && offs_.back().first <= tick_) flushOffs(tick_);
    if (isNote(e.command)) {
      note(e);
    } else if (timed) {
      command(e, i);
    } else {
      i = navigate(e, i);
      continue;
    }
    if (e.command != cmd::Exclusive) eventSinceJump_ = true;
    tick_ += e.step;
    ++i;
  }
  i_ = i;
  bound_ = bound;
  if (i >= count || stopped) finish();
}

void SequenceWalk::finish() {
  ended_ = true;
  out_.endTick = at(tick_);
  flushOffs(~std::uint64_t{0});
  // An outline's rhythm part assignments, the last of each block.
  for (const Assignment& a : assignments_) {
    if (a.bytes.empty()) continue;
    TimedEvent t;
    t.tick = a.tick;
    t.part = static_cast<std::uint8_t>(track_.part);
    t.status = midi::SystemExclusive;
    t.exclusiveAt = static_cast<std::uint32_t>(exclusive_.size());
    t.exclusiveLength = static_cast<std::uint32_t>(a.bytes.size());
    exclusive_.insert(exclusive_.end(), a.bytes.begin(), a.bytes.end());
    out_.events.push_back(t);
  }
}

std::uint32_t SequenceWalk::at(std::uint64_t tick) const {
  const std::int64_t t = static_cast<std::int64_t>(tick) + track_.tickOffset;
  return static_cast<std::uint32_t>(std::max<std::int64_t>(t, 0));
}

void SequenceWalk::emit(std::uint64_t tick, std::uint8_t kind, std::uint8_t d1, std::uint8_t d2) {
  if (!plays_) return;
  ++laid_;
  if (!keeps_) return;
  TimedEvent t;
  t.tick = at(tick);
  t.part = static_cast<std::uint8_t>(track_.part);
  t.status = static_cast<std::uint8_t>(kind | (track_.part % PortParts));
  t.data1 = d1;
  t.data2 = d2;
  out_.events.push_back(t);
}

void SequenceWalk::emitExclusive() {
  const std::vector<std::uint8_t>& bytes = message_;
  if (!plays_) return;
  ++laid_;
  exclusiveLaid_ += bytes.size();
  if (!keeps_) {
    // An outline keeps the last rhythm part assignment of each block.
    int block = 0;
    std::uint8_t value = 0;
    if (rhythmPartAssignment(bytes.data(), bytes.size(), block, value)) {
      assignments_[static_cast<std::size_t>(block)] = {at(tick_), bytes};
    }
    return;
  }
  TimedEvent t;
  t.tick = at(tick_);
  t.part = static_cast<std::uint8_t>(track_.part);
  t.status = midi::SystemExclusive;
  t.exclusiveAt = static_cast<std::uint32_t>(exclusive_.size());
  t.exclusiveLength = static_cast<std::uint32_t>(bytes.size());
  exclusive_.insert(exclusive_.end(), bytes.begin(), bytes.end());
  out_.events.push_back(t);
}

void SequenceWalk::flushOffs(std::uint64_t upTo) {
  while (!offs_.empty() && offs_.back().first <= upTo) {
    emit(offs_.back().first, midi::NoteOn, offs_.back().second, 0);
    offs_.pop_back();
  }
}

// As in the RCP count, a sounding note of the same key cuts a note that
// still sounds: its note-off comes where the new note starts.
void SequenceWalk::note(const Head& e) {
  if (!soundingKey(e)) return;
  const int moved = e.command + track_.transpose;
  out_.hasNotes = true;
  if (output_ == WalkOutput::Outline) {
    // Its note-on and its note-off, counted at once.
    laid_ += 2;
    return;
  }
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
}

void SequenceWalk::command(const Head& e, std::size_t& i) {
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
      std::vector<std::uint8_t>& m = message_;
      m.assign({gs::StartOfExclusive, gs::Roland, gs::Device, gs::ModelGs, gs::DataSet});
      m.insert(m.end(), std::begin(body), std::end(body));
      m.push_back(rolandChecksum(body, sizeof body));
      m.push_back(gs::EndOfExclusive);
      emitExclusive();
      break;
    }
    case cmd::Exclusive:
      exclusiveMessage(e, i);
      break;
    case cmd::TempoModifier:
      // The song's tempo, whatever the track's channel or mute.
      if (output_ != WalkOutput::Stream) {
        out_.tempoModifiers.push_back({at(tick_), e.gate & 0xFF, e.velocity});
      }
      break;
    default:
      break;
  }
}

// The message of an exclusive event and the continuations after it, as
// the module receives it: 80 and 81 replaced by the event's two values,
// 83 dropped (the checksum sum begins after it), 84 replaced by the
// checksum. i moves to the last continuation.
void SequenceWalk::exclusiveMessage(const Head& e, std::size_t& i) {
  std::vector<std::uint8_t>& m = message_;
  m.assign({gs::StartOfExclusive});
  std::size_t sumFrom = 1;
  bool ended = false;
  const std::size_t count = eventCount();
  while (!ended && i + 1 < count) {
    // The continuation's data bytes, read in place for an RCP track.
    std::array<std::uint8_t, 5> data{};
    int dataCount = 0;
    if (const std::uint8_t* r = track_.rcpEvents; r != nullptr) {
      const std::uint8_t* c = r + (i + 1) * EventSize;
      if (c[0] != cmd::Continuation) break;
      data[0] = c[2];
      data[1] = c[3];
      dataCount = 2;
    } else {
      const SequenceEvent& c = track_.events[i + 1];
      if (c.command != cmd::Continuation) break;
      data = c.data;
      dataCount = c.dataCount;
    }
    ++i;
    for (int k = 0; k < dataCount && !ended; ++k) {
      const std::uint8_t b = data[static_cast<std::size_t>(k)];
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
  emitExclusive();
}

void SequenceWalk::measureEnded() {
  if (output_ == WalkOutput::Held) out_.measureEnds.push_back(at(tick_));
}

std::size_t SequenceWalk::jumpBack() {
  inJump_ = false;
  measureEnded();
  return returnTo_;
}

// Measure end, same measure, repeats and every other command without a
// step: the index of the next event.
std::size_t SequenceWalk::navigate(const Head& e, std::size_t i) {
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
      const int target = event(i).target;
      if (target < 0 || static_cast<std::size_t>(target) >= eventCount() ||
          static_cast<std::size_t>(target) == i) {
        return jumpBack();
      }
      return static_cast<std::size_t>(target);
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

int trackTranspose(std::uint8_t keyByte, std::uint8_t playBias) {
  if ((keyByte & RhythmTrackKey) != 0) return 0;
  return sevenBitSigned(keyByte) + sevenBitSigned(playBias);
}

std::size_t timedSongRoom(const TimedSong& song) {
  std::size_t held = 0;
  for (const TimedTrack& t : song.tracks) held += t.events.size() * sizeof(TimedEvent);
  return held < TimedSongByteBudget ? TimedSongByteBudget - held : 0;
}

void walkSequenceTrack(const SequenceTrack& track, std::uint32_t maxTick, std::size_t room,
                       TimedTrack& out, std::vector<std::uint8_t>& exclusive) {
  SequenceWalk walk(track, maxTick, room, exclusive.size(), WalkOutput::Held, out, exclusive);
  while (!walk.ended()) walk.walkOn(SIZE_MAX);
}

}  // namespace zelt2
