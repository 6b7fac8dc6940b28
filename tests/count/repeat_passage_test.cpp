// The counting plays the later passes of a repeated passage that holds only
// notes, timed events, measure ends and repeats of such passages from runs
// of its steps, and passes whole slots at once when the play is steady.
// Both must count the same as the walk that meets every event: the plain
// walk (no shortcuts), or the fast one with one event in the passage that
// changes nothing but keeps it from being played from a list (a program
// change to the program already sounding).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "count/count_engine.h"
#include "engine_fixtures.h"
#include "support/random.h"

using namespace zelt2;

namespace {

using namespace fx;

constexpr int Rhythm = 9;

// Program p of bank b takes p % 4 + 1 voices, and one more in odd banks.
VoiceTable steppedTable() {
  VoiceTable t;
  for (int b = 0; b < 128; ++b) {
    for (int p = 0; p < 128; ++p)
      t.entries[b * 128 + p] = static_cast<std::uint8_t>(p % 4 + 1 + b % 2);
  }
  return t;
}

// The map of the channels used and the lines of walks cut short.
std::string outcome(const Bytes& song, bool shortcuts, int interval) {
  CountSettings s = settingsWith(interval);
  s.shortcuts = shortcuts;
  s.rhythm[Rhythm] = 1;
  CountRun run = countSong(song, s, steppedTable());
  std::string text = "last " + std::to_string(run.map.lastMeasure) + "\n";
  for (int c : {0, 1, Rhythm}) text += run.row(c) + "\n";
  return text + cutShortLines(run.console);
}

// Random measures: chords of notes that often sound past their step (so the
// look-ahead decides their length), rests, controls, comments, drum notes of
// kits with two-voice keys, program changes, repeats nested up to past the
// five levels, some without time, and now and then a same-measure event.
std::vector<Event> randomTrack(fx::Random& rng, bool loud) {
  std::vector<Event> events;
  int open = 0;
  const int measures = 2 + static_cast<int>(rng() % 24);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int m = 0; m < measures; ++m) {
    if (below(3) == 0 && open < 7) {
      events.push_back(repeatStart());
      ++open;
    }
    const int kind = below(12);
    if (kind == 0) {
      events.push_back(program(below(2) == 0 ? 0 : below(128)));
    } else if (kind == 1 && m > 0) {
      events.push_back(sameMeasure(below(m)));
    } else if (kind == 2) {
      events.push_back(ev(0xF5));  // a passage that may take no time
    } else {
      const int chord = 1 + below(4);
      for (int k = 0; k < chord; ++k) {
        const int key = loud ? 56 + below(12) : 60 + below(5);
        const int step = k + 1 == chord ? below(30) : (below(4) == 0 ? 2 : 0);
        events.push_back(note(key, step, below(6) == 0 ? 0 : below(120), below(8) == 0 ? 0 : 100));
      }
      if (below(4) == 0) events.push_back(rest(below(20)));
      if (below(6) == 0) events.push_back(control(7, 100, below(3)));
    }
    if (open > 0 && below(3) == 0) {
      const int counts[] = {0, 1, 2, 3, 5, 17, 255};
      events.push_back(repeatEnd(counts[below(7)]));
      --open;
    }
    events.push_back(measureEnd());
  }
  events.push_back(trackEnd());
  return events;
}

TEST(RepeatPassage, PlaysPassesAsTheWalkThatMeetsEveryEvent) {
  fx::Random rng(2027);
  const int intervals[] = {1, 7, 48, 192};
  for (int round = 0; round < 200; ++round) {
    SongBuilder song;
    song.track(0, randomTrack(rng, false));
    song.track(1, randomTrack(rng, false), round % 7 == 0 ? 0xF6 : 0);  // ten ticks early
    song.track(0, randomTrack(rng, false));
    song.track(Rhythm, {program(round % 2 == 0 ? 56 : 0)});
    song.track(Rhythm, randomTrack(rng, true));
    Bytes bytes = song.bytes();
    if (round % 9 == 8) bytes.resize(bytes.size() - 4 - rng() % 40);
    const int interval = intervals[round % 4];
    ASSERT_EQ(outcome(bytes, true, interval), outcome(bytes, false, interval)) << "round " << round;
  }
}

// Each depth's passage is made where it is first asked for, read from
// nowhere, and forgetting makes every passage made read from nowhere again.
TEST(RepeatPassage, PassagesAreMadeOnFirstUseAndForgotten) {
  auto work = std::make_unique<CountWork>();
  RepeatPassages& passages = work->passages;
  EXPECT_EQ(passages.at(3).start, RepeatPassage::None);
  passages.at(3).start = 1414;
  passages.at(3).runCount = 2;
  EXPECT_EQ(passages.at(3).start, 1414U);
  EXPECT_EQ(passages.at(MaxRepeatDepth).start, RepeatPassage::None);
  passages.forget();
  EXPECT_EQ(passages.at(3).start, RepeatPassage::None);
  EXPECT_EQ(passages.at(3).runCount, 2);  // the rest stays as it was
  EXPECT_EQ(passages.at(0).start, RepeatPassage::None);
}

// The same passage met again with other voices sounding (a change between
// two plays of the repeat around it) is read again: a program change, a
// bank change alone, and for drums a kit change alone (kits 0 and 56 take
// as many voices on a melodic channel, but key 58 takes two in kit 56).
TEST(RepeatPassage, PassageMetAgainWithOtherVoicesIsReadAgain) {
  auto song = [](int channel, int key, const Event& change) {
    std::vector<Event> events = {repeatStart(), repeatStart(), note(key, 24, 40), measureEnd(),
                                 repeatEnd(4),  change,        repeatEnd(3),      trackEnd()};
    return SongBuilder().track(channel, events).bytes();
  };
  struct Case {
    const char* what;
    Bytes song;
    int channel;
    const char* row;
  };
  // Each pass of the inner repeat starts a note of 39 ticks every 24
  // ticks: two of them sound together in both slots, and the last one
  // sounds into the slot of the 48-tick change. Drum notes take their
  // first tick only.
  const Case cases[] = {
      {"program 0 (1 voice a note), then 2 (3)", song(0, 60, program(2, 48)), 0,
       "2 2 1 6 6 3 6 6 3 0"},
      {"bank 0, then bank 1 (one voice more)", song(0, 60, control(0, 1, 48)), 0,
       "2 2 1 4 4 2 4 4 2 0"},
      {"drum kit 0, then 56", song(Rhythm, 58, program(56, 48)), Rhythm, "1 1 0 2 2 0 2 2 0 0"},
  };
  for (const Case& c : cases) {
    const std::string played = outcome(c.song, true, 48);
    const std::string row = c.row;
    const std::string zeros = "0 0 0 0 0 0 0 0 0 0";
    const std::string expected = "last 9\n" + (c.channel == 0 ? row : zeros) + "\n" + zeros + "\n" +
                                 (c.channel == Rhythm ? row : zeros) + "\n";
    EXPECT_EQ(played, expected) << c.what;
    EXPECT_EQ(played, outcome(c.song, false, 48)) << c.what;
  }
}

// The passage nested in repeats, counted as it is and with one of its
// comment events turned into a program change to program 0 (the program
// sounding), which changes nothing but has the passage walked event by
// event. Both must give the same.
std::vector<Event> nested(const std::vector<Event>& passage, int levels, int times) {
  std::vector<Event> events;
  for (int d = 0; d < levels; ++d) events.push_back(repeatStart());
  events.insert(events.end(), passage.begin(), passage.end());
  for (int d = 0; d < levels; ++d) events.push_back(repeatEnd(times));
  return events;
}

std::string playedAndWalked(std::vector<Event> passage, int levels, int times, int interval,
                            std::size_t commentAt, const std::vector<Event>& after = {}) {
  auto song = [&](const std::vector<Event>& p) {
    std::vector<Event> events = nested(p, levels, times);
    events.insert(events.end(), after.begin(), after.end());
    events.push_back(note(64, 48, 40));
    events.push_back(trackEnd());
    return SongBuilder().track(0, events).track(0, {note(62, 48, 40), trackEnd()}).bytes();
  };
  const std::string played = outcome(song(passage), true, interval);
  passage[commentAt] = program(0);
  const std::string walked = outcome(song(passage), true, interval);
  // Compared whole, shown short: the rows are long.
  EXPECT_TRUE(played == walked) << played.substr(0, 200) << "\n" << walked.substr(0, 200);
  return played;
}

TEST(RepeatPassage, BoundsEndTheWalkWhereTheyEndItEventByEvent) {
  // The measure limit in the middle of the played passes.
  {
    const std::string out =
        playedAndWalked({note(60, 1, 3), ev(0xF5), measureEnd(), note(61, 0, 2)}, 2, 255, 1, 1);
    EXPECT_NE(out.find("Over flow  1 ch"), std::string::npos) << out.substr(0, 60);
  }
  // The bound on events in all: twenty events a tick, 255^3 passes, so the
  // bound comes long before the measure limit; the walk goes on event by
  // event for the passes the bound leaves no room for.
  {
    std::vector<Event> passage(20, ev(0xF5));
    passage.push_back(note(60, 1, 3));
    const std::string out = playedAndWalked(passage, 3, 255, 192, 0);
    EXPECT_NE(out.find("Loop stop  1 ch"), std::string::npos);
  }
  // The same with thirty events a tick and slots of 96 ticks: here the
  // slots passed at once end right where the bound leaves room for one
  // last pass, and that pass must be walked event by event.
  {
    std::vector<Event> passage(30, ev(0xF5));
    passage.push_back(note(60, 1, 3));
    const std::string out = playedAndWalked(passage, 3, 255, 96, 0);
    EXPECT_NE(out.find("Loop stop  1 ch"), std::string::npos);
  }
  // A passage that takes no time is walked event by event, so that the
  // bound on events without time ends the walk in it.
  {
    const std::string out = playedAndWalked({ev(0xF5), note(60, 0, 30)}, 3, 255, 48, 0);
    EXPECT_NE(out.find("Loop stop  1 ch"), std::string::npos);
  }
  // The bound on events without time: long stretches of them on both sides
  // of the passage's one tick, so that two passes put more of them in a row
  // than the bound allows.
  {
    std::vector<Event> passage(600000, ev(0xF5));
    passage.push_back(note(60, 1, 3));
    passage.insert(passage.end(), 600000, ev(0xF5));
    const std::string out = playedAndWalked(passage, 1, 3, 192, 0);
    EXPECT_NE(out.find("Loop stop  1 ch"), std::string::npos);
  }
  // The events without time at the end of a pass carry over into what
  // follows the repeat: here four of them (two comments and the repeat end
  // of a nested repeat, and the passage's own repeat end), so that the
  // stretch after the repeat just reaches the bound.
  {
    const std::vector<Event> passage = {note(60, 1, 3), repeatStart(), note(61, 1, 3),
                                        ev(0xF5),       ev(0xF5),      repeatEnd(2)};
    const std::vector<Event> after(StallEventBudget - 3, ev(0xF5));
    const std::string out = playedAndWalked(passage, 1, 3, 192, 3, after);
    EXPECT_NE(out.find("Loop stop  1 ch"), std::string::npos);
  }
}

// Repeats nested in a passage are unrolled into its runs of equal steps.
TEST(RepeatPassage, NestedRepeatsUnrollAsWalked) {
  struct Case {
    const char* what;
    std::vector<Event> passage;  // starts with a comment
    int interval;
  };
  const Case cases[] = {
      {"the step before a nested repeat equals the nested repeat's only step",
       {ev(0xF5), note(60, 24, 20), repeatStart(), note(60, 24, 20), repeatEnd(3)},
       48},
      {"a nested passage that ends with the step it starts with",
       {ev(0xF5), repeatStart(), note(60, 12, 6), note(62, 12, 6), note(60, 12, 6), repeatEnd(3)},
       48},
      {"one-tick steps nested twice, up to the measure limit",
       {ev(0xF5), repeatStart(), repeatStart(), note(60, 1, 3), repeatEnd(255), measureEnd(),
        repeatEnd(255)},
       48},
      {"chords, rests and long notes around two levels",
       {ev(0xF5), note(61, 0, 30), repeatStart(), note(62, 5, 40), repeatStart(), rest(3),
        note(64, 0, 200), repeatEnd(4), repeatEnd(2), note(63, 7, 10), measureEnd()},
       7},
      {"a nested repeat of count 0 plays once",
       {ev(0xF5), repeatStart(), note(60, 30, 50), repeatEnd(0), rest(2)},
       48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    playedAndWalked(c.passage, 1, 255, c.interval, 0);
    playedAndWalked(c.passage, 2, 6, c.interval, 0);
  }
}

}  // namespace
