// A tone that fades while it is held releases the sooner the longer it was
// held: its release after a hold, from its releases after the early, the
// quick, the short and the long hold.

#include <gtest/gtest.h>

#include "sound/sounding_model.h"
#include "sound/sounding_tables.h"

namespace zelt2 {
namespace {

constexpr std::int64_t Ms = 1000;

TEST(SoundingRelease, FollowsTheLinesThroughTheFourHolds) {
  struct Case {
    std::int64_t earlyReleaseUs;
    std::int64_t quickReleaseUs;
    std::int64_t releaseUs;
    std::int64_t longReleaseUs;
    std::int64_t heldUs;
    std::int64_t expected;
  };
  const Case cases[] = {
      // No other release: the one release after any hold.
      {-1, -1, 800 * Ms, -1, 10 * Ms, 800 * Ms},
      {-1, -1, 800 * Ms, -1, 5000 * Ms, 800 * Ms},
      // Up to the early hold, the early release; then on to the short one's.
      {900 * Ms, -1, 800 * Ms, 500 * Ms, 10 * Ms, 900 * Ms},
      {900 * Ms, -1, 800 * Ms, 500 * Ms, -5 * Ms, 900 * Ms},
      {900 * Ms, -1, 800 * Ms, 500 * Ms, ReleaseEarlyHoldUs, 900 * Ms},
      {900 * Ms, -1, 800 * Ms, 500 * Ms, 175 * Ms, 850 * Ms},
      {900 * Ms, -1, 800 * Ms, 500 * Ms, ReleaseShortHoldUs, 800 * Ms},
      // A quick release between the early and the short hold's.
      {900 * Ms, 700 * Ms, 800 * Ms, 500 * Ms, 175 * Ms, 800 * Ms},
      {900 * Ms, 700 * Ms, 800 * Ms, 500 * Ms, ReleaseQuickHoldUs, 700 * Ms},
      {900 * Ms, 700 * Ms, 800 * Ms, 500 * Ms, 375 * Ms, 750 * Ms},
      // Without an early release: the short one's up to the short hold.
      {-1, -1, 800 * Ms, 500 * Ms, 300 * Ms, 800 * Ms},
      // Between the short and the long hold, on the line; at the long hold,
      // its release.
      {900 * Ms, -1, 800 * Ms, 500 * Ms, 1250 * Ms, 650 * Ms},
      {900 * Ms, -1, 800 * Ms, 500 * Ms, ReleaseLongHoldUs, 500 * Ms},
      // Past the long hold a fading tone fades on, down to nothing.
      {900 * Ms, -1, 800 * Ms, 500 * Ms, 3500 * Ms, 200 * Ms},
      {900 * Ms, -1, 800 * Ms, 500 * Ms, 60000 * Ms, 0},
      // A hold of days does not overflow.
      {900 * Ms, -1, 800 * Ms, 500 * Ms, INT64_MAX / 2, 0},
      // A tone still rising (its attack) rises to its long release and no
      // further.
      {200 * Ms, -1, 300 * Ms, 600 * Ms, 175 * Ms, 250 * Ms},
      {200 * Ms, -1, 300 * Ms, 600 * Ms, 1250 * Ms, 450 * Ms},
      {200 * Ms, -1, 300 * Ms, 600 * Ms, 9000 * Ms, 600 * Ms},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        releaseAfter(c.earlyReleaseUs, c.quickReleaseUs, c.releaseUs, c.longReleaseUs, c.heldUs),
        c.expected)
        << c.earlyReleaseUs << " " << c.quickReleaseUs << " " << c.releaseUs << " "
        << c.longReleaseUs << " " << c.heldUs;
  }
}

TEST(SoundingRelease, TheTablesGiveAFadingToneAShorterReleaseAfterALongHold) {
  // FluidR3's vibraphone fades while held; its synth brass does not.
  const ToneLife vibraphone = toneLife(0, 11, 60, 100);
  EXPECT_GT(vibraphone.earlyReleaseMs, vibraphone.releaseMs);
  EXPECT_LT(vibraphone.longReleaseMs, vibraphone.releaseMs);
  const ToneLife brass = toneLife(0, 62, 60, 100);
  EXPECT_EQ(brass.longReleaseMs, brass.releaseMs);
  EXPECT_EQ(brass.earlyReleaseMs, brass.releaseMs);
  for (const ToneLife& t : toneLives()) {
    // A tone that dies by itself before the long hold has one release
    // there, one that dies within twice the short hold has one early.
    if (t.holdMs <= ReleaseLongHoldUs / 1000) {
      EXPECT_EQ(t.longReleaseMs, t.releaseMs) << int{t.bank} << " " << int{t.program};
    }
    if (t.holdMs < 2 * ReleaseShortHoldUs / 1000) {
      EXPECT_EQ(t.earlyReleaseMs, t.releaseMs) << int{t.bank} << " " << int{t.program};
      EXPECT_EQ(t.quickReleaseMs, t.releaseMs) << int{t.bank} << " " << int{t.program};
    }
  }
}

}  // namespace
}  // namespace zelt2
