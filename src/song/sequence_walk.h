#pragma once
// The unrolling walk of a sequencer track (RCP 2.0 or G36) into timed
// events: one walk over events decoded from either layout.
//
// A SequenceEvent holds what both layouts carry: the command (a key for
// 00-7F), the step (ticks to the next event; commands F0 and above take
// none), the gate / first parameter and the velocity / second parameter,
// each at the width of its layout (16-bit step and gate in G36), and the
// data bytes of a continuation (2 in RCP, 5 in G36). A same-measure event
// names its target measure's first event by index, found by the layout's
// own rule.
//
// The walk plays repeats (F9 ... F8 n, nested up to 5 deep; n 0 as 1) and
// same-measure events (the target measure's events up to its measure end,
// then back after the reference; a chain of references is followed up to
// 16 links). Repeat events inside a referenced measure are passed over.
// Notes with gate and velocity become a note-on and a note-off gate ticks
// later, their key moved by the track's transposition (a key moved outside
// 0-127 sounds nothing; a sounding note of the same key cuts a note that still sounds, as
// in the RCP count: its note-off comes where the new one starts); a program with bank (E2) becomes
// bank select and program change; program changes (EC) and control changes (EB) stay; a Roland base
// address and parameter (DD, DE) and an exclusive event (98) with its
// continuations become the exclusive message the module receives. The
// ticks of measure ends (and of each same-measure measure) are kept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "count/walk_bound.h"
#include "song/timed_song.h"

namespace zelt2 {

struct SequenceEvent {
  std::uint8_t command = 0;
  std::uint16_t step = 0;
  std::uint16_t gate = 0;              // gate, or first parameter
  std::uint8_t velocity = 0;           // velocity, or second parameter
  std::array<std::uint8_t, 5> data{};  // a continuation's data bytes
  std::uint8_t dataCount = 0;
  // Same-measure events: the index of the target measure's first event
  // in the track, -1 when it has none.
  int target = -1;
};

// A signed 8-bit field (a tick offset): 0x80-0xFF are -128 to -1.
inline int signedByte(std::uint8_t b) {
  return b < 0x80 ? b : b - 0x100;
}

struct SequenceTrack {
  std::vector<SequenceEvent> events;  // up to the track end event (not included)
  int part = -1;                      // 0-31, -1: no channel
  int tickOffset = 0;
  int transpose = 0;  // semitones added to every note's key
  bool muted = false;
  bool ended = true;  // the track end event was there
  // An RCP track read in place instead of events: its rcpEventCount events
  // of 4 bytes as the file holds them, each decoded as the walk reaches it
  // (rcp/event.h), and the index of each measure's first event, which a
  // same-measure event's measure number names (a missing measure: 0).
  const std::uint8_t* rcpEvents = nullptr;
  std::size_t rcpEventCount = 0;
  std::vector<int> measureStarts;
};

// The transposition of a track as players read it: its key byte (7-bit
// signed, bit 6 the sign) plus the song's play bias (read the same way);
// none for a rhythm track (key byte 80-FF).
int trackTranspose(std::uint8_t keyByte, std::uint8_t playBias);

// What one song's unrolled tracks may hold in all, events and exclusive
// bytes together: a song of a few kilobytes whose repeats nest deep would
// otherwise unroll into gigabytes. A real song holds a few megabytes. A walk
// that streams its events (WalkOutput::Stream) holds none of them, but stops
// where the held walk would: the budget is a bound on the bytes the song's
// unrolled events would take, counted as they are laid out.
constexpr std::size_t TimedSongByteBudget = std::size_t{32} << 20;

// The bytes one laid-out event counts for under the budget.
constexpr std::size_t TimedEventBytes = sizeof(TimedEvent);

// What is left of the budget for the next track of song.
std::size_t timedSongRoom(const TimedSong& song);

// What a walk keeps of the events it lays out into its track.
enum class WalkOutput {
  // Every event in the track's events, exclusive bytes in the song's pool,
  // the measure ends.
  Held,
  // The events laid out since the reader last took them: the reader
  // empties the track's events (and the exclusive bytes, which they index)
  // and walks on. No measure ends or tempo modifiers.
  Stream,
  // The tempo modifiers and the end tick, and of the exclusive messages
  // the last rhythm part assignment of each block (at the track's end, in
  // the order of the blocks, its bytes in the pool); every event is
  // counted. A sounding note counts as its two events at once (its
  // note-off before it is due), so the budget is reached no later than by
  // the held walk.
  Outline,
  // The same, with every event counted when the held walk lays it out: the
  // budget is reached where the held walk reaches it.
  ExactOutline,
};

// The walk of one track, resumable: walkOn() lays out events into out until
// at least a given number are there or the track has ended. The walk ends
// at the track's end, or early (out.walkStopped) when it passes more than
// maxTick ticks, when the events it has laid out (TimedEventBytes each) and
// the song's exclusive bytes (exclusiveBefore of earlier tracks, then its
// own) grow past room bytes, or when it goes past the bound of the RCP
// count's walk (count/walk_bound.h: 4 Mi events in all, 1 Mi in a row
// without time). Every output lays out the same events at the same ticks
// and stops at the same place.
class SequenceWalk {
 public:
  SequenceWalk(const SequenceTrack& track, std::uint32_t maxTick, std::size_t room,
               std::size_t exclusiveBefore, WalkOutput output, TimedTrack& out,
               std::vector<std::uint8_t>& exclusive);

  // Walks on until out.events holds at least want events (a stream) or the
  // walk has ended; every other output walks to the end at once.
  void walkOn(std::size_t want);
  bool ended() const { return ended_; }
  // Events laid out in all (with WalkOutput::Outline, notes counted ahead).
  std::size_t laidOut() const { return laid_; }
  // The exclusive bytes laid out in all.
  std::size_t exclusiveLaidOut() const { return exclusiveLaid_; }
  // The walk stopped because the budget's room was used up.
  bool budgetReached() const { return budgetReached_; }

 private:
  struct Level {
    std::size_t start = 0;  // the event after the repeat start
    int left = -1;          // -1: the first pass
  };
  static constexpr int MaxDepth = 5;
  using Off = std::pair<std::uint64_t, std::uint8_t>;  // tick, key

  // What the walk reads of every event: the rest (a same-measure target,
  // a continuation's data) only where it is needed, from event().
  struct Head {
    std::uint8_t command;
    std::uint8_t velocity;
    std::uint16_t step;
    std::uint16_t gate;
  };
  std::size_t eventCount() const;
  Head head(std::size_t i) const;
  [[gnu::always_inline]] inline Head headInPlace(std::size_t i) const;
  [[gnu::always_inline]] inline Head headDecoded(std::size_t i) const;
  template <WalkOutput Output, bool InPlace>
  void walkLoop(std::size_t want);
  // A note of e's key sounds: gate and velocity, a key inside 0-127 once
  // moved, a track that plays.
  [[gnu::always_inline]] inline bool soundingKey(const Head& e) const;
  SequenceEvent event(std::size_t i) const;
  void finish();
  void outlineEvents();
  [[gnu::always_inline]] inline std::uint32_t at(std::uint64_t tick) const;
  std::size_t held() const { return laid_ * TimedEventBytes + exclusiveBefore_ + exclusiveLaid_; }
  [[gnu::always_inline]] inline void emit(std::uint64_t tick, std::uint8_t kind, std::uint8_t d1,
                                          std::uint8_t d2);
  void emitExclusive();
  [[gnu::always_inline]] inline void flushOffs(std::uint64_t upTo);
  [[gnu::always_inline]] inline void note(const Head& e);
  void command(const Head& e, std::size_t& i);
  void exclusiveMessage(const Head& e, std::size_t& i);
  void measureEnded();
  std::size_t jumpBack();
  std::size_t navigate(const Head& e, std::size_t i);

  const SequenceTrack& track_;
  const std::uint32_t maxTick_;
  const std::size_t room_;
  const std::size_t exclusiveBefore_;
  const WalkOutput output_;
  TimedTrack& out_;
  std::vector<std::uint8_t>& exclusive_;
  std::size_t laid_ = 0;
  std::size_t exclusiveLaid_ = 0;
  std::size_t i_ = 0;
  WalkBound bound_;
  bool ended_ = false;
  bool budgetReached_ = false;
  std::uint64_t tick_ = 0;
  std::array<Level, MaxDepth> levels_{};
  int depth_ = 0;
  bool inJump_ = false;
  bool eventSinceJump_ = false;
  std::size_t returnTo_ = 0;
  int links_ = 0;
  // Note-offs wait here until the walk's time reaches them, so that the
  // events come out in time order; at one tick, the note-offs first. One
  // per key at most (a new note of the key cuts the old one), kept latest
  // first, so the next one due is the last.
  std::vector<Off> offs_;
  std::uint8_t baseHigh_;
  std::uint8_t baseMiddle_ = 0;
  const bool plays_;                   // the track has a channel and is not muted
  const bool keeps_;                   // WalkOutput::Held or Stream
  std::vector<std::uint8_t> message_;  // the exclusive message being made
  // An outline's last rhythm part assignment of each block.
  struct Assignment {
    std::uint32_t tick = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::array<Assignment, PortParts> assignments_{};
};

// Walks track into out (events in time order, measure ends, end tick), as
// a SequenceWalk with WalkOutput::Held whose exclusive bytes before it are
// the pool's.
void walkSequenceTrack(const SequenceTrack& track, std::uint32_t maxTick, std::size_t room,
                       TimedTrack& out, std::vector<std::uint8_t>& exclusive);

}  // namespace zelt2
