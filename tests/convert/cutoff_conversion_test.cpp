/*
 * Runs the two stages of the cutoff conversion on songs held in memory and compares the bytes,
 * status, stop position and console text with songs built from the expected events. The first
 * stage replaces data entries that follow controller 98 = 32 with exclusive messages and recounts
 * the track sizes. The second recomputes the pointers of same-measure events, which those
 * insertions have moved, so it has to run after the first. Stage one is started behind the header
 * and stage two at the start of the file, so a full conversion must put header and trailer back in
 * between.
 */
#include "convert/cutoff_conversion.h"

#include <gtest/gtest.h>

#include "convert/body_runner.h"

using namespace zelt2;

using namespace fx;

namespace {

constexpr int Tracks = 18;

// The setup message as a track carries it: part parameter 0x20 of block b
// (CC2 controller number) = 17.
// clang-format off
std::vector<Event> setupMessage(int block) {
  // Seven events of 4 bytes, so a track grows by 28 bytes for its setup. The value sits in the
  // first event and the block in the low four bits of the fifth.
  return {ev(0x98, 0, 0x00, 0x11),
          ev(0xF7, 0, 0x41, 0x10),
          ev(0xF7, 0, 0x42, 0x12),
          ev(0xF7, 0, 0x83, 0x40),
          ev(0xF7, 0, 0x10 + block, 0x20),
          ev(0xF7, 0, 0x81, 0x84),
          ev(0xF7, 0, 0xF7, 0xF7)};
}

// CC2 TVF cutoff control of block b with value v, then controller 17 = 86
// with the step of the data entry it replaces.
std::vector<Event> controlMessage(int block, int value, int step) {
  // Eight events, 32 bytes, take the place of one 4-byte data entry, a net growth of 28. All steps
  // but the last are 0, so the message takes no time of its own and what follows keeps its place
  // in time.
  return {ev(0x98, 0, 0x00, value),
          ev(0xF7, 0, 0x41, 0x10),
          ev(0xF7, 0, 0x42, 0x12),
          ev(0xF7, 0, 0x83, 0x40),
          ev(0xF7, 0, 0x20 + block, 0x51),
          ev(0xF7, 0, 0x81, 0x84),
          ev(0xF7, 0, 0xF7, 0xF7),
          ev(0xEB, step, 0x11, 0x56)};
}

// clang-format on

Event dataEntry(int value, int step = 0) {
  return control(6, value, step);
}

BodyRun pass1(const Bytes& song, bool quiet = false) {
  // Reading starts at the first track, so the output holds tracks without a header; compare it
  // with tracksOf(), not with a whole song.
  return runBody(song, FirstTrackPosition, [&](ReadStream& in, WriteStream& out, std::ostream& c) {
    return runStage(cutoffRewriteJob(Tracks, quiet, false, c).stages.at(0), in, out, c);
  });
}

BodyRun pass2(const Bytes& file, bool debug = false, bool quiet = false) {
  return runBody(file, 0, [&](ReadStream& in, WriteStream& out, std::ostream& c) {
    // The job takes quiet before debug, the reverse of this helper's own parameters. The final
    // true has the header copied, so this output can be compared with a whole song up to its
    // trailer.
    return runStage(cutoffRewriteJob(Tracks, quiet, debug, c).stages.at(1), in, out, c, true);
  });
}

Bytes joined(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
Bytes from(const Bytes& b, StreamPos at) {
  return Bytes(b.begin() + static_cast<long>(at), b.end());
}

// Both passes in memory, as the rewrite runs them, without the marker.
Bytes convertInMemory(const Bytes& song) {
  // The checks here are EXPECT, not ASSERT, because gtest's ASSERT macros return without a value
  // and so cannot be used in a function that returns Bytes.
  BodyRun first = pass1(song);
  EXPECT_TRUE(first.status.isOk()) << first.status.message();
  // Stage one gave the tracks alone. The header comes from the song, and so does everything from
  // where reading stopped, which is the trailer.
  Bytes temp = joined(Bytes(song.begin(), song.begin() + RcpHeaderSize),
                      joined(first.out, from(song, first.stoppedAt)));
  BodyRun second = pass2(temp);
  EXPECT_TRUE(second.status.isOk()) << second.status.message();
  // The rest is taken from temp, not from song: the inserted events have moved the trailer, and
  // stoppedAt counts in the bytes stage two has read.
  return joined(second.out, from(temp, second.stoppedAt));
}

std::uint16_t sizeField(const Bytes& b, std::size_t at) {
  return readU16(b.data() + at);
}

TEST(CutoffPass1, ChannelTenEntryGainsSetupAndControlMessages) {
  auto song = SongBuilder()
                  .track(9, {note(36, 48, 40), control(99, 1), control(98, 32), dataEntry(0x50, 12),
                             note(38, 48, 40)})
                  .trailer("RCFW")
                  .bytes();
  auto want = SongBuilder()
                  .track(9, cat({{note(36, 48, 40), control(99, 1), control(98, 32)},
                                 setupMessage(0),
                                 controlMessage(0, 0x50, 12),
                                 {note(38, 48, 40)}}))
                  .bytes();
  BodyRun run = pass1(song);
  ASSERT_TRUE(run.status.isOk()) << run.status.message();
  EXPECT_EQ(hexDiff(tracksOf(want), run.out), "");
  // 28 bytes for the setup message and 32 - 4 = 28 for the data entry that became a control
  // message.
  EXPECT_EQ(sizeField(run.out, 0) - sizeField(song, RcpHeaderSize), 56);
  EXPECT_EQ(run.stoppedAt, song.size() - 4) << "the input stops at the trailer";
}

TEST(CutoffPass1, ThreeEntriesShareOneSetupMessage) {
  auto song = SongBuilder()
                  .track(0, {control(98, 32), dataEntry(1, 5), note(60, 10, 10), dataEntry(2, 6),
                             dataEntry(3, 7)})
                  .bytes();
  // The setup message goes in once per track, right before the first converted entry; later
  // entries get just their control message, each with its own value and step.
  auto want = SongBuilder()
                  .track(0, cat({{control(98, 32)},
                                 setupMessage(1),
                                 controlMessage(1, 1, 5),
                                 {note(60, 10, 10)},
                                 controlMessage(1, 2, 6),
                                 controlMessage(1, 3, 7)}))
                  .bytes();
  BodyRun run = pass1(song);
  ASSERT_TRUE(run.status.isOk()) << run.status.message();
  EXPECT_EQ(hexDiff(tracksOf(want), run.out), "");
  EXPECT_EQ(sizeField(run.out, 0) - sizeField(song, RcpHeaderSize), 28 + 3 * 28);
}

// An event of the NRPN table: kept as it is, or (a data entry) converted.
struct Item {
  Event e;
  bool converted;
};
Item keep(Event e) {
  return {e, false};
}
Item conv(Event e) {
  return {e, true};
}

// Controller 98 = 32 switches conversion on. Another value of 98 does not, and controller 100
// switches it off until the next 98 = 32. This state runs on from track to track, while the setup
// message is due again in each track that converts something.
TEST(CutoffPass1, NrpnStateDecidesWhichEntriesAreConverted) {
  struct TrackCase {
    int channel;
    std::vector<Item> items;
  };
  struct Case {
    const char* name;
    std::vector<TrackCase> tracks;
  } cases[] = {
      {"entry without controller 98", {{0, {keep(dataEntry(5))}}}},
      {"98 with another value", {{0, {keep(control(98, 33)), keep(dataEntry(5))}}}},
      {"100 after 98 blocks, a new 98 frees",
       {{0,
         {keep(control(98, 32)), keep(control(100, 0)), keep(dataEntry(1)), keep(control(98, 32)),
          conv(dataEntry(2, 4))}}}},
      {"99 is not looked at",
       {{0,
         {keep(control(99, 0)), keep(control(98, 32)), keep(control(99, 127)),
          conv(dataEntry(3))}}}},
      {"other controllers change nothing",
       {{0,
         {keep(control(98, 32)), keep(control(101, 0)), keep(control(7, 100)),
          conv(dataEntry(3))}}}},
      {"state carried into the next track, setup per track",
       {{0, {keep(control(98, 32)), conv(dataEntry(1))}},
        {1, {conv(dataEntry(2, 9))}},
        {2, {keep(note(60, 1, 1)), conv(dataEntry(3))}}}},
      {"100 in an earlier track still blocks",
       {{0, {keep(control(98, 32)), keep(control(100, 0))}}, {1, {keep(dataEntry(2))}}}},
      {"a track without channel is kept but sets the state",
       {{0xFF, {keep(control(98, 32)), keep(dataEntry(1))}}, {4, {conv(dataEntry(2))}}}},
      {"entry value and step are carried",
       {{0, {keep(control(98, 32)), conv(dataEntry(0x7F, 0xFF))}}}},
  };
  for (const Case& c : cases) {
    SongBuilder in, want;
    for (const TrackCase& t : c.tracks) {
      std::vector<Event> inEvents, wantEvents;
      // Reset for each track, unlike the NRPN state, which the table spells out through keep and
      // conv.
      bool setup = false;
      // For channel byte 0xFF this is -1, which goes unused because the items of that track are
      // all kept.
      int block = cutoffPartBlock(static_cast<std::uint8_t>(t.channel));
      for (const Item& item : t.items) {
        inEvents.push_back(item.e);
        if (!item.converted) {
          wantEvents.push_back(item.e);
          continue;
        }
        if (!setup) wantEvents = cat({wantEvents, setupMessage(block)});
        setup = true;
        // In a control event, byte 1 is the step and byte 3 the value.
        wantEvents = cat({wantEvents, controlMessage(block, item.e.b[3], item.e.b[1])});
      }
      in.track(t.channel, inEvents);
      want.track(t.channel, wantEvents);
    }
    BodyRun run = pass1(in.bytes());
    ASSERT_TRUE(run.status.isOk()) << c.name << ": " << run.status.message();
    EXPECT_EQ(hexDiff(tracksOf(want.bytes()), run.out), "") << c.name;
  }
}

TEST(CutoffPass1, PartBlockFromTheChannelByte) {
  // Up to 0x1F the low four bits decide: 9 gives block 0, 0 to 8 give one more, and 10 to 15 give
  // themselves. So 0x13 has low bits 3 and gives block 4. From 0x20 on there is no block.
  struct Case {
    int channel;
    int block;  // -1: never converted
  } cases[] = {{0x09, 0}, {0x00, 1}, {0x08, 9},  {0x0A, 10}, {0x0F, 15}, {0x03, 4},  {0x13, 4},
               {0x19, 0}, {0x10, 1}, {0x1F, 15}, {0x20, -1}, {0x29, -1}, {0x7F, -1}, {0xFF, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(cutoffPartBlock(static_cast<std::uint8_t>(c.channel)), c.block) << c.channel;
    std::vector<Event> entry = {control(98, 32), dataEntry(0x40, 3)};
    auto song = SongBuilder().track(c.channel, entry).bytes();
    // Without a block the song must come back unchanged, size field included, since the builder
    // had already counted it correctly.
    auto want = c.block < 0 ? song
                            : SongBuilder()
                                  .track(c.channel, cat({{control(98, 32)},
                                                         setupMessage(c.block),
                                                         controlMessage(c.block, 0x40, 3)}))
                                  .bytes();
    BodyRun run = pass1(song);
    ASSERT_TRUE(run.status.isOk()) << c.channel;
    EXPECT_EQ(hexDiff(tracksOf(want), run.out), "") << "channel byte " << c.channel;
  }
}

TEST(CutoffPass1, TrackWithoutEntriesKeepsItsBytesButGetsItsSizeRecounted) {
  Track t;
  t.channel = 2;
  // The data entry has no controller 98 before it, and the exclusive data contains 0xEB and 0x06,
  // which must not be taken for a data entry. The same-measure offset 0x100 stays too, as pointers
  // are left to stage two.
  t.events = cat({{note(60, 10, 10), control(6, 9), sameMeasure(0, 0x100)},
                  exclusive({0x41, 0x10, 0x42, 0x12, 0xEB, 0x06}),
                  {measureEnd()}});
  // A wrong size in the source; -1 below lets the builder count, which gives the size expected
  // after the pass.
  t.sizeOverride = 100;
  auto song = SongBuilder().track(t).bytes();
  t.sizeOverride = -1;
  auto want = SongBuilder().track(t).bytes();
  BodyRun run = pass1(song);
  ASSERT_TRUE(run.status.isOk());
  EXPECT_EQ(hexDiff(tracksOf(want), run.out), "");
}

TEST(CutoffPass1, TrackThatWouldOutgrowItsSizeFieldIsRefused) {
  // 44 + 4 + 28 + 2045 x 32 + 4 = 65520 bytes; every further note adds 4.
  for (int notes : {3, 4}) {
    std::vector<Event> events = {control(98, 32)};
    for (int i = 0; i < 2045; ++i) events.push_back(dataEntry(i & 0x7F));
    for (int i = 0; i < notes; ++i) events.push_back(note(60, 1, 1));
    auto song = SongBuilder().track(0, {}).track(0, events).bytes();
    BodyRun run = pass1(song);
    if (notes == 3) {
      ASSERT_TRUE(run.status.isOk()) << run.status.message();
      // The empty first track is 44 + 4 bytes long, so the second one's size field is at 48. The
      // empty track is also why the message below names track 2.
      EXPECT_EQ(sizeField(run.out, 48), 65532);
    } else {
      EXPECT_EQ(run.status.kind(), StatusKind::TooLarge);
      EXPECT_EQ(run.status.message(),
                "cannot convert the cutoff data of SONG.RCP: track 2 would be 65536 bytes long, "
                "more than its size field can hold (65535)");
    }
  }
}

TEST(CutoffPass1, OverlongTrackWithNothingToConvertKeepsItsSizeField) {
  // 44 + 16400 x 4 + 4 bytes: more than the field holds, no data entry.
  Track t;
  t.channel = 0;
  for (int i = 0; i < 16400; ++i) t.events.push_back(note(60, 1, 1));
  // The real length is 65648 bytes, which cannot be written into the field, so the old value must
  // survive. The limit leads to a refusal when entries are converted, not when a track is merely
  // copied. Reading goes on to the track's end event, whatever this field says.
  t.sizeOverride = 0x1234;
  auto song = SongBuilder().track(t).bytes();
  BodyRun run = pass1(song);
  ASSERT_TRUE(run.status.isOk()) << run.status.message();
  EXPECT_EQ(hexDiff(tracksOf(song), run.out), "");
}

TEST(CutoffPasses, SongEndingInsideATrackIsRefused) {
  auto song = SongBuilder()
                  .track(0, {control(98, 32), dataEntry(1), measureEnd()})
                  .track(1, {note(60, 1, 1), sameMeasure(3), note(60, 1, 1), measureEnd()})
                  .bytes();
  // Track 1 is 44 + 3 x 4 + 4 = 60 bytes long.
  const std::size_t track2 = RcpHeaderSize + 60;
  // The cuts fall in the header of track 1, exactly between the tracks, in the header of track 2,
  // in the middle of its same-measure event, right behind that event, right before the track end
  // and in the middle of it. A cut between the tracks counts as inside track 2, because that track
  // is then missing.
  for (std::size_t cut : {RcpHeaderSize + 10, track2, track2 + 20, track2 + 44 + 6, track2 + 44 + 8,
                          track2 + 44 + 16, track2 + 44 + 18}) {
    bool inFirst = cut < track2;
    std::string where = inFirst ? "track 1" : "track 2";
    Bytes part = truncated(song, cut);
    BodyRun first = pass1(part);
    EXPECT_EQ(first.status.kind(), StatusKind::Truncated) << cut;
    EXPECT_EQ(first.status.message(), "SONG.RCP ends inside " + where) << cut;
    // Pass 2, in a same-measure search (the reference to measure 3 walks
    // past the cut) or in the copy.
    BodyRun second = pass2(part);
    EXPECT_EQ(second.status.kind(), StatusKind::Truncated) << cut;
    EXPECT_EQ(second.status.message(), "SONG.RCP ends inside " + where) << cut;
  }
  // Stage two copies the header itself, so it also has to report a song that ends there.
  BodyRun header = pass2(truncated(song, 1000));
  EXPECT_EQ(header.status.kind(), StatusKind::Truncated);
}

TEST(CutoffPasses, ConsoleText) {
  auto song = SongBuilder().track(0, {sameMeasure(0)}).bytes();
  // ESC [s saves the cursor position and ESC [u returns to it, so the letters of stage two
  // overwrite the dots of stage one.
  EXPECT_EQ(pass1(song).console, "CF. Cv \x1b[s" + std::string(Tracks, '.'));
  EXPECT_EQ(pass2(song).console, "\x1b[u" + std::string(Tracks, 'o') + " ok\n");
  // The debug line gives, in hex, the offset and then the low and high byte of the pointer as
  // stored. It comes before its track's letter, which leaves all 18 letters on the next line.
  EXPECT_EQ(pass2(song, true).console, "\x1b[u2c 2c 0\n" + std::string(Tracks - 1, 'o') + "o ok\n");
  // Front-end mode prints nothing, not even debug lines.
  EXPECT_EQ(pass1(song, true).console, "");
  EXPECT_EQ(pass2(song, true, true).console, "");
}

// A pointer is the distance from the start of the track, its 44-byte header included, to the first
// event of the measure. A same-measure event counts as a measure of its own: with a note at 44 and
// such an event at 48, measure 1 starts at 48 and measure 2 at 52. A measure that does not exist
// gets 44, the start of measure 0.
TEST(CutoffPass2, SameMeasurePointersAreRecomputed) {
  struct Case {
    const char* name;
    std::vector<Event> events;  // same-measure events with a wrong offset
    std::vector<int> offsets;   // the right offset of each, in order
  } cases[] = {
      {"measure 0", {note(60, 1, 1), measureEnd(), sameMeasure(0, 0x3FC)}, {44}},
      {"missing measure", {note(60, 1, 1), measureEnd(), sameMeasure(5, 0x3FC)}, {44}},
      {"missing measure, high bits kept", {note(60, 1, 1), sameMeasure(767, 0x100)}, {44}},
      {"after a measure end",
       {note(60, 1, 1), note(62, 1, 1), measureEnd(), note(60, 1, 1), measureEnd(),
        sameMeasure(1, 0)},
       {56}},
      {"same measure is a measure of its own",
       {note(60, 1, 1), measureEnd(), sameMeasure(0, 0), note(60, 1, 1), measureEnd(),
        sameMeasure(2, 0)},
       {44, 56}},
      {"after ordinary events it also ends their measure",
       {note(60, 1, 1), sameMeasure(0, 0), note(60, 1, 1), measureEnd(), sameMeasure(1, 0),
        sameMeasure(2, 0)},
       {44, 48, 52}},
      {"two in a row",
       {note(60, 1, 1), measureEnd(), sameMeasure(0, 0), sameMeasure(0, 0), note(60, 1, 1),
        sameMeasure(3, 0)},
       {44, 44, 60}},
      {"forward reference",
       {sameMeasure(2, 0), note(60, 1, 1), measureEnd(), note(60, 1, 1)},
       {56}},
  };
  for (const Case& c : cases) {
    std::vector<Event> want = c.events;
    std::size_t k = 0;
    for (Event& e : want) {
      if (e.b[0] != 0xFC) continue;
      ASSERT_LT(k, c.offsets.size()) << c.name;
      // The measure number has ten bits, eight in byte 1 and two in the low bits of byte 2. 767 is
      // 0x2FF, so byte 1 is 0xFF and the two bits are 2. Offsets are multiples of 4, which leaves
      // those bits free.
      e = sameMeasure(e.b[1] | (e.b[2] & 3) << 8, c.offsets[k++]);
    }
    auto song = SongBuilder().track(0, c.events).trailer("RCFW").bytes();
    BodyRun run = pass2(song);
    ASSERT_TRUE(run.status.isOk()) << c.name << ": " << run.status.message();
    EXPECT_EQ(hexDiff(SongBuilder().track(0, want).bytes(), run.out), "") << c.name;
    EXPECT_EQ(run.stoppedAt, song.size() - 4) << c.name;
  }
}

TEST(CutoffPass2, MeasureThreeHundred) {
  std::vector<Event> events(300, measureEnd());
  events.push_back(note(60, 1, 1));
  events.push_back(sameMeasure(300, 0x1FC));
  BodyRun run = pass2(SongBuilder().track(3, events).bytes(), true);
  ASSERT_TRUE(run.status.isOk());
  // Measure 300 starts at 44 + 300 x 4 = 0x4DC; the word keeps 1, the
  // measure number's bit 8, in its low bits.
  const std::size_t at = RcpHeaderSize + 44 + 301 * 4;
  // 300 is 0x12C, so 0x2C is its low byte. The pointer word is 0x4DC + 1 = 0x4DD, stored low byte
  // first.
  EXPECT_EQ(Bytes(run.out.begin() + at, run.out.begin() + at + 4), (Bytes{0xFC, 0x2C, 0xDD, 0x04}));
  EXPECT_EQ(run.console.substr(0, 12), "\x1b[u4dc dd 4\n");
}

TEST(CutoffConversion, PointersFollowTheInsertedEventsAndASecondRunChangesNothing) {
  auto song = SongBuilder()
                  .track(0, {control(98, 32), measureEnd(), dataEntry(5, 2), measureEnd(),
                             sameMeasure(1, 0)})
                  .track(9, {dataEntry(6, 3), note(36, 1, 1), measureEnd(), sameMeasure(0, 0),
                             sameMeasure(1, 0)})
                  .trailer("RCFW")
                  .bytes();
  // In track 0, measure 1 now starts with the setup message at 44 + 2 x 4 = 52. Track 9 converts
  // its entry on the state left by track 0. Its 60 inserted bytes put the note at 104, the measure
  // end at 108 and measure 1 at 112, which is the first same-measure event itself.
  auto want =
      SongBuilder()
          .track(0, cat({{control(98, 32), measureEnd()},
                         setupMessage(1),
                         controlMessage(1, 5, 2),
                         {measureEnd(), sameMeasure(1, 52)}}))
          .track(9, cat({setupMessage(0),
                         controlMessage(0, 6, 3),
                         {note(36, 1, 1), measureEnd(), sameMeasure(0, 44), sameMeasure(1, 112)}}))
          .trailer("RCFW")
          .bytes();
  Bytes once = convertInMemory(song);
  EXPECT_EQ(hexDiff(want, once), "");
  // No controller 6 event is left after the first conversion and the pointers are already right,
  // so converting again must give the same bytes.
  EXPECT_EQ(hexDiff(once, convertInMemory(once)), "");
}

}  // namespace
