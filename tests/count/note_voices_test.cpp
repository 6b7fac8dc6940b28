#include "count/note_voices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "support/random.h"

using namespace zelt2;

namespace {

using namespace fx;

// The non-zero cells as runs "v@first-last", space-separated.
std::string cellsOf(const TickBuffer& b) {
  const auto cells = cellValues(b);
  std::string s;
  for (int i = 0; i < TickCells;) {
    int v = cells[i];
    int j = i;
    while (j + 1 < TickCells && cells[j + 1] == v) ++j;
    if (v != 0) {
      if (!s.empty()) s += ' ';
      s += std::to_string(v) + "@" + std::to_string(i) + "-" + std::to_string(j);
    }
    i = j + 1;
  }
  return s;
}

// The note whose key byte in has just passed, read whole and added from
// cell tick on as the walk adds it: its step, or -1 when the file ends
// inside the event (nothing is added then).
int addMelodicNote(ReadStream& in, std::uint8_t key, int tick, std::uint8_t voices,
                   TickBuffer& buffer, LookAheadCache* cache = nullptr) {
  std::uint8_t b[3];
  if (!in.read(b, 3)) return -1;
  const RcpEvent e{key, b[0], b[1], b[2]};
  buffer.add(tick, melodicCells(in, e, cache), voices);
  return e.step;
}

int addDrumNote(ReadStream& in, std::uint8_t key, int tick, std::uint8_t program,
                TickBuffer& buffer, std::uint8_t* velocity = nullptr) {
  std::uint8_t b[3];
  if (!in.read(b, 3)) return -1;
  const RcpEvent e{key, b[0], b[1], b[2]};
  if (velocity) *velocity = e.velocity;
  addRhythmNote(e, tick, program, buffer);
  return e.step;
}

Bytes eventBytes(const std::vector<Event>& events) {
  Bytes out;
  for (const auto& e : events) out.insert(out.end(), e.b, e.b + 4);
  return out;
}

struct MelodicCase {
  const char* what;
  std::vector<Event> events;  // the note first, then what follows it
  int tick;
  int voices;
  const char* cells;
};

TEST(NoteVoices, MelodicNoteCoversItsSoundingTicks) {
  const std::vector<MelodicCase> cases = {
      {"step 48 gate 48: 48 cells", {note(60, 48, 48)}, 0, 1, "1@0-47"},
      {"step 47 gate 48, then time: one tick less", {note(60, 47, 48), rest(1)}, 0, 1, "1@0-46"},
      {"cut by the same key", {note(60, 24, 96), note(60, 24, 10)}, 0, 1, "1@0-22"},
      {"a same key with velocity 0 does not cut",
       {note(60, 24, 96), note(60, 100, 10, 0)},
       0,
       1,
       "1@0-94"},
      {"a same key with gate 0 does not cut", {note(60, 24, 96), note(60, 100, 0)}, 0, 1, "1@0-94"},
      {"another key does not cut", {note(60, 24, 96), note(61, 100, 10)}, 0, 1, "1@0-94"},
      {"no-time events pass",
       {note(60, 0, 50), ev(0xF7, 9, 1, 2), ev(0xFD), note(61, 60, 1)},
       0,
       1,
       "1@0-48"},
      {"velocity 0 adds nothing", {note(60, 10, 48, 0), rest(48)}, 0, 1, ""},
      {"gate 0 adds nothing", {note(60, 10, 0)}, 0, 1, ""},
      {"2 voices a tick", {note(60, 48, 48)}, 5, 2, "2@5-52"},
      {"0 voices", {note(60, 48, 48)}, 5, 0, ""},
      {"ends at the track end event",
       {note(60, 10, 100), rest(20), trackEnd(), rest(200)},
       0,
       1,
       "1@0-28"},
      {"ends at the end of the file", {note(60, 10, 100), rest(20)}, 0, 1, "1@0-28"},
      {"ends at a partial event", {note(60, 10, 100), rest(20), ev(0x3C, 50)}, 0, 1, "1@0-28"},
      {"the cut is the ticks up to the cutting note, step 0 between",
       {note(60, 10, 100), note(62, 0, 9), note(60, 0, 9)},
       0,
       1,
       "1@0-8"},
      {"early ticks of a negative tick are dropped", {note(60, 48, 48)}, -10, 1, "1@0-37"},
      {"a note late in a 512-tick slot keeps every tick",
       {note(60, 255, 255)},
       511,
       1,
       "1@511-765"},
  };
  for (const auto& c : cases) {
    Bytes bytes = eventBytes(c.events);
    if (std::string(c.what) == "ends at a partial event") bytes.resize(bytes.size() - 2);
    for (bool cached : {false, true}) {
      auto in = streamOf(bytes);
      in->seek(1);
      TickBuffer buffer;
      LookAheadCache cache;
      int step = addMelodicNote(*in, c.events[0].b[0], c.tick, static_cast<std::uint8_t>(c.voices),
                                buffer, cached ? &cache : nullptr);
      EXPECT_EQ(step, c.events[0].b[1]) << c.what;
      EXPECT_EQ(in->position(), 4u) << c.what;
      EXPECT_EQ(cellsOf(buffer), c.cells) << c.what << (cached ? " (cached)" : "");
    }
  }
}

TEST(NoteVoices, ChordOfStepZeroNotes) {
  // The first two (step 0) sound past their step: one tick less each.
  auto bytes = eventBytes({note(60, 0, 48), note(64, 0, 48), note(67, 48, 48)});
  auto in = streamOf(bytes);
  TickBuffer buffer;
  for (int i = 0; i < 3; ++i) {
    int key = in->get();
    ASSERT_GE(addMelodicNote(*in, static_cast<std::uint8_t>(key), 0, 1, buffer), 0);
  }
  EXPECT_EQ(cellsOf(buffer), "3@0-46 1@47-47");
}

TEST(NoteVoices, FileEndInsideTheNoteAddsNothing) {
  auto bytes = eventBytes({note(60, 48, 48)});
  bytes.resize(3);
  auto in = streamOf(bytes);
  in->seek(1);
  TickBuffer buffer;
  EXPECT_EQ(addMelodicNote(*in, 60, 0, 1, buffer), -1);
  EXPECT_EQ(addDrumNote(*in, 60, 0, 0, buffer), -1);
  EXPECT_EQ(cellsOf(buffer), "");
}

TEST(NoteVoices, RhythmNoteTakesItsKitVoicesOnItsFirstTick) {
  struct Case {
    int program, key, gate, velocity;
    const char* cells;
  };
  const std::vector<Case> cases = {
      {56, 62, 200, 100, "2@3-3"}, {56, 60, 200, 100, "1@3-3"}, {24, 52, 1, 1, "2@3-3"},
      {24, 53, 1, 1, "1@3-3"},     {48, 88, 5, 5, "2@3-3"},     {127, 108, 5, 5, "2@3-3"},
      {127, 82, 5, 5, "2@3-3"},    {0, 52, 5, 5, "1@3-3"},      {56, 62, 0, 100, ""},
      {56, 62, 10, 0, ""},
  };
  for (const auto& c : cases) {
    auto bytes = eventBytes({note(c.key, 7, c.gate, c.velocity)});
    auto in = streamOf(bytes);
    in->seek(1);
    TickBuffer buffer;
    std::uint8_t velocity = 0;
    EXPECT_EQ(addDrumNote(*in, static_cast<std::uint8_t>(c.key), 3,
                          static_cast<std::uint8_t>(c.program), buffer, &velocity),
              7);
    EXPECT_EQ(velocity, c.velocity);
    EXPECT_EQ(cellsOf(buffer), c.cells) << c.program << " " << c.key;
  }
  const int twoVoiceKeys[] = {52, 88, 58, 62, 66, 69, 71, 75,  78,  79,  83,
                              84, 82, 86, 90, 93, 95, 99, 102, 103, 107, 108};
  int twos = 0;
  for (int p : {24, 48, 56, 127, 0, 25})
    for (int k = 0; k < 128; ++k)
      twos += rhythmKitVoices(static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(k)) == 2;
  EXPECT_EQ(twos, static_cast<int>(std::size(twoVoiceKeys)));
}

// The remembered stretches of the look-ahead must not change any result:
// random tracks full of step-0 chords, no-time events, cutting notes and
// track ends, scanned from every note with and without the cache.
TEST(NoteVoices, LookAheadCacheGivesThePlainResult) {
  fx::Random rng(12345);
  for (int round = 0; round < 200; ++round) {
    std::vector<Event> events;
    const int n = 20 + static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) {
      int kind = static_cast<int>(rng() % 10);
      int key = 60 + static_cast<int>(rng() % (round % 2 ? 4 : 40));
      int step = rng() % (round % 4 == 0 ? 4 : 40) == 0 ? static_cast<int>(rng() % 30) : 0;
      if (kind < 6)
        events.push_back(note(key, step, static_cast<int>(rng() % 256), rng() % 8 ? 100 : 0));
      else if (kind < 8)
        events.push_back(ev(0xF7, static_cast<int>(rng() % 256), 1, 2));
      else if (kind < 9)
        events.push_back(ev(0xEB, step, 7, 100));
      else
        events.push_back(rng() % 4 ? measureEnd() : trackEnd());
    }
    Bytes bytes = eventBytes(events);
    if (round % 3 == 0) bytes.resize(bytes.size() - rng() % 4);
    auto plain = streamOf(bytes);
    auto cachedIn = streamOf(bytes);
    LookAheadCache cache;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Event& e = events[i];
      if (e.b[0] > 0x7F || e.b[1] >= e.b[2]) continue;
      StreamPos after = i * 4 + 4;
      if (after > bytes.size()) break;
      plain->seek(after);
      cachedIn->seek(after);
      int want = soundingLength(*plain, e.b[0], e.b[1], e.b[2]);
      int got = cachedSoundingLength(*cachedIn, e.b[0], e.b[1], e.b[2], cache);
      ASSERT_EQ(got, want) << "round " << round << " event " << i;
      ASSERT_EQ(cachedIn->position(), after);
    }
  }
}

}  // namespace

namespace {

// As the walk asks: mostly the next note in stored order, sometimes a jump
// back or ahead (a repeat, a same-measure reference), over a file of
// several tracks with long stretches of no-time events among the chords.
TEST(NoteVoices, LookAheadCacheGivesThePlainResultInAnyOrder) {
  fx::Random rng(777);
  for (int round = 0; round < 60; ++round) {
    std::vector<Event> events;
    const int n = 200 + static_cast<int>(rng() % 3000);
    const int keys = round % 3 == 0 ? 3 : 24;
    for (int i = 0; i < n; ++i) {
      const int kind = static_cast<int>(rng() % 100);
      const int key = 60 + static_cast<int>(rng() % keys);
      if (kind < 2) {
        // A long stretch that takes no time: more than the ring holds now and then.
        const int length = static_cast<int>(rng() % (rng() % 4 ? 40 : 2500));
        for (int k = 0; k < length; ++k) {
          events.push_back(rng() % 2 ? ev(0xF7, 1, 2, 3) : note(key, 0, 0, 100));
        }
      } else if (kind < 70) {
        const int step = rng() % 3 ? 0 : static_cast<int>(rng() % 60);
        events.push_back(note(key, step, static_cast<int>(rng() % 256), rng() % 10 ? 90 : 0));
      } else if (kind < 80) {
        events.push_back(ev(0xEB, static_cast<int>(rng() % 20), 7, 100));
      } else if (kind < 90) {
        events.push_back(measureEnd());
      } else if (kind < 93) {
        events.push_back(trackEnd());
      } else {
        events.push_back(note(key, static_cast<int>(rng() % 5), 255, 100));
      }
    }
    Bytes bytes = eventBytes(events);
    if (round % 4 == 1) bytes.resize(bytes.size() - rng() % 4);
    auto plain = streamOf(bytes);
    auto cachedIn = streamOf(bytes);
    LookAheadCache cache;
    std::size_t i = 0;
    for (int query = 0; query < 3 * n; ++query) {
      if (rng() % 20 == 0) i = rng() % events.size();
      if (i >= events.size()) i = 0;
      const Event& e = events[i];
      const StreamPos after = i * 4 + 4;
      ++i;
      if (e.b[0] > 0x7F || e.b[1] >= e.b[2] || after > bytes.size()) continue;
      plain->seek(after);
      cachedIn->seek(after);
      int want = soundingLength(*plain, e.b[0], e.b[1], e.b[2]);
      int got = cachedSoundingLength(*cachedIn, e.b[0], e.b[1], e.b[2], cache);
      ASSERT_EQ(got, want) << "round " << round << " event " << i - 1 << " query " << query;
      ASSERT_EQ(cachedIn->position(), after);
    }
  }
}

}  // namespace

namespace {

// Every note of events (after `before` bytes, with `cut` bytes cut off the
// end) scanned with and without the cache, in stored order, now and then
// stepping back as a repeat does; the cache is reset first, as the counting
// does for every file.
void expectThePlainResult(const std::vector<Event>& events, LookAheadCache& cache,
                          const std::string& what, std::size_t before = 0, std::size_t cut = 0,
                          fx::Random* rng = nullptr) {
  Bytes bytes(before, 0);
  const Bytes body = eventBytes(events);
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.resize(bytes.size() - cut);
  auto plain = streamOf(bytes);
  auto cachedIn = streamOf(bytes);
  cache.reset();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (rng && (*rng)() % 64 == 0) i -= std::min<std::size_t>(i, (*rng)() % 100);
    const Event& e = events[i];
    const int gate = e.b[3] == 0 ? 0 : e.b[2];
    const StreamPos after = before + i * 4 + 4;
    if (e.b[0] > 0x7F || e.b[1] >= gate || after > bytes.size()) continue;
    plain->seek(after);
    cachedIn->seek(after);
    const int want = soundingLength(*plain, e.b[0], e.b[1], gate);
    const int got = cachedSoundingLength(*cachedIn, e.b[0], e.b[1], gate, cache);
    ASSERT_EQ(got, want) << what << ": event " << i;
    ASSERT_EQ(cachedIn->position(), after) << what << ": event " << i;
  }
}

// Long tracks: the ring slides on past RingEvents events and past the
// stream's window (the events stand off the window's bounds, so some cross
// one), a rare key makes scans that outgrow the ring, and one cache serves
// every file in turn.
TEST(NoteVoices, LookAheadCacheGivesThePlainResultOnLongTracks) {
  struct Shape {
    const char* what;
    int events;
    int keys;
    int timeEvery;       // about one event in this many takes time; 0: none
    int rareEvery;       // a note of key 127 every this many events; 0: none
    std::size_t before;  // bytes before the first event
    std::size_t cut;     // bytes cut off the end of the file
  };
  const std::vector<Shape> shapes = {
      {"chords over all keys", 30000, 128, 50, 0, 2, 0},
      {"a rare key outgrows the ring", 30000, 100, 0, 2600, 2, 0},
      {"few keys, time often", 40000, 4, 3, 0, 1, 0},
      {"the file ends inside an event", 20000, 60, 20, 5000, 3, 2},
  };
  fx::Random rng(4242);
  LookAheadCache cache;
  for (const Shape& s : shapes) {
    std::vector<Event> events;
    for (int i = 0; i < s.events; ++i) {
      const int kind = static_cast<int>(rng() % 20);
      const int key = static_cast<int>(rng() % s.keys);
      const bool time = s.timeEvery != 0 && rng() % s.timeEvery == 0;
      const int step = time ? static_cast<int>(rng() % 40) : 0;
      if (s.rareEvery != 0 && i % s.rareEvery == 0) {
        events.push_back(note(127, 0, 255, 100));
      } else if (kind == 0) {
        events.push_back(ev(0xF7, 1, 2, 3));
      } else if (kind == 1) {
        events.push_back(measureEnd());
      } else {
        events.push_back(note(key, step, static_cast<int>(1 + rng() % 255), rng() % 16 ? 100 : 0));
      }
    }
    expectThePlainResult(events, cache, s.what, s.before, s.cut, &rng);
  }
}

// A note that the ring has let go of, while a scan read on past RingEvents
// events, links to nothing: the next note of its key must not write a link
// into the slot that a later note now holds. A's scan reads L; R's scan
// reads on until the ring lets L go, then X in L's slot, then the next
// note of L's key; X's own scan then finds no cut in the ring.
TEST(NoteVoices, LookAheadRingForgetsTheNotesItLetsGo) {
  const auto events = [] {
    std::vector<Event> out;
    auto pad = [&out](std::size_t upTo) {
      while (out.size() < upTo) out.push_back(ev(0xF7, 1, 2, 3));
    };
    out.push_back(note(20, 0, 255));  // A, event 0
    out.push_back(note(10, 1, 1));    // L: sounds, looks at nothing
    pad(1500);
    out.push_back(note(20, 0, 255));  // R: cuts A
    pad(1 + LookAheadCache::RingEvents);
    out.push_back(note(30, 0, 255));  // X: in L's slot
    pad(2100);
    out.push_back(note(10, 1, 1));
    pad(3500);
    out.push_back(note(20, 0, 1));  // cuts R
    out.push_back(rest(255));
    return out;
  }();
  LookAheadCache cache;
  expectThePlainResult(events, cache, "a note let go");
}

}  // namespace
