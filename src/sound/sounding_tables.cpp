/*
 * Looks up how long a note or drum hit sounds in two sorted tables, by binary search on the
 * leading sort fields. A miss falls back to bank 0 or drum set 0, and a miss there gives a row of
 * zero times, so callers get a value and need no null check.
 */
#include "sound/sounding_tables.h"

#include <algorithm>

namespace zelt2 {

namespace {

// The row of a tone that holds key and velocity, or nullptr.
const ToneLife* findTone(std::uint8_t bank, std::uint8_t program, std::uint8_t key,
                         std::uint8_t velocity) {
  const std::span<const ToneLife> all = toneLives();
  const auto first =
      std::lower_bound(all.begin(), all.end(), ToneLife{bank, program, 0, 0, 0, 0, 0, 0, 0, 0},
                       [](const ToneLife& a, const ToneLife& b) {
                         // Only bank and program are compared, so the search lands on the tone's
                         // first row and the loop below walks its key ranges.
                         return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
                       });
  for (auto t = first; t != all.end() && t->bank == bank && t->program == program; ++t) {
    // The last row of the keys stands for the velocities above it too.
    const bool last = t + 1 == all.end() || t[1].bank != bank || t[1].program != program ||
                      t[1].keyLow != t->keyLow;
    if (key >= t->keyLow && key <= t->keyHigh && (velocity <= t->velocityHigh || last)) return &*t;
  }
  return nullptr;
}

}  // namespace

ToneLife toneLife(std::uint8_t bank, std::uint8_t program, std::uint8_t key,
                  std::uint8_t velocity) {
  const ToneLife* tone = findTone(bank, program, key, velocity);
  // Also reached when the bank has the tone but no row for this key; the row returned then says
  // bank 0, not the bank asked for.
  if (tone == nullptr && bank != 0) tone = findTone(0, program, key, velocity);
  if (tone == nullptr) return ToneLife{bank, program, key, key, velocity, 0, 0, 0, 0, 0};
  return *tone;
}

DrumRing drumLife(std::uint8_t set, std::uint8_t key) {
  const std::span<const DrumRing> all = drumRings();
  const auto find = [&](std::uint8_t s) -> const DrumRing* {
    const auto it = std::lower_bound(all.begin(), all.end(), DrumRing{s, key, 0, 0},
                                     [](const DrumRing& a, const DrumRing& b) {
                                       return a.set != b.set ? a.set < b.set : a.key < b.key;
                                     });
    return it != all.end() && it->set == s && it->key == key ? &*it : nullptr;
  };
  // The fallback is decided for the whole set: a known set that lacks the key gives zero times and
  // does not borrow the key from set 0.
  const bool setKnown =
      std::any_of(all.begin(), all.end(), [&](const DrumRing& d) { return d.set == set; });
  const DrumRing* drum = find(setKnown ? set : 0);
  return drum != nullptr ? *drum : DrumRing{set, key, 0, 0};
}

}  // namespace zelt2
