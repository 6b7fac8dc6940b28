// Walk rules checked against counts worked out by hand, where the order of
// the walk's steps decides the result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "count/count_engine.h"
#include "engine_fixtures.h"

namespace {

using namespace fx;

// The slot closes that follow every event follow the track end event too:
// a track whose start tick lies beyond its first slot ends with its time
// still to close, and those slots are closed after the end close (adding
// into slot 0 once more, then moving on). An empty track then reaches the
// same slot as one that holds only a measure end.
TEST(CountConformance, SlotClosesFollowTheTrackEnd) {
  struct Case {
    const char* shape;
    std::vector<Event> events;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {"track end first",
       {},
       "Maxmeas   0  meas   0\n"
       "fe  0  0  0  64 S: 0  0  M: 0 TR: 0  \n"
       "Maxmeas   0  meas   1\n"
       "Maxmeas   1  meas   2\n"
       "Meas : 2\n"},
      {"measure end first",
       {measureEnd()},
       "fd  0  0  0  64 S: 0  0  M: 1 TR: 0  \n"
       "Maxmeas   0  meas   1\n"
       "Maxmeas   1  meas   2\n"
       "Maxmeas   2  meas   2\n"
       "fe  0  0  0   4 S: 0  0  M: 1 TR: 0  \n"
       "Meas : 2\n"},
  };
  for (const auto& c : cases) {
    CountSettings s = settingsWith(48);
    s.debug = true;
    auto run = countSong(SongBuilder().track(0, c.events, 100).bytes(), s);
    EXPECT_EQ(run.map.lastMeasure, 2) << c.shape;
    EXPECT_EQ(run.row(0), "0 0 0") << c.shape;
    const std::string head = "DATA CHECK ";
    ASSERT_EQ(run.console.compare(0, head.size(), head), 0) << c.shape;
    EXPECT_EQ(run.console.substr(head.size(), c.debug.size()), c.debug) << c.shape;
    EXPECT_EQ(run.console.substr(head.size() + c.debug.size(), 1), ".") << c.shape;
  }
}

}  // namespace
