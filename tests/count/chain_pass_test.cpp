// The counting passes a chain of same-measure events at once when it knows
// where the chain ends; the plain walk (no shortcuts) meets every event of
// the chain. Both must count the same.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "count/count_engine.h"
#include "engine_fixtures.h"
#include "support/random.h"

using namespace zelt2;

namespace {

using namespace fx;

// The map of every channel and the lines of walks cut short.
std::string outcome(const Bytes& song, bool shortcuts, int interval) {
  CountSettings s = settingsWith(interval);
  s.shortcuts = shortcuts;
  CountRun run = countSong(song, s);
  std::string text = "last " + std::to_string(run.map.lastMeasure) + "\n";
  for (int c = 0; c < 4; ++c) text += run.row(c) + "\n";
  return text + cutShortLines(run.console);
}

TEST(ChainPass, GivesTheCountOfTheWalkThatMeetsEveryEvent) {
  fx::Random rng(99);
  for (int round = 0; round < 150; ++round) {
    SongBuilder song;
    const int measures = 2 + static_cast<int>(rng() % 40);
    for (int t = 0; t < 3; ++t) {
      std::vector<Event> events;
      int open = 0;
      for (int m = 0; m < measures; ++m) {
        const int kind = static_cast<int>(rng() % 10);
        if (kind < 5) {
          // A chain link: mostly to an earlier measure, sometimes to itself,
          // a later one or one the track does not have.
          int to = m > 0 ? static_cast<int>(rng() % m) : 0;
          if (rng() % 6 == 0) to = static_cast<int>(rng() % (measures + 3));
          events.push_back(sameMeasure(to));
          if (rng() % 3 == 0) events.push_back(measureEnd());
          continue;
        }
        if (kind == 5 && open < 5) {
          events.push_back(repeatStart());
          ++open;
        }
        const int notes = static_cast<int>(rng() % 3);
        for (int k = 0; k < notes; ++k) {
          events.push_back(note(60 + k, k + 1 == notes ? static_cast<int>(rng() % 50) : 0, 30));
        }
        if (rng() % 5 == 0) events.push_back(ev(0xF5));
        if (kind == 6 && open > 0) {
          events.push_back(repeatEnd(static_cast<int>(rng() % 4)));
          --open;
        }
        events.push_back(measureEnd());
      }
      events.push_back(trackEnd());
      song.track(t % 2, events);
    }
    Bytes bytes = song.bytes();
    if (round % 5 == 4) bytes.resize(bytes.size() - 4 - rng() % 40);
    const int interval = round % 3 == 0 ? 1 : 48;
    ASSERT_EQ(outcome(bytes, true, interval), outcome(bytes, false, interval)) << "round " << round;
  }
}

// Chains long enough to take the stall bound past its limit: passed at
// once, they end the walk exactly where the walk that meets every event
// ends it.
TEST(ChainPass, LongChainsReachTheBoundsAsEventByEvent) {
  std::vector<Event> events = {note(60, 0, 30), measureEnd()};
  for (int m = 1; m < 1000; ++m) events.push_back(sameMeasure(m - 1));
  // The same chain again and again, no time between.
  for (int k = 0; k < 1200; ++k) events.push_back(sameMeasure(999));
  events.push_back(note(61, 48, 30));
  events.push_back(trackEnd());
  const Bytes bytes =
      SongBuilder().track(0, events).track(0, {note(62, 48, 40), trackEnd()}).bytes();
  const std::string fast = outcome(bytes, true, 48);
  EXPECT_NE(fast.find("Loop stop"), std::string::npos) << fast;
  EXPECT_EQ(fast, outcome(bytes, false, 48));
}

}  // namespace
