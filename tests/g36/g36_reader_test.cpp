#include "g36/g36_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "song/timed_count.h"
#include "support/g36_builder.h"

namespace zelt2 {
namespace {

struct Read {
  Status status;
  TimedSong song;
  TimeSignature beat;
};

Read readBytes(const std::vector<std::uint8_t>& bytes) {
  ReadStream in(std::make_unique<MemorySource>(bytes, "SONG.G36"));
  Read r;
  Result<G36Song> read = readG36(in);
  r.status = read.status();
  if (read) {
    r.song = std::move(read->song);
    r.beat = read->beat;
  }
  return r;
}

// Note-ons of a track as "tick:key" and note-offs as "tick/key".
std::string notes(const TimedTrack& t) {
  std::ostringstream out;
  for (const TimedEvent& e : t.events) {
    if (isNoteOn(e)) out << e.tick << ':' << int(noteKey(e)) << ' ';
    if (isNoteOff(e)) out << e.tick << '/' << int(noteKey(e)) << ' ';
  }
  return out.str();
}

std::string ends(const TimedTrack& t) {
  std::ostringstream out;
  for (std::uint32_t e : t.measureEnds) out << e << ' ';
  return out.str();
}

TEST(G36Reader, KeepsTheGateWholeAndWalksRepeats) {
  const Read r =
      readBytes(fx::G36Builder()
                    .track(0, {fx::g36RepeatStart(), fx::g36Note(60, 48, 300), fx::g36Rest(144),
                               fx::g36MeasureEnd(), fx::g36RepeatEnd(2)})
                    .bytes());
  ASSERT_TRUE(r.status.isOk()) << r.status.message();
  ASSERT_EQ(r.song.tracks.size(), 18u);
  // The second pass's note cuts the first (as in the RCP count); the last
  // one sounds its whole gate of 300.
  EXPECT_EQ(notes(r.song.tracks[0]), "0:60 192/60 192:60 492/60 ");
  EXPECT_EQ(ends(r.song.tracks[0]), "192 384 ");
  EXPECT_EQ(r.song.tracks[0].endTick, 384u);
}

TEST(G36Reader, TheHeadersTempoAndItsModifiers) {
  // The header's 90 (16 bits at 20C), halved at tick 48 by a modifier of a
  // track without a channel.
  std::vector<std::uint8_t> bytes =
      fx::G36Builder()
          .track(0, {fx::g36Note(60, 48, 24), fx::g36Note(62, 48, 24), fx::g36MeasureEnd()})
          .track(0xFF, {fx::g36Rest(48), fx::g36Ev(0xE7, 0, 0, 0x20), fx::g36MeasureEnd()})
          .bytes();
  bytes[0x20C] = 90;
  const Read r = readBytes(bytes);
  ASSERT_TRUE(r.status.isOk()) << r.status.message();
  ASSERT_EQ(r.song.tempos.size(), 2u);
  EXPECT_EQ(r.song.tempos[0].tick, 0u);
  EXPECT_EQ(r.song.tempos[0].microsPerQuarter, 666666u);
  EXPECT_EQ(r.song.tempos[1].tick, 48u);
  EXPECT_EQ(r.song.tempos[1].microsPerQuarter, 1333333u);
}

TEST(G36Reader, SameMeasureByEventIndex) {
  // Measure 0: two notes; measure 1: a reference to measure 0 (its first
  // event, index 0); measure 2: one note.
  const Read r = readBytes(
      fx::G36Builder()
          .track(1, {fx::g36Note(60, 96, 48), fx::g36Note(62, 96, 48), fx::g36MeasureEnd(),
                     fx::g36SameMeasure(0, 0), fx::g36Note(64, 192, 48), fx::g36MeasureEnd()})
          .bytes());
  ASSERT_TRUE(r.status.isOk());
  EXPECT_EQ(notes(r.song.tracks[0]),
            "0:60 48/60 96:62 144/62 192:60 240/60 288:62 336/62 384:64 432/64 ");
  EXPECT_EQ(ends(r.song.tracks[0]), "192 384 576 ");
}

TEST(G36Reader, ExclusiveWithFiveBytesAContinuationSetsARhythmPart) {
  const auto message =
      fx::g36Exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x1A, 0x15, 0x02, 0x84});
  std::vector<fx::G36Event> events(message.begin(), message.end());
  events.push_back(fx::g36Note(40, 48, 48));
  const Read r = readBytes(fx::G36Builder().track(10, events).bytes());
  ASSERT_TRUE(r.status.isOk());
  const PartRhythmFlags flags = songRhythmParts(r.song, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(flags[10], 2);
  EXPECT_EQ(flags[9], 1);
}

TEST(G36Reader, SecondPortChannelsAndGsdFilesAndTheHeaderBeat) {
  const Read r = readBytes(
      fx::G36Builder().beat(3, 4).gsd("SETUP.GSD").track(0x12, {fx::g36Note(60, 48, 48)}).bytes());
  ASSERT_TRUE(r.status.isOk());
  ASSERT_FALSE(r.song.tracks[0].events.empty());
  EXPECT_EQ(r.song.tracks[0].events[0].part, 18);
  ASSERT_EQ(r.song.gsdFiles.size(), 1u);
  EXPECT_EQ(r.song.gsdFiles[0], "SETUP.GSD");
  EXPECT_EQ(r.beat.numerator, 3);
}

TEST(G36Reader, CutSongsAreWalkedAsFarAsTheyGo) {
  auto bytes = fx::G36Builder().track(0, {fx::g36Note(60, 48, 48)}).bytes();
  bytes.resize(0xC98 + 46 + 6 + 3);  // inside the first track's end event
  const Read r = readBytes(bytes);
  ASSERT_TRUE(r.status.isOk());
  EXPECT_EQ(r.song.cutTrack, 1);
  EXPECT_EQ(notes(r.song.tracks[0]), "0:60 48/60 ");
  bytes.resize(100);
  EXPECT_EQ(readBytes(bytes).status.kind(), StatusKind::Truncated);
}

TEST(G36Reader, LoopsThatPassNoTimeStop) {
  // A same-measure event that names itself, and repeats of nothing.
  const Read r = readBytes(fx::G36Builder()
                               .track(0, {fx::g36SameMeasure(0, 0), fx::g36RepeatStart(),
                                          fx::g36RepeatEnd(255), fx::g36Note(60, 48, 48)})
                               .bytes());
  ASSERT_TRUE(r.status.isOk());
  EXPECT_EQ(notes(r.song.tracks[0]), "0:60 48/60 ");
}

// Found by the readers' fuzz target: repeats nested five deep around a
// passage without time would be played 255^5 times; the walk stops at the
// bound of the RCP count's walk.
TEST(G36Reader, TimelessRepeatsStopAtTheWalksBound) {
  std::vector<fx::G36Event> events(5, fx::g36RepeatStart());
  events.push_back(fx::g36Control(7, 100));
  for (int i = 0; i < 5; ++i) events.push_back(fx::g36RepeatEnd(255));
  events.push_back(fx::g36Note(60, 48, 48));
  const Read r = readBytes(fx::G36Builder().track(0, events).bytes());
  ASSERT_TRUE(r.status.isOk());
  EXPECT_TRUE(r.song.tracks[0].walkStopped);
}

}  // namespace
}  // namespace zelt2
