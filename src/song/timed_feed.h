#pragma once
// A song's timed events in the order they are played, one at a time: the
// feed of the sounding model. At one tick the tracks come in their order,
// and each track's events in its own order.
//
// HeldSongFeed merges the tracks of a song held whole (song/timed_song.h);
// a stream (song/rcp_song.h) walks its tracks as the merge needs their
// events and holds only those not yet fed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "song/timed_song.h"

namespace zelt2 {

// An event fed, with its exclusive bytes (its exclusiveLength of them).
struct FedEvent {
  const TimedEvent* event;
  const std::uint8_t* bytes;
};

class TimedFeed {
 public:
  TimedFeed() = default;
  TimedFeed(const TimedFeed&) = delete;
  TimedFeed& operator=(const TimedFeed&) = delete;
  TimedFeed(TimedFeed&&) = delete;
  TimedFeed& operator=(TimedFeed&&) = delete;
  virtual ~TimedFeed() = default;
  // The next event, or null at the end. An exclusive message's bytes
  // (its exclusiveLength of them) stand at bytes. Both stay valid until the
  // next call.
  virtual const TimedEvent* next(const std::uint8_t*& bytes) = 0;
  // The next events in order, at least one, or none at the end: what next
  // gives, a run at a time, so that a feed that lays out its events in
  // batches hands them over in one call. They stay valid until the next
  // call of either. Calls of next and nextEvents may be mixed.
  virtual std::span<const FedEvent> nextEvents();

 private:
  FedEvent one_{};  // nextEvents' run of one event, by default
};

// The order of the tracks' next events: a heap of one key a track, the
// tick above the track number, earliest first. A key may stand below the
// track's next event (a lower bound), as long as it is set right before
// the track is taken from the top. The heap keeps the least key of the
// other tracks (the top's children): while the top track's next key stays
// below it, the track stays on top without a sink, so that a run of one
// track's events (a chord, the events of a tick) costs one comparison an
// event.
class TrackHeap {
 public:
  // Adds a track whose next event is at tick (or no earlier).
  void add(std::size_t track, std::uint32_t tick);
  // Orders the tracks added.
  void order();
  bool empty() const { return live_ == 0; }
  // The track of the earliest key.
  std::size_t top() const { return static_cast<std::size_t>(heads_.front() & TrackBits); }
  // The top track's next event is at tick now.
  void moveTop(std::uint32_t tick) {
    const std::uint64_t key = keyOf(tick, top());
    heads_.front() = key;
    if (key > others_) sinkTop();
  }
  // The top track has no events left.
  void removeTop();

 private:
  static constexpr std::uint64_t TrackBits = 0xFFFFFFFF;
  static constexpr std::uint64_t Past = UINT64_MAX;  // after every key
  static std::uint64_t keyOf(std::uint32_t tick, std::size_t track) {
    return std::uint64_t{tick} << 32 | (track & TrackBits);
  }
  void sink(std::size_t i);
  // The key at the top moves down to its place; others_ is set again.
  void sinkTop();
  std::vector<std::uint64_t> heads_;  // the live keys, then one of key Past
  std::size_t live_ = 0;
  std::uint64_t others_ = Past;  // the least key below the top's (Past: none)
};

// The events of every track of a held song in time order: one cursor a
// track, so that nothing of the song is copied.
class HeldSongFeed final : public TimedFeed {
 public:
  explicit HeldSongFeed(const TimedSong& song);
  const TimedEvent* next(const std::uint8_t*& bytes) override;

 private:
  const TimedSong& song_;
  std::vector<std::size_t> at_;  // each track's next event
  TrackHeap heap_;
};

}  // namespace zelt2
