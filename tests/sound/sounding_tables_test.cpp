#include "sound/sounding_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelt2 {
namespace {

TEST(SoundingTables, AreSortedForTheLookups) {
  const auto tones = toneLives();
  EXPECT_TRUE(std::is_sorted(tones.begin(), tones.end(), [](const ToneLife& a, const ToneLife& b) {
    if (a.bank != b.bank) return a.bank < b.bank;
    if (a.program != b.program) return a.program < b.program;
    return a.keyLow < b.keyLow;
  }));
  const auto drums = drumRings();
  EXPECT_TRUE(std::is_sorted(drums.begin(), drums.end(), [](const DrumRing& a, const DrumRing& b) {
    return a.set != b.set ? a.set < b.set : a.key < b.key;
  }));
}

TEST(SoundingTables, EveryKeyOfACapitalToneHasABand) {
  for (int program = 0; program < 128; ++program) {
    for (int key = 0; key < 128; ++key) {
      const ToneLife t =
          toneLife(0, static_cast<std::uint8_t>(program), static_cast<std::uint8_t>(key));
      EXPECT_TRUE(key >= t.keyLow && key <= t.keyHigh) << program << " " << key;
    }
  }
}

TEST(SoundingTables, AMissingVariationPlaysTheCapitalTone) {
  // Bank 99 holds no tone: the capital tone's life stands for it.
  const ToneLife capital = toneLife(0, 48, 60);
  const ToneLife missing = toneLife(99, 48, 60);
  EXPECT_EQ(missing.holdMs, capital.holdMs);
  EXPECT_EQ(missing.releaseMs, capital.releaseMs);
  EXPECT_GT(capital.releaseMs, 0);
}

TEST(SoundingTables, AMissingDrumSetRingsAsTheStandardSet) {
  EXPECT_GT(drumRing(0, 49), 0);  // crash cymbal
  EXPECT_EQ(drumRing(99, 49), drumRing(0, 49));
  EXPECT_EQ(drumRing(0, 0), 0);  // no drum on key 0
}

}  // namespace
}  // namespace zelt2
