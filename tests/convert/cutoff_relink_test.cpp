// The second pass of the cutoff conversion keeps a table of measure offsets
// per track; every pointer must be the one a search from the track's first
// event gives.

#include <gtest/gtest.h>

#include <vector>

#include "convert/body_runner.h"
#include "convert/cutoff_conversion.h"
#include "support/random.h"

using namespace zelt2;

using namespace fx;

namespace {

// The offset of measure m counted from the first event, as the rule
// states it, searched afresh; the track ends after the events.
int plainOffset(const std::vector<Event>& events, int m) {
  int offset = TrackHeaderSize;
  int count = 0;
  bool afterOrdinaryEvent = false;
  std::size_t i = 0;
  while (count != m) {
    if (i == events.size()) return TrackHeaderSize;
    const Event& e = events[i++];
    if (e.b[0] == 0xFD) {
      ++count;
      offset += 4;
      afterOrdinaryEvent = false;
    } else if (e.b[0] == 0xFC) {
      ++count;
      if (afterOrdinaryEvent) {
        afterOrdinaryEvent = false;
        --i;
      } else {
        offset += 4;
      }
    } else {
      offset += 4;
      afterOrdinaryEvent = true;
    }
  }
  return offset;
}

TEST(CutoffPass2, PointersAreThoseOfAFreshSearchFromTheTrackStart) {
  fx::Random rng(4242);
  for (int round = 0; round < 200; ++round) {
    SongBuilder song;
    SongBuilder want;
    for (int t = 0; t < 3; ++t) {
      std::vector<Event> events;
      const int n = static_cast<int>(rng() % 200);
      const int measures = 1 + static_cast<int>(rng() % (round % 2 ? 10 : 80));
      for (int i = 0; i < n; ++i) {
        switch (rng() % 5) {
          case 0:
            events.push_back(measureEnd());
            break;
          case 1: {
            const int to = static_cast<int>(rng() % measures) + (rng() % 20 == 0 ? 256 : 0);
            events.push_back(sameMeasure(to, static_cast<int>(rng() % 0x400)));
            break;
          }
          default:
            events.push_back(note(60, 1, 1));
            break;
        }
      }
      // The builder ends the track.
      std::vector<Event> relinked = events;
      for (Event& e : relinked) {
        if (e.b[0] != 0xFC) continue;
        const int m = e.b[1] | (e.b[2] & 3) << 8;
        e = sameMeasure(m, plainOffset(events, m));
      }
      song.track(t, events);
      want.track(t, relinked);
    }
    const Bytes bytes = song.bytes();
    BodyRun run = runBody(bytes, 0, [](ReadStream& in, WriteStream& out, std::ostream& c) {
      return runStage(cutoffRewriteJob(18, true, false, c).stages.at(1), in, out, c, true);
    });
    ASSERT_TRUE(run.status.isOk()) << run.status.message();
    ASSERT_EQ(hexDiff(want.bytes(), run.out), "") << "round " << round;
  }
}

}  // namespace
