/*
 * Merges the tempo modifiers of all tracks into the song's one tempo list, each scaling the header
 * tempo. The old list is replaced, so the tracks' modifiers must be complete beforehand.
 */
#include <algorithm>

#include "song/timed_song.h"

namespace zelt2 {

namespace {

std::uint32_t microsPerQuarter(double quartersPerMinute) {
  // The floor of 1 keeps the result at 60000000 or less, within 32 bits.
  return static_cast<std::uint32_t>(60000000.0 / std::max(quartersPerMinute, 1.0));
}

}  // namespace

void applyTempoModifiers(TimedSong& song, int headerTempo) {
  const double base = std::max(headerTempo, 1);
  std::vector<TimedTrack::TempoModifier> all;
  for (const TimedTrack& t : song.tracks)
    all.insert(all.end(), t.tempoModifiers.begin(), t.tempoModifiers.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.tick < b.tick; });
  song.tempos.clear();
  song.tempos.push_back({0, microsPerQuarter(base)});
  double now = base;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& m = all[i];
    if (m.factor == 0) continue;
    const double target = base * m.factor / 64.0;
    // A gradual change moves one step a tick, until the next modifier.
    const std::uint32_t next = i + 1 < all.size() ? all[i + 1].tick : UINT32_MAX;
    double reached = now;
    // From 120 to 60 over 4 ticks at tick 100: 105 at 100, 90 at 101, 75 at 102, then 60 at 103.
    for (int k = 1; k < m.ticks && m.tick + static_cast<std::uint32_t>(k) < next; ++k) {
      reached = now + (target - now) * k / m.ticks;
      song.tempos.push_back(
          {m.tick + static_cast<std::uint32_t>(k - 1), microsPerQuarter(reached)});
    }
    const std::uint32_t lands = m.tick + static_cast<std::uint32_t>(std::max(m.ticks - 1, 0));
    if (lands < next) {
      song.tempos.push_back({lands, microsPerQuarter(target)});
      reached = target;
    }
    // A change cut short hands on the tempo it reached, not its target.
    now = reached;
  }
}

}  // namespace zelt2
