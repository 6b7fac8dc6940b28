#include "song/timed_feed.h"

#include <algorithm>

namespace zelt2 {

void TrackHeap::add(std::size_t track, std::uint32_t tick) {
  if (!heads_.empty()) heads_.pop_back();
  heads_.push_back(keyOf(tick, track));
  live_ = heads_.size();
  heads_.push_back(Past);
}

void TrackHeap::order() {
  for (std::size_t i = live_ / 2; i-- > 0;) sink(i);
  sinkTop();
}

void TrackHeap::removeTop() {
  --live_;
  heads_.front() = heads_[live_];
  heads_[live_] = Past;
  sinkTop();
}

// The least of the others is one of the top's children: the key past the
// live ones (Past) stands in for a missing one.
void TrackHeap::sinkTop() {
  if (live_ > 1) sink(0);
  others_ = live_ < 2 ? Past : live_ == 2 ? heads_[1] : std::min(heads_[1], heads_[2]);
}

// The key at i moves down to its place, the earlier child moving up into
// the hole it leaves. The key past the live ones (Past) stands in for a
// missing right child, so that the earlier child is chosen without a
// branch.
void TrackHeap::sink(std::size_t i) {
  std::uint64_t* const heads = heads_.data();
  const std::size_t n = live_;
  const std::uint64_t moving = heads[i];
  while (true) {
    const std::size_t left = 2 * i + 1;
    if (left >= n) break;
    const std::size_t child = left + static_cast<std::size_t>(heads[left + 1] < heads[left]);
    if (heads[child] >= moving) break;
    heads[i] = heads[child];
    i = child;
  }
  heads[i] = moving;
}

HeldSongFeed::HeldSongFeed(const TimedSong& song) : song_(song), at_(song.tracks.size(), 0) {
  for (std::size_t t = 0; t < song.tracks.size(); ++t) {
    if (!song.tracks[t].events.empty()) heap_.add(t, song.tracks[t].events[0].tick);
  }
  heap_.order();
}

std::span<const FedEvent> TimedFeed::nextEvents() {
  one_.event = next(one_.bytes);
  if (one_.event == nullptr) return {};
  return {&one_, 1};
}

const TimedEvent* HeldSongFeed::next(const std::uint8_t*& bytes) {
  if (heap_.empty()) return nullptr;
  const std::size_t track = heap_.top();
  const std::vector<TimedEvent>& events = song_.tracks[track].events;
  const TimedEvent* e = &events[at_[track]];
  if (++at_[track] < events.size()) {
    heap_.moveTop(events[at_[track]].tick);
  } else {
    heap_.removeTop();
  }
  bytes = song_.exclusive.data() + e->exclusiveAt;
  return e;
}

}  // namespace zelt2
