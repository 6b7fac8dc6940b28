#include "song/timed_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace zelt2 {
namespace {

// Tracks of ticks in time order, merged by the heap: the (tick, track)
// pairs in the order it gives them.
std::vector<std::pair<std::uint32_t, std::size_t>> merged(
    const std::vector<std::vector<std::uint32_t>>& tracks) {
  TrackHeap heap;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].empty()) heap.add(t, tracks[t][0]);
  }
  heap.order();
  std::vector<std::size_t> at(tracks.size(), 0);
  std::vector<std::pair<std::uint32_t, std::size_t>> out;
  while (!heap.empty()) {
    const std::size_t t = heap.top();
    out.emplace_back(tracks[t][at[t]], t);
    if (++at[t] < tracks[t].size()) {
      heap.moveTop(tracks[t][at[t]]);
    } else {
      heap.removeTop();
    }
  }
  return out;
}

// The plain order: every pair sorted, by tick, then by track.
std::vector<std::pair<std::uint32_t, std::size_t>> sorted(
    const std::vector<std::vector<std::uint32_t>>& tracks) {
  std::vector<std::pair<std::uint32_t, std::size_t>> all;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    for (const std::uint32_t tick : tracks[t]) all.emplace_back(tick, t);
  }
  std::stable_sort(all.begin(), all.end());
  return all;
}

TEST(TrackHeap, MergesByTickThenTrack) {
  const std::vector<std::vector<std::vector<std::uint32_t>>> cases = {
      {},
      {{}},
      {{0, 0, 5, 9}},
      {{3}, {}, {1, 3, 3}},
      // Runs: a track's events below the others' next, and ties at a tick.
      {{0, 1, 2, 3, 10, 10, 10}, {4, 4, 10}, {10, 11}, {}},
      {{5, 5}, {5, 5}, {5, 5}, {0, 5, 6}},
  };
  for (const auto& tracks : cases) EXPECT_EQ(merged(tracks), sorted(tracks));
}

TEST(TrackHeap, MergesRandomTracksAsAPlainSort) {
  for (std::uint32_t round = 0; round < 300; ++round) {
    std::mt19937 random(round);
    // Up to 40 tracks, some empty, with runs and shared ticks.
    std::vector<std::vector<std::uint32_t>> tracks(1 + random() % 40);
    for (auto& track : tracks) {
      std::uint32_t tick = random() % 8;
      const std::size_t n = random() % 30;
      for (std::size_t i = 0; i < n; ++i) {
        track.push_back(tick);
        tick += random() % 3 == 0 ? 0 : random() % (round % 2 == 0 ? 4 : 40);
      }
    }
    ASSERT_EQ(merged(tracks), sorted(tracks)) << "round " << round;
  }
}

}  // namespace
}  // namespace zelt2
