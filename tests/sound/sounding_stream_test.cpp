// The stream of an RCP song's events (RcpTimedStream, song/rcp_song.h)
// against the held form (reference/plain_rcp_timed.h: the song unrolled
// whole by the walk as it was, fed by HeldSongFeed) and against the
// program's own held song (readRcpTimed): on a table of songs, the same
// events in the same order with the same exclusive bytes, the same outline
// (tempo, end ticks, walk-stopped marks) and the same sounding count.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "io/byte_stream.h"
#include "reference/plain_rcp_timed.h"
#include "song/gs_sysex.h"
#include "song/rcp_song.h"
#include "song/sequence_walk.h"
#include "song/slot_grid.h"
#include "song/timed_count.h"
#include "song/timed_feed.h"
#include "sound/sounding_count.h"
#include "support/random.h"
#include "support/song_builder.h"
#include "support/timed_events.h"

namespace zelt2 {
namespace {

// One event as fed, with its exclusive bytes.
struct Fed {
  TimedEvent event;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Fed& o) const {
    return event.tick == o.event.tick && event.part == o.event.part &&
           event.status == o.event.status && event.data1 == o.event.data1 &&
           event.data2 == o.event.data2 && event.exclusiveLength == o.event.exclusiveLength &&
           bytes == o.bytes;
  }
};

std::vector<Fed> fedEvents(TimedFeed& feed) {
  std::vector<Fed> out;
  const std::uint8_t* bytes = nullptr;
  while (const TimedEvent* e = feed.next(bytes)) {
    Fed f{*e, {}};
    if (isExclusive(*e)) f.bytes.assign(bytes, bytes + e->exclusiveLength);
    out.push_back(f);
  }
  return out;
}

// The same, taken a run at a time (what the sounding model takes).
std::vector<Fed> fedRuns(TimedFeed& feed) {
  std::vector<Fed> out;
  for (std::span<const FedEvent> run = feed.nextEvents(); !run.empty(); run = feed.nextEvents()) {
    for (const FedEvent& f : run) {
      Fed one{*f.event, {}};
      if (isExclusive(*f.event)) one.bytes.assign(f.bytes, f.bytes + f.event->exclusiveLength);
      out.push_back(one);
    }
  }
  return out;
}

ReadStream streamOf(const fx::Bytes& bytes) {
  return ReadStream(std::make_unique<MemorySource>(bytes));
}

// The byte at offset of track (0-based) of a song built with b.
fx::Bytes pokeTrack(fx::Bytes song, int track, std::size_t offset, std::uint8_t value) {
  std::size_t at = 1414;
  for (int t = 0; t < track; ++t) at += song[at] | song[at + 1] << 8;
  song[at + offset] = value;
  return song;
}

std::vector<fx::Event> nestedRepeats(int levels, int times, std::vector<fx::Event> body) {
  std::vector<fx::Event> out;
  for (int l = 0; l < levels; ++l) out.push_back(fx::repeatStart());
  out.insert(out.end(), body.begin(), body.end());
  for (int l = 0; l < levels; ++l) out.push_back(fx::repeatEnd(times));
  return out;
}

struct StreamCase {
  const char* name;
  fx::Bytes song;
  // What the held song shows of what the case is for.
  bool (*shows)(const TimedSong& held);
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.name;
}

bool anyStopped(const TimedSong& s) {
  for (const TimedTrack& t : s.tracks) {
    if (t.walkStopped) return true;
  }
  return false;
}
bool anyExclusive(const TimedSong& s) {
  return !s.exclusive.empty();
}
bool soundsNotes(const TimedSong& s) {
  return !s.tracks.empty() && s.tracks[0].hasNotes;
}

std::vector<StreamCase> streamCases() {
  using namespace fx;
  std::vector<StreamCase> cases;
  {
    // Repeats, nested, a count of 0 (as 1), a repeat end without a start.
    SongBuilder b;
    b.track(0, cat({{program(48)},
                    nestedRepeats(2, 3, {note(60, 24, 40), note(64, 24, 20), measureEnd()}),
                    {repeatStart(), note(67, 48, 48), repeatEnd(0), repeatEnd(4)},
                    {note(72, 96, 200), measureEnd()}}));
    b.track(1, {repeatStart(), note(48, 96, 90), measureEnd(), repeatEnd(3), measureEnd()});
    cases.push_back({"repeats", b.bytes(), soundsNotes});
  }
  {
    // Same-measure references: to earlier measures, a chain of them, one
    // to a measure that is not there, one right after events.
    SongBuilder b;
    b.track(0, {note(60, 48, 40), note(62, 48, 40), measureEnd(),    // measure 0
                note(64, 96, 100), measureEnd(),                     // 1
                sameMeasure(0), sameMeasure(1), sameMeasure(3),      // 2, 3, 4
                note(65, 24, 24), sameMeasure(1), sameMeasure(200),  // 5...
                note(67, 48, 40), measureEnd()});
    b.track(9, {note(36, 24, 1), note(42, 24, 1), measureEnd(), sameMeasure(0), sameMeasure(0),
                note(46, 48, 1), measureEnd()});
    cases.push_back({"same-measure", b.bytes(), soundsNotes});
  }
  {
    // Tracks sharing a channel, the same key struck again while it sounds
    // (its note-off moves), chords, a pedal, bank and program changes.
    SongBuilder b;
    b.track(2, {bankProgram(5, 8), control(64, 127), note(60, 0, 200), note(64, 0, 200),
                note(67, 48, 200), note(60, 48, 100), control(64, 0, 48), note(60, 96, 30),
                measureEnd()});
    b.track(2, {rest(12), note(60, 24, 300), note(72, 24, 10), note(72, 24, 10), measureEnd()});
    b.track(2, {note(60, 192, 500), measureEnd()});
    cases.push_back({"one-channel", b.bytes(), soundsNotes});
  }
  {
    // Tempo changes, at once and gradual, in a track without a channel;
    // a track that is muted, one offset in time.
    SongBuilder b;
    b.track(0, {note(60, 48, 40), note(62, 48, 40), note(64, 96, 90), measureEnd()});
    b.track(0xFF, {rest(24), ev(0xE7, 0, 0x80, 0), rest(48), ev(0xE7, 0, 0x20, 40), rest(96),
                   ev(0xE7, 0, 0x40, 0), measureEnd()});
    b.track(1, {note(50, 48, 40), measureEnd()});
    b.track(3, {note(52, 48, 40), note(53, 48, 40), measureEnd()});
    fx::Bytes song = b.bytes();
    song = pokeTrack(song, 2, 7, 1);     // muted
    song = pokeTrack(song, 3, 6, 0xF0);  // 16 ticks early
    cases.push_back({"tempo-mute-offset", song, [](const TimedSong& s) {
                       return s.tempos.size() > 3 && !s.tracks[2].hasNotes;
                     }});
  }
  {
    // Exclusive messages: a Roland base and parameters (a rhythm part
    // assignment among them), an exclusive event with its continuations,
    // values and a checksum, a Voice Reserve of the song's own.
    SongBuilder b;
    b.track(1, cat({{rolandBase(0x11), rolandParam(0x15, 1)},
                    exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x10, 0x02,
                               0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
                               0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x84, 0xF7}),
                    {note(36, 24, 1), note(38, 24, 1), note(60, 48, 60), measureEnd()}}));
    b.track(
        0, cat({{note(60, 24, 90)},
                exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x80, 0x81, 0x84, 0xF7}, 0x30, 0x7F),
                {note(62, 24, 90), measureEnd()}}));
    // Rhythm part assignments made again and again in a repeat, the last
    // of each block the one that counts; a later track (of port B) assigns
    // again.
    b.track(3, {repeatStart(), rolandBase(0x12), rolandParam(0x15, 2, 12), rolandBase(0x13),
                rolandParam(0x15, 1, 12), note(40, 24, 20), repeatEnd(3), rolandBase(0x12),
                rolandParam(0x15, 0), measureEnd()});
    b.track(20, {rolandBase(0x13), rolandParam(0x15, 0), rolandBase(0x14), rolandParam(0x15, 2),
                 note(36, 24, 1), measureEnd()});
    cases.push_back({"exclusive", b.bytes(), [](const TimedSong& s) {
                       // Channel 3 is a rhythm part of the song's own.
                       return anyExclusive(s) && songRhythmParts(s, RhythmPartFlags{})[2] != 0;
                     }});
  }
  {
    // A walk that stops: a loop in which no time passes (the stall bound),
    // and a track past it that plays.
    SongBuilder b;
    b.track(0, cat({{note(60, 48, 40)},
                    nestedRepeats(5, 99, {control(7, 100)}),
                    {note(62, 48, 40), measureEnd()}}));
    b.track(1, {note(64, 48, 40), measureEnd()});
    cases.push_back({"walk-stopped", b.bytes(), anyStopped});
  }
  {
    // The file ends inside the second track.
    SongBuilder b;
    b.track(0, {note(60, 48, 40), measureEnd()});
    b.track(1, {note(62, 48, 100), note(64, 48, 100), note(65, 48, 100), measureEnd()});
    fx::Bytes song = b.bytes();
    const std::size_t second = 1414 + (song[1414] | song[1415] << 8);
    song.resize(second + 44 + 2 * 4 + 2);
    cases.push_back({"truncated", song, [](const TimedSong& s) { return s.cutTrack == 2; }});
  }
  return cases;
}

// outline: a held song or (isOutline) the outline of a stream.
void expectSameOutline(const TimedSong& held, const TimedSong& outline, bool isOutline) {
  EXPECT_EQ(outline.title, held.title);
  EXPECT_EQ(outline.ticksPerQuarter, held.ticksPerQuarter);
  EXPECT_EQ(outline.announcedTracks, held.announcedTracks);
  EXPECT_EQ(outline.cutTrack, held.cutTrack);
  EXPECT_EQ(outline.gsdFiles, held.gsdFiles);
  EXPECT_EQ(outline.endTick(), held.endTick());
  ASSERT_EQ(outline.tempos.size(), held.tempos.size());
  for (std::size_t i = 0; i < held.tempos.size(); ++i) {
    EXPECT_EQ(outline.tempos[i].tick, held.tempos[i].tick) << i;
    EXPECT_EQ(outline.tempos[i].microsPerQuarter, held.tempos[i].microsPerQuarter) << i;
  }
  ASSERT_EQ(outline.tracks.size(), held.tracks.size());
  for (std::size_t t = 0; t < held.tracks.size(); ++t) {
    const TimedTrack& h = held.tracks[t];
    const TimedTrack& o = outline.tracks[t];
    EXPECT_EQ(o.endTick, h.endTick) << t;
    EXPECT_EQ(o.walkStopped, h.walkStopped) << t;
    EXPECT_EQ(o.hasNotes, h.hasNotes) << t;
    EXPECT_EQ(o.tempoModifiers.size(), h.tempoModifiers.size()) << t;
    if (!isOutline) {
      std::vector<Fed> want;
      std::vector<Fed> got;
      for (const TimedEvent& e : h.events) {
        want.push_back({e, {held.exclusiveBytes(e), held.exclusiveBytes(e) + e.exclusiveLength}});
      }
      for (const TimedEvent& e : o.events) {
        got.push_back(
            {e, {outline.exclusiveBytes(e), outline.exclusiveBytes(e) + e.exclusiveLength}});
      }
      EXPECT_TRUE(got == want) << t;
      continue;
    }
    // An outline keeps of its events the rhythm part assignments only.
    for (const TimedEvent& e : o.events) {
      int block = 0;
      std::uint8_t value = 0;
      EXPECT_TRUE(isExclusive(e) &&
                  rhythmPartAssignment(outline.exclusiveBytes(e), e.exclusiveLength, block, value))
          << t;
    }
  }
  // They give the rhythm parts the held song's messages give.
  for (const RhythmPartFlags& portA :
       {RhythmPartFlags{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, RhythmPartFlags{1, 1, 1, 1, 1, 1, 1, 1}}) {
    EXPECT_EQ(songRhythmParts(outline, portA), songRhythmParts(held, portA));
  }
}

void expectSameCount(const ModelResult& want, const ModelResult& got) {
  ASSERT_EQ(got.slots.size(), want.slots.size());
  for (std::size_t s = 0; s < want.slots.size(); ++s) {
    EXPECT_EQ(got.slots[s].total, want.slots[s].total) << s;
    EXPECT_EQ(got.slots[s].parts, want.slots[s].parts) << s;
    EXPECT_EQ(got.slots[s].held, want.slots[s].held) << s;
    EXPECT_EQ(got.slots[s].tails, want.slots[s].tails) << s;
  }
  for (int p = 0; p < ModelParts; ++p) {
    EXPECT_EQ(got.cuts[p].held, want.cuts[p].held) << p;
    EXPECT_EQ(got.cuts[p].tails, want.cuts[p].tails) << p;
    EXPECT_EQ(got.cuts[p].firstSlot, want.cuts[p].firstSlot) << p;
  }
  EXPECT_EQ(got.peakVoices, want.peakVoices);
  EXPECT_EQ(got.peakSlot, want.peakSlot);
}

// Reads song in the three forms and compares them.
// fed (when given) adds the number of events fed.
void expectStreamIsHeld(const fx::Bytes& song, bool (*shows)(const TimedSong&), int capacity,
                        std::size_t* fedCount = nullptr) {
  ReadStream plainIn = streamOf(song);
  Result<RcpTimedSong> plain = reference::readRcpTimedPlain(plainIn);
  ReadStream heldIn = streamOf(song);
  Result<RcpTimedSong> held = readRcpTimed(heldIn);
  ReadStream streamIn = streamOf(song);
  Result<std::unique_ptr<RcpTimedStream>> stream = RcpTimedStream::open(streamIn);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(held);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(shows(plain->song));
  RcpTimedStream& fed = **stream;
  expectSameOutline(plain->song, fed.outline(), true);
  expectSameOutline(plain->song, held->song, false);
  ASSERT_EQ(held->song.tracks.size(), plain->song.tracks.size());
  for (std::size_t t = 0; t < plain->song.tracks.size(); ++t) {
    EXPECT_EQ(held->song.tracks[t].measureEnds, plain->song.tracks[t].measureEnds) << t;
  }
  EXPECT_EQ(fed.beat().numerator, plain->beat.numerator);
  EXPECT_EQ(fed.beat().denominator, plain->beat.denominator);

  HeldSongFeed plainFeed(plain->song);
  const std::vector<Fed> want = fedEvents(plainFeed);
  HeldSongFeed heldFeed(held->song);
  EXPECT_TRUE(fedEvents(heldFeed) == want);
  const std::vector<Fed> got = fedEvents(fed);
  if (fedCount != nullptr) *fedCount += got.size();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_TRUE(got[i] == want[i]) << "event " << i << " at tick " << want[i].event.tick;
  }

  // The stream's runs, opened again, and the held song's.
  {
    ReadStream runsIn = streamOf(song);
    Result<std::unique_ptr<RcpTimedStream>> runs = RcpTimedStream::open(runsIn);
    ASSERT_TRUE(runs);
    EXPECT_TRUE(fedRuns(**runs) == want);
    HeldSongFeed heldRuns(plain->song);
    EXPECT_TRUE(fedRuns(heldRuns) == want);
  }

  // The sounding count of the stream, opened again, and of the held song.
  ReadStream againIn = streamOf(song);
  Result<std::unique_ptr<RcpTimedStream>> again = RcpTimedStream::open(againIn);
  ASSERT_TRUE(again);
  const SlotGrid grid = fixedGrid(48, plain->song.endTick());
  SoundingSettings settings;
  settings.model.capacity = capacity;
  const ModelResult wantCount = countSounding(plain->song, grid, settings, fx::builtinVoiceTable());
  const ModelResult gotCount =
      countSounding((*again)->outline(), **again, grid, settings, fx::builtinVoiceTable());
  expectSameCount(wantCount, gotCount);
}

class SoundingStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SoundingStream, FeedsWhatTheHeldSongFeeds) {
  for (int capacity : {2, 24}) {
    SCOPED_TRACE(capacity);
    expectStreamIsHeld(GetParam().song, GetParam().shows, capacity);
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, SoundingStream, ::testing::ValuesIn(streamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// A random track: notes and commands of every kind the walk acts on, and
// navigation put together without care (repeat ends without starts,
// references to measures that are not there, chains of references).
std::vector<fx::Event> randomTrack(fx::Random& r) {
  using namespace fx;
  std::vector<Event> out;
  const int events = r.range(0, 80);
  for (int i = 0; i < events; ++i) {
    const int kind = r.below(100);
    const int step = r.chance(30) ? 0 : r.range(1, 96);
    if (kind < 45) {
      out.push_back(note(r.range(30, 100), step, r.chance(10) ? 0 : r.range(1, 250),
                         r.chance(5) ? 0 : r.range(1, 127)));
    } else if (kind < 52) {
      out.push_back(control(r.chance(50) ? 64 : r.range(0, 127), r.range(0, 127), step));
    } else if (kind < 55) {
      out.push_back(r.chance(50) ? program(r.range(0, 127), step)
                                 : bankProgram(r.range(0, 127), r.range(0, 3), step));
    } else if (kind < 57) {
      out.push_back(rolandBase(r.range(0, 0x1F), step));
      out.push_back(rolandParam(0x15, r.range(0, 2), step));
    } else if (kind < 59) {
      const std::vector<Event> x = exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x80, 0x81, 0x84},
                                             r.range(0, 127), r.range(0, 127), step);
      out.insert(out.end(), x.begin(), x.end());
    } else if (kind < 61) {
      out.push_back(ev(0xE7, step, r.range(16, 128), r.range(0, 30)));
    } else if (kind < 75) {
      out.push_back(measureEnd());
    } else if (kind < 84) {
      out.push_back(sameMeasure(r.range(0, 12)));
    } else if (kind < 90) {
      out.push_back(repeatStart());
    } else if (kind < 96) {
      out.push_back(repeatEnd(r.range(0, 4)));
    } else {
      out.push_back(ev(r.chance(50) ? 0xF6 : 0xF5, r.range(0, 255), r.range(0, 255)));
    }
  }
  return out;
}

TEST(SoundingStream, FeedsWhatTheHeldSongFeedsOnRandomSongs) {
  std::size_t fed = 0;
  for (std::uint64_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    fx::Random r(seed);
    fx::SongBuilder b;
    const int tracks = r.range(1, 5);
    for (int t = 0; t < tracks; ++t) {
      b.track(r.chance(10) ? 0xFF : r.range(0, 31), randomTrack(r));
    }
    b.headerByte(0x1E7, static_cast<std::uint8_t>(r.chance(20) ? r.range(0, 0x7F) : 0));
    fx::Bytes song = b.bytes();
    if (r.chance(20)) song = pokeTrack(song, r.below(tracks), 7, 1);
    if (r.chance(20)) song = pokeTrack(song, r.below(tracks), 6, r.range(0, 255));
    if (r.chance(15))
      song.resize(1414 +
                  static_cast<std::size_t>(r.below(static_cast<int>(song.size()) - 1414 + 1)));
    expectStreamIsHeld(
        song, [](const TimedSong&) { return true; }, r.range(1, 32), &fed);
    if (HasFatalFailure()) return;
  }
  // The songs play: a few hundred events each on average.
  EXPECT_GT(fed, 150U * 100U);
}

TEST(SoundingStream, FeedsExclusiveMessagesLeftAcrossItsWindows) {
  // The stream feeds its tracks' events a window of ticks at a time and
  // keeps what a track laid out past the window: here exclusive messages
  // every few ticks among notes whose note-offs wait long, over many
  // windows, beside tracks of denser and sparser events, at one tick
  // and at ticks far apart.
  using namespace fx;
  SongBuilder b;
  for (int t = 0; t < 3; ++t) {
    std::vector<Event> events;
    for (int i = 0; i < 300; ++i) {
      const int step = t == 0 ? 3 : t == 1 ? (i % 5 == 0 ? 0 : 1) : 97;
      if (i % (t + 2) == 0) {
        const std::vector<Event> x =
            exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x80, 0x81, 0x84}, i % 128, t, step);
        events.insert(events.end(), x.begin(), x.end());
      } else {
        events.push_back(note(40 + (i * 7 + t) % 50, step, 1 + (i * 13) % 400, 100));
      }
      if (i % 16 == 15) events.push_back(measureEnd());
    }
    b.track(t, events);
  }
  std::size_t fed = 0;
  expectStreamIsHeld(
      b.bytes(), [](const TimedSong&) { return true; }, 24, &fed);
  EXPECT_GT(fed, 600U);
}

TEST(SoundingStream, ASongPastTheBudgetStopsWhereTheHeldSongStops) {
  // Tracks of a few bytes each whose repeats would unroll into billions of
  // notes: the held walk fills the budget in the first and stops, the
  // others stop at once. The stream lays out the same events and stops at
  // the same one, holding none of the rest.
  using namespace fx;
  SongBuilder b;
  const std::vector<Event> body =
      cat({nestedRepeats(5, 99, {note(60, 1, 1), note(64, 1, 3)}), {measureEnd()}});
  for (int t = 0; t < 3; ++t) b.track(t, body);
  const fx::Bytes song = b.bytes();
  ReadStream heldIn = streamOf(song);
  Result<RcpTimedSong> held = reference::readRcpTimedPlain(heldIn);
  ASSERT_TRUE(held);
  ReadStream streamIn = streamOf(song);
  Result<std::unique_ptr<RcpTimedStream>> stream = RcpTimedStream::open(streamIn);
  ASSERT_TRUE(stream);
  expectSameOutline(held->song, (*stream)->outline(), true);
  for (std::size_t t = 0; t < 3; ++t) EXPECT_TRUE(held->song.tracks[t].walkStopped) << t;
  HeldSongFeed heldFeed(held->song);
  const std::uint8_t* bytes = nullptr;
  const std::uint8_t* streamBytes = nullptr;
  std::size_t events = 0;
  while (const TimedEvent* want = heldFeed.next(bytes)) {
    const TimedEvent* got = (*stream)->next(streamBytes);
    ASSERT_NE(got, nullptr) << events;
    ASSERT_EQ(got->tick, want->tick) << events;
    ASSERT_EQ(got->status, want->status) << events;
    ASSERT_EQ(got->data1, want->data1) << events;
    ASSERT_EQ(got->data2, want->data2) << events;
    ++events;
  }
  EXPECT_EQ((*stream)->next(streamBytes), nullptr);
  EXPECT_GT(events * sizeof(TimedEvent), TimedSongByteBudget / 2);
}

}  // namespace
}  // namespace zelt2
