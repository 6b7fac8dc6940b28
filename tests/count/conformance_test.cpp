// Walk rules checked against counts worked out by hand, where the order of
// the walk's steps decides the result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "count/count_engine.h"
#include "count/navigation.h"
#include "engine_fixtures.h"
#include "rcp/rcp_file.h"
#include "support/random.h"

using namespace zelt2;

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

// A referenced measure that starts with an event of no rule of its own
// (0xF0-0xF4, 0xFA, 0xFB, 0xFF) and then a same-measure event is followed
// on (a chained jump); one that starts with 0xF5-0xF7 has had an event, and
// its same-measure event returns. Measure 4 is the event X alone (the
// same-measure event after it is measure 5); measure 2 names measure 4.
TEST(CountConformance, EventsWithoutARuleKeepAJumpChained) {
  struct Case {
    int x;
    const char* row;
  };
  for (const Case& c : std::vector<Case>{{0xFA, "1 2 1 4 1 3 0"},
                                         {0xFF, "1 2 1 4 1 3 0"},
                                         {0xF0, "1 2 1 4 1 3 0"},
                                         {0xF5, "1 2 4 1 3 0"},
                                         {0xF6, "1 2 4 1 3 0"}}) {
    auto events = cat({voices(1),
                       {measureEnd()},
                       voices(2),
                       {measureEnd(), sameMeasure(4)},
                       voices(4),
                       {measureEnd(), ev(c.x), sameMeasure(0)},
                       voices(3),
                       {measureEnd()}});
    EXPECT_EQ(countSong(SongBuilder().track(0, events).bytes()).row(0), c.row) << std::hex << c.x;
  }
}

// The measure search read plainly from the track's first event every time:
// 0xFD ends a measure; 0xFC ends the measure before it when that measure has
// had events (and stays to be read again), otherwise it is a measure of its
// own; the track end means the measure does not exist. The measure after the
// last measure end (its first event is the track end) counts as missing.
// Returns the event index the stream goes to.
std::size_t plainFindMeasure(const std::vector<Event>& events, int m) {
  std::size_t i = 0;
  for (int passed = 0; passed < m; ++passed) {
    bool hasEvents = false;
    for (;;) {
      const int c = events[i].b[0];
      if (c == 0xFE) return 0;
      if (c == 0xFD) {
        ++i;
        break;
      }
      if (c == 0xFC) {
        if (!hasEvents) ++i;
        break;
      }
      hasEvents = true;
      ++i;
    }
  }
  return events[i].b[0] == 0xFE ? 0 : i;
}

// The measure index that remembers the starts it has found must send every
// search where the plain search goes, whatever order the measures are asked
// for in.
TEST(CountConformance, MeasureIndexGivesThePlainSearch) {
  fx::Random rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::vector<Event> events;
    const int n = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      switch (rng() % 6) {
        case 0:
        case 1:
          events.push_back(measureEnd());
          break;
        case 2:
          events.push_back(sameMeasure(static_cast<int>(rng() % 8)));
          break;
        case 3:
          events.push_back(ev(0xF5));
          break;
        default:
          events.push_back(note(60, 1, 1));
          break;
      }
    }
    events.push_back(trackEnd());
    Bytes bytes;
    for (const Event& e : events) bytes.insert(bytes.end(), e.b, e.b + 4);
    auto in = streamOf(bytes);
    MeasureIndex index;
    for (int ask = 0; ask < 30; ++ask) {
      const int m = static_cast<int>(rng() % (round % 2 ? 40 : MeasureNumbers));
      const std::size_t want = plainFindMeasure(events, m);
      const int found = findMeasure(*in, m, 0, index);
      ASSERT_EQ(in->position(), want * 4) << "round " << round << " measure " << m;
      ASSERT_EQ(found, want == 0 ? 0 : m) << "round " << round << " measure " << m;
    }
  }
}

}  // namespace
