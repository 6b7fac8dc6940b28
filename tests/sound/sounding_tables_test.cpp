#include "sound/sounding_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sound/drum_exclusive.h"

namespace zelt2 {
namespace {

TEST(SoundingTables, AreSortedForTheLookups) {
  const auto tones = toneLives();
  EXPECT_TRUE(std::is_sorted(tones.begin(), tones.end(), [](const ToneLife& a, const ToneLife& b) {
    if (a.bank != b.bank) return a.bank < b.bank;
    if (a.program != b.program) return a.program < b.program;
    if (a.keyLow != b.keyLow) return a.keyLow < b.keyLow;
    return a.velocityHigh < b.velocityHigh;
  }));
  const auto drums = drumRings();
  EXPECT_TRUE(std::is_sorted(drums.begin(), drums.end(), [](const DrumRing& a, const DrumRing& b) {
    return a.set != b.set ? a.set < b.set : a.key < b.key;
  }));
}

TEST(SoundingTables, EveryKeyOfACapitalToneHasABand) {
  for (int program = 0; program < 128; ++program) {
    for (int key = 0; key < 128; ++key) {
      for (const int velocity : {1, 100, 127}) {
        const ToneLife t =
            toneLife(0, static_cast<std::uint8_t>(program), static_cast<std::uint8_t>(key),
                     static_cast<std::uint8_t>(velocity));
        EXPECT_TRUE(key >= t.keyLow && key <= t.keyHigh) << program << " " << key;
      }
    }
  }
}

TEST(SoundingTables, ARowServesTheVelocitiesUpToItsOwn) {
  // The rows of one band of keys run up the velocities; a velocity takes
  // the first row at or over it.
  const auto tones = toneLives();
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const ToneLife& row = tones[i];
    const bool first = i == 0 || tones[i - 1].bank != row.bank ||
                       tones[i - 1].program != row.program || tones[i - 1].keyLow != row.keyLow;
    const int lowest = first ? 1 : tones[i - 1].velocityHigh + 1;
    for (const int velocity : {lowest, static_cast<int>(row.velocityHigh)}) {
      const ToneLife t =
          toneLife(row.bank, row.program, row.keyLow, static_cast<std::uint8_t>(velocity));
      EXPECT_EQ(t.velocityHigh, row.velocityHigh) << i << " " << velocity;
      EXPECT_EQ(t.releaseMs, row.releaseMs) << i << " " << velocity;
    }
  }
}

TEST(SoundingTables, ThePianosReleaseFollowsTheVelocity) {
  // FluidR3's grand piano rings on longer after a harder stroke.
  EXPECT_LT(toneLife(0, 0, 60, 40).releaseMs, toneLife(0, 0, 60, 100).releaseMs);
  EXPECT_LT(toneLife(0, 0, 60, 100).releaseMs, toneLife(0, 0, 60, 127).releaseMs);
}

TEST(SoundingTables, TheBandsFollowTheKeysThatLiveAlike) {
  // FluidR3's steel guitar changes samples every few keys: keys 61, 67 and
  // 69 each release as measured around them, not as a band's middle key.
  const ToneLife at61 = toneLife(0, 25, 61, 104);
  const ToneLife at67 = toneLife(0, 25, 67, 104);
  const ToneLife at69 = toneLife(0, 25, 69, 104);
  EXPECT_GT(at61.releaseMs, at67.releaseMs + 1000);
  EXPECT_GT(at67.releaseMs, at69.releaseMs + 1000);
  EXPECT_TRUE(at61.keyHigh < 67 && at67.keyHigh < 69);
  // The grand piano lives alike over the keys where melodies play: one band.
  EXPECT_EQ(toneLife(0, 0, 40, 100).keyLow, toneLife(0, 0, 80, 100).keyLow);
}

TEST(SoundingTables, AMissingVariationPlaysTheCapitalTone) {
  // Bank 99 holds no tone: the capital tone's life stands for it.
  const ToneLife capital = toneLife(0, 48, 60, 100);
  const ToneLife missing = toneLife(99, 48, 60, 100);
  EXPECT_EQ(missing.holdMs, capital.holdMs);
  EXPECT_EQ(missing.releaseMs, capital.releaseMs);
  EXPECT_GT(capital.releaseMs, 0);
}

TEST(SoundingTables, ACutShortensOnlyTheKeysOfAnExclusiveClass) {
  for (const DrumRing& d : drumRings()) {
    EXPECT_LE(d.cutMs, d.ringMs) << int{d.set} << " " << int{d.key};
    if (drumExclusiveClass(d.key, true) == 0) {
      EXPECT_EQ(d.cutMs, d.ringMs) << int{d.set} << " " << int{d.key};
    }
  }
  // The standard set's open hi-hat fades out after a cut, its closed one
  // rings out.
  const DrumRing open = drumLife(0, 46);
  EXPECT_GT(open.cutMs, 0);
  EXPECT_LT(open.cutMs, open.ringMs);
  EXPECT_EQ(drumLife(0, 42).cutMs, drumLife(0, 42).ringMs);
}

TEST(SoundingTables, AMissingDrumSetRingsAsTheStandardSet) {
  EXPECT_GT(drumRing(0, 49), 0);  // crash cymbal
  EXPECT_EQ(drumRing(99, 49), drumRing(0, 49));
  EXPECT_EQ(drumRing(0, 0), 0);  // no drum on key 0
}

}  // namespace
}  // namespace zelt2
