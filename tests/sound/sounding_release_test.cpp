// A tone that fades while it is held releases the sooner the longer it was
// held: its release after a hold, from its releases after the short and the
// long hold.

#include <gtest/gtest.h>

#include "sound/sounding_model.h"
#include "sound/sounding_tables.h"

namespace zelt2 {
namespace {

constexpr std::int64_t Ms = 1000;

TEST(SoundingRelease, FollowsTheLineThroughTheTwoHolds) {
  struct Case {
    std::int64_t releaseUs;
    std::int64_t longReleaseUs;
    std::int64_t heldUs;
    std::int64_t expected;
  };
  const Case cases[] = {
      // No release after the long hold: the one release after any hold.
      {800 * Ms, -1, 5000 * Ms, 800 * Ms},
      // A hold up to the short one: the short hold's release.
      {800 * Ms, 500 * Ms, 10 * Ms, 800 * Ms},
      {800 * Ms, 500 * Ms, ReleaseShortHoldUs, 800 * Ms},
      // Between the holds, on the line; at the long hold, its release.
      {800 * Ms, 500 * Ms, 1250 * Ms, 650 * Ms},
      {800 * Ms, 500 * Ms, ReleaseLongHoldUs, 500 * Ms},
      // Past the long hold a fading tone fades on, down to nothing.
      {800 * Ms, 500 * Ms, 3500 * Ms, 200 * Ms},
      {800 * Ms, 500 * Ms, 60000 * Ms, 0},
      // A tone still rising at the short hold rises to its long release
      // and no further.
      {300 * Ms, 600 * Ms, 1250 * Ms, 450 * Ms},
      {300 * Ms, 600 * Ms, 9000 * Ms, 600 * Ms},
      // A hold of days does not overflow.
      {800 * Ms, 500 * Ms, INT64_MAX / 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(releaseAfter(c.releaseUs, c.longReleaseUs, c.heldUs), c.expected)
        << c.releaseUs << " " << c.longReleaseUs << " " << c.heldUs;
  }
}

TEST(SoundingRelease, TheTablesGiveAFadingToneAShorterReleaseAfterALongHold) {
  // FluidR3's vibraphone fades while held; its synth brass does not.
  const ToneLife vibraphone = toneLife(0, 11, 60, 100);
  EXPECT_LT(vibraphone.longReleaseMs, vibraphone.releaseMs);
  const ToneLife brass = toneLife(0, 62, 60, 100);
  EXPECT_EQ(brass.longReleaseMs, brass.releaseMs);
  for (const ToneLife& t : toneLives()) {
    // A tone that dies by itself before the long hold has one release.
    if (t.holdMs <= ReleaseLongHoldUs / 1000) {
      EXPECT_EQ(t.longReleaseMs, t.releaseMs) << int{t.bank} << " " << int{t.program};
    }
  }
}

}  // namespace
}  // namespace zelt2
