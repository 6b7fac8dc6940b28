/*
 * Checks the choice of the track that takes a voice reserve: the first one that already holds an
 * installed reserve, else the first blank one, else 0. Songs are built in memory from event bytes
 * by trackOf and songWith. The helper search runs findInstallTrack twice, walking the tracks and
 * over the TrackMap of scanRhythmParts, and expects one answer, so the tables of cases test both
 * ways. Other tests ask holdsInstalledReserve about single tracks and keep a read error apart from
 * a song that merely ends.
 */
#include "reserve/install_track_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "count/rhythm_parts.h"
#include "rcp/rcp_file.h"
#include "reserve/reserve_expect.h"
#include "support/failing_source.h"
#include "support/null_console.h"
#include "support/random.h"

using namespace zelt2;

namespace {

using fx::Bytes;
using fx::Event;
using rx::blankMeasure;
using rx::prologue;
using rx::reserveMeasure;
using rx::shares;

// The track comment that an installed reserve carries. NULs behind it do not matter, but a shorter
// or longer text is no match, and the events must fit as well.
const std::string Comment = "Voice Reserve Ex. by ZELT2";

// Body bytes as the builder's events (the track end is the builder's).
std::vector<Event> events(const Bytes& body) {
  std::vector<Event> out;
  // Four bytes make one event; an incomplete group at the end would be dropped.
  for (std::size_t i = 0; i + 3 < body.size(); i += 4) {
    out.push_back(fx::ev(body[i], body[i + 1], body[i + 2], body[i + 3]));
  }
  return out;
}

fx::Track trackOf(const std::string& comment, const Bytes& body, int channel = 0) {
  fx::Track t;
  t.channel = channel;
  t.comment = comment;
  t.events = events(body);
  return t;
}

// The tests patch this body by offset: the prologue takes 80 bytes (20 events), the reserve
// measure the next 60, and the blank measure starts at 140 with its rest. In an event, byte 1 is
// the step and byte 2 the gate time. A change to the layout has to be followed in those offsets.
Bytes reserveBody() {
  return rx::cat({prologue(), reserveMeasure(shares({{1, 20}, {10, 4}})), blankMeasure()});
}

// The builder fills the song up to its track count with blank tracks, so a short list leaves
// blanks behind it.
Bytes songWith(std::vector<fx::Track> tracks, int trackCountCode = 18) {
  fx::SongBuilder b;
  b.trackCountCode(trackCountCode);
  for (fx::Track& t : tracks) b.track(std::move(t));
  return b.bytes();
}

// The search as the run makes it: over the map of the rhythm part scan,
// when the scan went over the tracks as a pass over them does.
Result<int> searchOverMap(const Bytes& song, int trackCount) {
  ReadStream in(std::make_unique<MemorySource>(song));
  in.seek(FirstTrackPosition);
  RhythmPartFlags flags{};
  fx::NullConsole console;
  TrackMap map;
  Result<bool> scanned = scanRhythmParts(in, trackCount, flags, false, console.out, &map);
  // A scan that failed or returned false gives no map to rely on, so the search then walks the
  // tracks itself.
  if (!scanned || !*scanned) return findInstallTrack(in, trackCount);
  return findInstallTrack(in, trackCount, map);
}

// Gives the track number, 0 when no track fits, or -1 when the search failed, which no case
// expects.
int search(const Bytes& song, int trackCount = 18) {
  ReadStream in(std::make_unique<MemorySource>(song));
  Result<int> found = findInstallTrack(in, trackCount);
  EXPECT_TRUE(found.isOk());
  // The search over the map finds the same track.
  Result<int> mapped = searchOverMap(song, trackCount);
  EXPECT_TRUE(mapped.isOk());
  // Only a result that holds a value may be read; a failed one has been reported above.
  if (found && mapped) {
    EXPECT_EQ(*mapped, *found);
  }
  return found ? *found : -1;
}

// Track 1 is the candidate and every track after it is blank: the search
// gives 1 for a reserve track and 2 (the first blank) for anything else.
TEST(InstallTrackSearch, WhatCountsAsAnInstalledReserve) {
  // 26 characters and ten NULs make 36 bytes.
  std::string nulPadded = Comment + std::string(10, '\0');
  Bytes badValue = reserveBody();
  // Byte 2 of the sixth event in the reserve measure, 80 + 20 + 2 = 102. 0x80 is the first value
  // above the MIDI data range of 00 to 7F.
  badValue[80 + 5 * 4 + 2] = 0x80;  // the share of channel 10 is no data byte
  Bytes gsReset = rx::cat({prologue(), reserveMeasure(shares({}))});
  gsReset[80 + 3 * 4 + 3] = 0x00;  // address 40 00 ..: another GS message
  Bytes withNote = reserveBody();
  rx::add(withNote, {0x40, 0x30, 0x20, 0x64});  // a note after the last measure end
  Bytes noMeasureEnd = rx::cat({prologue(), rx::reserveSequence(shares({}), 0xC0)});
  Bytes otherPrologue = reserveBody();
  // One changed byte in the first event of the prologue is enough for the track not to count.
  otherPrologue[2] = 'v';
  Bytes stepInComment = reserveBody();
  stepInComment[1] = 1;
  Bytes soundingRest = reserveBody();
  soundingRest[80 + 60 + 2] = 10;  // the rest of the blank measure has a gate time

  struct Case {
    const char* what;
    fx::Track track;
    bool reserve;
  };
  // In the long interval case both measures last 300 steps, more than one step byte can hold: the
  // reserve sequence is made with 0xFF = 255 and a rest of 0x2D = 45 follows, and the blank
  // measure is two rests of 255 and 45.
  const Case cases[] = {
      {"pattern 0 body", trackOf(Comment, rx::cat({prologue(), reserveMeasure(shares({}))})), true},
      {"pattern 1 body with a blank measure", trackOf(Comment, reserveBody()), true},
      {"an empty first slot: one blank measure",
       trackOf(Comment, rx::cat({prologue(), blankMeasure()})), true},
      // An interval above 255: rests inside the measures carry the rest.
      {"long interval",
       trackOf(Comment, rx::cat({prologue(), rx::reserveSequence(shares({{2, 3}}), 0xFF),
                                 Bytes{0x3C, 0x2D, 0, 0}, rx::measureEnd(),
                                 Bytes{0x3C, 0xFF, 0, 0, 0x3C, 0x2D, 0, 0}, rx::measureEnd()})),
       true},
      {"another interval's steps",
       trackOf(Comment,
               rx::cat({prologue(), reserveMeasure(shares({}), 0x30), blankMeasure(0x30)})),
       true},
      {"comment padded with NULs", trackOf(nulPadded, reserveBody()), true},
      {"channel changed in a sequencer", trackOf(Comment, reserveBody(), 9), true},
      {"another comment", trackOf("Voice Reserve", reserveBody()), false},
      {"comment with more words", trackOf(Comment + " (mine)", reserveBody()), false},
      {"the user's notes under the comment",
       trackOf(Comment, Bytes{0x3C, 0x30, 0x20, 0x64, 0xFD, 0, 0, 0}), false},
      {"comment and a measure end", trackOf(Comment, rx::measureEnd()), false},
      {"prologue alone", trackOf(Comment, prologue()), false},
      {"prologue changed", trackOf(Comment, otherPrologue), false},
      {"comment event with a step", trackOf(Comment, stepInComment), false},
      {"a value above 7F", trackOf(Comment, badValue), false},
      {"another GS message", trackOf(Comment, gsReset), false},
      {"a note after the measures", trackOf(Comment, withNote), false},
      {"a message without its measure end", trackOf(Comment, noMeasureEnd), false},
      {"a rest that sounds", trackOf(Comment, soundingRest), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search(songWith({c.track})), c.reserve ? 1 : 2) << c.what;
    // The check of a single track has to come to the same verdict as the search.
    ReadStream in(std::make_unique<MemorySource>(songWith({c.track})));
    EXPECT_EQ(holdsInstalledReserve(in, 1), c.reserve) << c.what;
  }
}

// A reserve wins over a blank track that comes before it: with the blank at 2 and the reserve at 4
// the answer is 4. The comment alone claims nothing, so mine, which holds a note, is left to the
// user.
TEST(InstallTrackSearch, WhichTrackIsTaken) {
  const fx::Track notes = trackOf("piano", Bytes{0x3C, 0x30, 0x20, 0x64, 0xFD, 0, 0, 0});
  const fx::Track mine = trackOf(Comment, Bytes{0x3C, 0x30, 0x20, 0x64, 0xFD, 0, 0, 0});
  const fx::Track reserve = trackOf(Comment, reserveBody());
  const fx::Track blank = trackOf("", {});
  // Pads with note tracks up to count, because tracks left out would be filled in as blank ones
  // and be found.
  auto full = [&](std::vector<fx::Track> head, int count) {
    while (static_cast<int>(head.size()) < count) head.push_back(notes);
    return head;
  };
  struct Case {
    const char* what;
    Bytes song;
    int trackCount;
    int found;
  };
  // The cut inside the reserve keeps the 1414 bytes before the first track, the blank track of 48,
  // the reserve's header of 44 and 100 bytes of its events: the prologue and 20 bytes of the
  // reserve measure. A reserve that is not whole does not count, so the blank before it is taken.
  // The other cut ends inside the first track's header and leaves nothing to find.
  const Case cases[] = {
      {"the first blank track", songWith({notes, notes}), 18, 3},
      {"a reserve after a blank track", songWith({notes, blank, notes, reserve}), 18, 4},
      {"the first of two reserves", songWith({reserve, blank, reserve}), 18, 1},
      {"the user's track with the comment is passed over", songWith({mine, notes}), 18, 3},
      {"a reserve where no track is blank", songWith(full({notes, reserve}, 18)), 18, 2},
      {"neither", songWith(full({notes}, 18)), 18, 0},
      {"36 tracks, the reserve last",
       [&] {
         std::vector<fx::Track> t = full({}, 35);
         t.push_back(reserve);
         return songWith(t, 36);
       }(),
       36, 36},
      // The song ends inside the reserve track: the blank before it.
      {"cut inside the reserve", fx::truncated(songWith({blank, reserve}), 1414 + 48 + 44 + 100),
       18, 1},
      {"cut before any blank", fx::truncated(songWith({notes, reserve}), 1414 + 30), 18, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.song, c.trackCount), c.found) << c.what;
}

TEST(InstallTrackSearch, HoldsInstalledReserveLooksAtOneTrack) {
  const fx::Track reserve = trackOf(Comment, reserveBody());
  const Bytes song = songWith({trackOf("piano", {}), reserve});
  // The four calls share one stream, so an answer must not depend on where the call before left
  // it. Tracks are numbered from 1, and 0 is simply no reserve.
  ReadStream in(std::make_unique<MemorySource>(song));
  EXPECT_FALSE(holdsInstalledReserve(in, 1));
  EXPECT_TRUE(holdsInstalledReserve(in, 2));
  EXPECT_FALSE(holdsInstalledReserve(in, 3));
  EXPECT_FALSE(holdsInstalledReserve(in, 0));
  // Track 1 takes 48 bytes, so the cut leaves track 2 its header of 44 and 56 bytes of events,
  // which end inside the prologue. Track 30 lies wholly behind the cut.
  ReadStream cut(std::make_unique<MemorySource>(fx::truncated(song, 1414 + 48 + 100)));
  EXPECT_FALSE(holdsInstalledReserve(cut, 2));
  EXPECT_FALSE(holdsInstalledReserve(cut, 30));
}

// A blank track is one whose size field says 48: the header of 44 bytes and the end event of 4.
TEST(InstallTrackSearch, BlankTracks) {
  fx::Track sized0;
  sized0.channel = 0xFF;
  // Track 2 must still be found, which a walk stepping on by this size would never reach.
  sized0.sizeOverride = 0;  // header and end event, but the size field says 0
  fx::Track sized48;
  sized48.channel = 1;
  sized48.events = {fx::note(60, 48, 24)};
  sized48.sizeOverride = 48;  // only the size field decides
  struct Case {
    const char* what;
    Bytes song;
    int trackCount;
    int found;
  };
  // In the last case the track needs 44 + 4 + 4 = 52 bytes and the cut keeps 50, so its end event
  // is broken off and no later track exists. That is an ok result of 0, not an error.
  const Case cases[] = {
      {"first blank", fx::SongBuilder().track(0, {fx::note(60, 48, 24)}).bytes(), 18, 2},
      {"size 0 is no blank", fx::SongBuilder().track(sized0).bytes(), 18, 2},
      {"size 48 with events",
       fx::SongBuilder().track(0, {fx::note(60, 1, 1)}).track(sized48).bytes(), 18, 2},
      {"no blank",
       [] {
         fx::SongBuilder b;
         for (int t = 0; t < 18; ++t) b.track(0, {fx::note(60, 1, 1)});
         return b.bytes();
       }(),
       18, 0},
      {"36 tracks, blank from 19",
       [] {
         fx::SongBuilder b;
         b.trackCountCode(36);
         for (int t = 0; t < 18; ++t) b.track(0, {fx::note(60, 1, 1)});
         return b.bytes();
       }(),
       36, 19},
      {"the song ends first",
       fx::truncated(fx::SongBuilder().track(0, {fx::note(60, 1, 1)}).bytes(), 1414 + 50), 18, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.song, c.trackCount), c.found) << c.what;
}

// Random songs of blank tracks, reserve tracks, the user's tracks with the
// reserve's comment and plain ones, some cut: the search over the map finds
// what the walk over every track finds.
TEST(InstallTrackSearch, OverTheMapAsOverEveryTrack) {
  // The fixed seed gives the same songs on every run, so a round named in a failure can be
  // repeated.
  fx::Random rng(2525);
  const fx::Track reserve = trackOf(Comment, reserveBody());
  const fx::Track mine = trackOf(Comment, Bytes{0x3C, 0x30, 0x20, 0x64, 0xFD, 0, 0, 0});
  const fx::Track blank = trackOf("", {});
  for (int round = 0; round < 300; ++round) {
    const int code = rng.chance(50) ? 36 : 18;
    std::vector<fx::Track> tracks;
    // With n below code the song ends in blank tracks; with n equal to code it may have none.
    const int n = rng.range(1, code);
    for (int t = 0; t < n; ++t) {
      switch (rng.below(8)) {
        case 0:
          tracks.push_back(reserve);
          break;
        case 1:
          tracks.push_back(mine);
          break;
        case 2:
        case 3:
          tracks.push_back(blank);
          break;
        default: {
          std::vector<Event> events;
          // An FE event is a track end, so in the middle of the list it ends the track early for a
          // walk by events, and the bytes behind it are then taken for the next track's header.
          // Both searches have to go astray in the same way.
          for (int i = rng.below(400); i > 0; --i) {
            events.push_back(rng.chance(5) ? fx::ev(0xFE, 0, 0, 0)
                                           : fx::note(rng.below(128), rng.below(30), 10));
          }
          fx::Track plain;
          plain.channel = rng.below(20);
          plain.events = events;
          tracks.push_back(plain);
        }
      }
    }
    Bytes song = songWith(tracks, code);
    // The cut can fall anywhere, before the first track too, or leave no bytes at all; search
    // still expects an ok result.
    if (rng.chance(25))
      song =
          fx::truncated(song, static_cast<std::size_t>(rng.below(static_cast<int>(song.size()))));
    // The comparison is made inside search, so its return value is not needed. The count passed in
    // can be smaller or larger than the number of tracks in the song.
    search(song, rng.chance(80) ? code : rng.range(1, 36));
    // The checks in search do not end the test by themselves; stopping here names the first bad
    // round and spares the output of the rest.
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

// A read error is no end of the song: it is no "Blank track not found." either.
TEST(InstallTrackSearch, ReportsAReadError) {
  ReadStream in(std::make_unique<fx::FailingSource>());
  Result<int> found = findInstallTrack(in, 18);
  EXPECT_FALSE(found.isOk());
  const Status& s = found.status();
  // The kind tells the failed read from a song cut short, which the cases above expect to be an ok
  // 0.
  EXPECT_EQ(s.kind(), StatusKind::ReadError);
  EXPECT_EQ(s.message(), "cannot read SONG.RCP: Input/output error");
}

}  // namespace
