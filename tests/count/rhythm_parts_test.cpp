/*
 * Runs scanRhythmParts over songs built in memory and compares the 16 rhythm flags, the debug text
 * and the final stream position with expected values. The case tests go through songOf, which
 * turns event lists into song bytes, streamOf, which places a stream at the first track, and
 * render, which turns the flags into text so that a failure shows the whole set. Flags stay in
 * block order until toChannelOrder rotates them, which a separate test checks together with the
 * printed drum line. The last test gives random bytes to the scan and to a plain reference scan
 * and requires the same results.
 */
#include "count/rhythm_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "count/count_engine.h"
#include "rcp/rcp_file.h"
#include "reference/plain_twins.h"
#include "support/random.h"
#include "support/song_builder.h"

using namespace zelt2;

namespace {

using fx::cat;
using fx::ev;
using fx::Event;
using fx::exclusive;
using fx::rolandBase;
using fx::rolandParam;

// The scan reads from where the stream stands, so the seek past the song header has to come first.
// A stream left at 0 would have the header bytes read as track data.
std::unique_ptr<ReadStream> streamOf(const fx::Bytes& bytes) {
  auto in = std::make_unique<ReadStream>(std::make_unique<MemorySource>(bytes));
  in->seek(FirstTrackPosition);
  return in;
}

// Each inner list becomes one track, in list order, all on channel 0. A setting names its part by
// the block in the message or base address, so the track's channel has no bearing on the expected
// flags.
fx::Bytes songOf(const std::vector<std::vector<Event>>& tracks) {
  fx::SongBuilder song;
  for (const auto& t : tracks) song.track(0, t);
  return song.bytes();
}

// The 16 flags as "1 0 0 ...", index order as held.
std::string render(const RhythmPartFlags& f) {
  std::string s;
  // to_string prints the flag as a number, where streaming a uint8_t would print a character. 0xC8
  // therefore reads "200".
  for (std::uint8_t v : f) s += (s.empty() ? "" : " ") + std::to_string(v);
  return s;
}

// A given debugLines both turns the debug output on and receives it. With none, the scan runs with
// debug off and must write nothing to the console.
std::string scanned(const fx::Bytes& song, std::string* debugLines = nullptr) {
  RhythmPartFlags flags = defaultRhythmPartFlags();
  auto in = streamOf(song);
  std::ostringstream console;
  scanRhythmParts(*in, 18, flags, debugLines != nullptr, console);
  if (debugLines)
    *debugLines = console.str();
  else
    EXPECT_EQ(console.str(), "");
  return render(flags);
}

// Message bytes of a GS rhythm part setting, block 0x1A (channel 11), value 2.
const std::initializer_list<int> WithChecksumStart = {0x41, 0x10, 0x42, 0x12, 0x83,
                                                      0x40, 0x1A, 0x15, 0x02, 0x84};
// The same setting without 0x83 before the address and 0x84 at the end. It is eight bytes long, a
// length LongMessageIsConsumedWhole counts on.
const std::initializer_list<int> WithoutChecksumStart = {0x41, 0x10, 0x42, 0x12,
                                                         0x40, 0x1A, 0x15, 0x02};

// Flags in block order; the default has block 0 (channel 10) set.
//                              block: 0 1 2 3 4 5 6 7 8 9 A B C D E F
const std::string Default = "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
// Block byte 0x1A less 0x10 gives index 10, column A in the row above.
const std::string Block10Is2 = "1 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0";

// Each case scans from the default flags and compares all 16 values, so a setting that lands on
// the wrong block fails as well as one that is missed. Several cases that expect Default carry a
// value that would show if it were taken: parameter value 0 at base 0x10, for instance, would
// clear block 0.
TEST(RhythmParts, ScanCases) {
  struct Case {
    const char* name;
    std::vector<std::vector<Event>> tracks;
    std::string want;
  } cases[] = {
      {"no settings", {{fx::note(60, 48, 40), fx::measureEnd()}}, Default},
      {"with checksum-start marker", {exclusive(WithChecksumStart)}, Block10Is2},
      {"without it", {exclusive(WithoutChecksumStart)}, Block10Is2},
      {"block 0 set to 0",
       {exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x10, 0x15, 0x00, 0x84})},
       "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"marker 80 takes byte 2 of the 0x98 event",
       {exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x12, 0x15, 0x80, 0x84}, 2, 1)},
       "1 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"marker 81 takes byte 3",
       {exclusive({0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x15, 0x81}, 2, 1)},
       "1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"any other value is kept as it stands",
       {exclusive({0x41, 0x10, 0x42, 0x12, 0x40, 0x1F, 0x15, 0xC8})},
       "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 200"},
      {"device 0x11",
       {exclusive({0x41, 0x11, 0x42, 0x12, 0x83, 0x40, 0x1A, 0x15, 0x02, 0x84})},
       Default},
      {"address high byte 0x41",
       {exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x41, 0x1A, 0x15, 0x02, 0x84})},
       Default},
      {"block byte 0x20", {exclusive({0x41, 0x10, 0x42, 0x12, 0x40, 0x20, 0x15, 0x02})}, Default},
      {"other parameter", {exclusive({0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x16, 0x02})}, Default},
      {"after 83 only the marked form is tried",
       {exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x1A, 0x15, 0x02, 0x84})},
       Default},
      {"F7 in byte 3 keeps byte 2 as the last data byte",
       {exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x11, 0x15, 0x01})},
       "1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"a message too short for its form does not match, nor reuses the last one's bytes",
       {cat({exclusive(WithoutChecksumStart),
             exclusive({0x41, 0x10, 0x42, 0x12, 0x40, 0x1B, 0x15})})},
       Block10Is2},
      {"continuation events are read whatever their command",
       {{ev(0x98), ev(0x00, 0, 0x41, 0x10), ev(0xFE, 0xFE, 0x42, 0x12), ev(0xF7, 0, 0x40, 0x1A),
         ev(0xF7, 0, 0x15, 0x02), ev(0xF7, 0, 0xF7, 0xF7), rolandBase(0x13), rolandParam(0x15, 1)}},
       "1 0 0 1 0 0 0 0 0 0 2 0 0 0 0 0"},
      {"base address carries over to the next track",
       {{rolandBase(0x13)}, {rolandParam(0x15, 1)}},
       "1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"parameter before any base", {{rolandParam(0x15, 0)}}, Default},
      {"parameter in the system area", {{rolandBase(0x00), rolandParam(0x15, 0)}}, Default},
      {"other parameter low byte", {{rolandBase(0x10), rolandParam(0x16, 0)}}, Default},
      {"parameter value taken unchanged, no markers",
       {{rolandBase(0x15), rolandParam(0x15, 0x81)}},
       "1 0 0 0 0 129 0 0 0 0 0 0 0 0 0 0"},
      {"last in file order wins, not song time",
       {{},
        {},
        cat({{fx::rest(192), fx::rest(192)},
             exclusive({0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x01})}),
        {},
        cat({exclusive({0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02}),
             {rolandBase(0x1A), rolandParam(0x15, 2)}})},
       Block10Is2},
      {"a parameter event after a message wins over it",
       {cat({exclusive(WithChecksumStart), {rolandBase(0x1A), rolandParam(0x15, 0)}})},
       Default},
  };
  for (const Case& c : cases) EXPECT_EQ(scanned(songOf(c.tracks)), c.want) << c.name;
}

// Messages that set nothing get their debug line too, here one for device 0x11 and one without
// data bytes.
TEST(RhythmParts, DebugLineForEveryExclusive) {
  std::string lines;
  scanned(
      songOf({cat({exclusive(WithChecksumStart), exclusive({0x41, 0x11, 0x42}), exclusive({})})}),
      &lines);
  // Bytes print in hex without a leading zero, each followed by a space, so 0x02 becomes "2 ". The
  // closing F7 is not shown, and the empty message leaves a bare newline.
  EXPECT_EQ(lines, "41 10 42 12 83 40 1a 15 2 84 \n41 11 42 \n\n");
}

// A message longer than the collection area is consumed whole: the parameter
// events carried inside it as continuation events set nothing.
TEST(RhythmParts, LongMessageIsConsumedWhole) {
  // Base 0x13 selects block 3, so a parameter event inside the message that took effect would show
  // in flag 3.
  std::vector<Event> events = {rolandBase(0x13)};
  auto head = exclusive(WithoutChecksumStart);
  head.pop_back();  // the closing F7 comes after the filler
  events.insert(events.end(), head.begin(), head.end());
  // As message data each of these events adds its last two bytes, 0x15 and 1. The 600 bytes have
  // to exceed ExclusiveCollectSize, or the overflow would not be tested.
  for (int i = 0; i < 300; ++i) events.push_back(rolandParam(0x15, 1));
  events.push_back(ev(0xF7, 0, 0xF7, 0xF7));
  // Coming after the F7, this is a parameter event in its own right again, and the base set before
  // the message still holds. Value 2 tells it from the 1s inside the message.
  events.push_back(rolandParam(0x15, 2));
  std::string lines;
  // Flag 3 is 2 from the event after the message. Flag 10 is 2 because the collected bytes still
  // begin with the complete setting, although the message outgrew the area.
  EXPECT_EQ(scanned(songOf({events}), &lines), "1 0 0 2 0 0 0 0 0 0 2 0 0 0 0 0");
  std::string want = "41 10 42 12 40 1a 15 2 ";
  // Eight bytes of the collection area go to the setting and the rest to filler pairs of two
  // bytes. What lies beyond the area is read but not printed.
  for (int i = 0; i < (ExclusiveCollectSize - 8) / 2; ++i) want += "15 1 ";
  EXPECT_EQ(lines, want + "\n");
}

// A song that ends inside a track or a message: what came before counts, the
// unfinished message changes nothing, and the stream stands at the end.
TEST(RhythmParts, SongEndingInsideTrackOrMessage) {
  // The parameter sets flag 2 ahead of the message, which would set flag 10, so the two flags tell
  // how far the scan got.
  fx::Bytes whole =
      songOf({cat({{rolandBase(0x12), rolandParam(0x15, 2)}, exclusive(WithChecksumStart)})});
  // Events are four bytes long, and two stand before the message. The message takes seven: the
  // 0x98 event, five that carry the ten data bytes, and the closing F7 event. A cut after six of
  // them loses just the F7.
  std::size_t messageStart = FirstTrackPosition + TrackHeaderSize + 2 * 4;
  struct Case {
    const char* name;
    std::size_t length;
    std::string want;
    std::string debug;
  } cases[] = {
      {"inside the track header", FirstTrackPosition + 10, Default, ""},
      {"before the message", messageStart, "1 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0", ""},
      {"inside the message, before its F7", messageStart + 6 * 4, "1 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0",
       "41 10 42 12 83 40 1a 15 2 84 \n"},
      {"inside an event", messageStart + 6 * 4 + 2, "1 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0",
       "41 10 42 12 83 40 1a 15 2 84 \n"},
      {"right after the message", messageStart + 7 * 4, "1 0 2 0 0 0 0 0 0 0 2 0 0 0 0 0",
       "41 10 42 12 83 40 1a 15 2 84 \n"},
  };
  for (const Case& c : cases) {
    auto in = streamOf(fx::truncated(whole, c.length));
    RhythmPartFlags flags = defaultRhythmPartFlags();
    std::ostringstream console;
    scanRhythmParts(*in, 18, flags, true, console);
    EXPECT_EQ(render(flags), c.want) << c.name;
    // A message cut off before its F7 still prints the bytes collected so far, although its
    // setting is dropped.
    EXPECT_EQ(console.str(), c.debug) << c.name;
    EXPECT_TRUE(in->atEnd()) << c.name;
  }
}

// A scan over 36 tracks must stop right behind the last one, so that a caller can go on reading
// there.
TEST(RhythmParts, LeavesStreamAfterLastTrack) {
  fx::Bytes song = fx::SongBuilder()
                       .track(0, exclusive(WithoutChecksumStart))
                       .trackCountCode(36)
                       .trailer("RCFW")
                       .bytes();
  auto in = streamOf(song);
  // The flags start at 0 instead of the default, so the 2 in flag 10 can only come from the
  // message.
  RhythmPartFlags flags{};
  std::ostringstream console;
  scanRhythmParts(*in, 36, flags, false, console);
  // The trailer is four characters long, and the stream has to stand on its first one.
  EXPECT_EQ(in->position(), song.size() - 4);
  EXPECT_EQ(flags[10], 2);
}

TEST(RhythmParts, RotationAndDrumLine) {
  RhythmPartFlags flags;
  // Flag b holds b itself, except that block 0 gets 100 so that it is easy to follow through the
  // rotation.
  for (int b = 0; b < 16; ++b) flags[b] = static_cast<std::uint8_t>(b == 0 ? 100 : b);
  toChannelOrder(flags);
  // Block 0 goes to index 9, blocks 1 to 9 move down by one, and blocks 10 to 15 stay where they
  // are.
  EXPECT_EQ(render(flags), "1 2 3 4 5 6 7 8 9 100 10 11 12 13 14 15");

  RhythmPartFlags f = defaultRhythmPartFlags();
  // Block 2 ends up at index 1 after the rotation, while the default's block 0 ends up at index 9.
  f[2] = 2;
  f[15] = 0xC8;  // read as a signed byte
  toChannelOrder(f);
  std::ostringstream console;
  printDrumChannels(f, console);
  // 0xC8 is 200 unsigned and 200 - 256 = -56 as a signed byte. The last number is followed by a
  // space as well.
  EXPECT_EQ(console.str(), "Drum ch. 0 2 0 0 0 0 0 0 0 1 0 0 0 0 0 -56 \n");
}

}  // namespace

namespace {

// Random tracks of events, rhythm settings in both forms (some with the
// value markers, some never closed, some across a track end) among notes
// and other events, over several windows and cut at any length: the scan
// finds the flags its plain twin finds and stops where it stops, debug
// lines included; in step with the track walk, both map the tracks as the
// count's own pass (mapTracks) does.
TEST(RhythmParts, ScanMatchesItsPlainTwin) {
  // The seed is fixed so that a round named in a failure can be run again with the same bytes.
  fx::Random random(0x13198A2E03707344ULL);
  auto next = [&random] { return random.next(); };
  // Appends one four-byte event; the cast keeps the low 8 bits of each value.
  auto put = [](std::vector<std::uint8_t>& b, int c, int s, int g, int v) {
    for (int x : {c, s, g, v}) b.push_back(static_cast<std::uint8_t>(x));
  };
  int roundsWithSettings = 0;
  int roundsInStep = 0;
  for (int round = 0; round < 16; ++round) {
    std::vector<std::uint8_t> bytes;
    const int tracks = 1 + static_cast<int>(next() % 36);
    while (bytes.size() < ReadStream::WindowSize * 3) {
      // Out of 100, on average 2 are filler of a track header's length, 3 track ends, 2 messages,
      // 2 base addresses, 2 parameters and 89 other events.
      const int kind = static_cast<int>(next() % 100);
      const int block = 0x10 + static_cast<int>(next() % 18);  // a few outside 10..1F
      if (kind < 2) {
        bytes.insert(bytes.end(), TrackHeaderSize, static_cast<std::uint8_t>(next()));
      } else if (kind < 5) {
        put(bytes, cmd::TrackEnd, 0, 0, 0);
      } else if (kind < 7) {
        // One value in four is a marker, 0x80 or 0x81; the others are 0 to 2.
        const int value = static_cast<int>(next() % 4) == 0 ? 0x80 + static_cast<int>(next() % 2)
                                                            : static_cast<int>(next() % 3);
        // The last two bytes are what the markers 0x80 and 0x81 pick up, so they vary as well.
        put(bytes, cmd::Exclusive, 0, static_cast<int>(next() % 3), static_cast<int>(next() % 3));
        put(bytes, cmd::Continuation, 0, 0x41, 0x10);
        put(bytes, cmd::Continuation, 0, 0x42, 0x12);
        if (next() % 2) put(bytes, cmd::Continuation, 0, 0x83, 0x40);
        put(bytes, cmd::Continuation, 0, block, 0x15);
        // One message in eight gets neither value nor F7, so both scans have to deal with whatever
        // events come next.
        if (next() % 8 != 0) put(bytes, cmd::Continuation, 0, value, 0xF7);
      } else if (kind < 9) {
        put(bytes, cmd::RolandBase, 0, 0x40, block);
      } else if (kind < 11) {
        // 0x16 is another parameter, which must leave the flags alone.
        put(bytes, cmd::RolandParam, 0, next() % 2 ? 0x15 : 0x16, static_cast<int>(next() % 3));
      } else {
        put(bytes, static_cast<int>(next() % 0xF0), static_cast<int>(next() % 256),
            static_cast<int>(next() % 256), static_cast<int>(next() % 256));
      }
    }
    // Cutting 0 to 4095 bytes can leave the end inside a track, a message or a single event.
    bytes.resize(bytes.size() - next() % 4096);
    // Both streams start at position 0 on bare tracks without a song header, which is why the map
    // positions are shifted by FirstTrackPosition further down.
    ReadStream fast(std::make_unique<MemorySource>(bytes));
    ReadStream plain(std::make_unique<MemorySource>(bytes));
    RhythmPartFlags a{};
    RhythmPartFlags b{};
    std::ostringstream debugA;
    std::ostringstream debugB;
    const bool debug = round % 3 == 0;
    TrackMap fastMap;
    TrackMap plainMap;
    Result<bool> fastScan = scanRhythmParts(fast, tracks, a, debug, debugA, &fastMap);
    Result<bool> plainScan =
        reference::scanRhythmPartsPlain(plain, tracks, b, debug, debugB, &plainMap);
    ASSERT_TRUE(fastScan.isOk());
    ASSERT_TRUE(plainScan.isOk());
    // The result says whether the scan ended in step with the track walk. Only then are the
    // position and the maps held against the walk and mapTracks; the comparisons between the two
    // scans run in every round.
    const bool inStep = *fastScan;
    const bool plainInStep = *plainScan;
    EXPECT_EQ(inStep, plainInStep) << "round " << round;
    EXPECT_EQ(a, b) << "round " << round;
    if (inStep) {
      // Where the track walk of the trailer test ends.
      ReadStream walk(std::make_unique<MemorySource>(bytes));
      // The condition does the work: it skips one track per turn until all are passed or a walk
      // returns something other than Ended.
      for (int t = 0; t < tracks && reference::skipTrackPlain(walk) == TrackWalk::Ended; ++t) {
      }
      EXPECT_EQ(fast.position(), walk.position()) << "round " << round;
      // The map of the tracks is the count's own: the same tracks after a
      // song header (mapTracks starts at FirstTrackPosition).
      std::vector<std::uint8_t> song(FirstTrackPosition + bytes.size(), 0);
      std::copy(bytes.begin(), bytes.end(), song.begin() + FirstTrackPosition);
      ReadStream mapped(std::make_unique<MemorySource>(song));
      TrackMap countMap;
      mapTracks(mapped, tracks, countMap);
      for (const TrackMap* map : {&fastMap, &plainMap}) {
        EXPECT_EQ(map->tracks, countMap.tracks) << "round " << round;
        EXPECT_EQ(map->channel, countMap.channel) << "round " << round;
        EXPECT_EQ(map->lastIsCut, countMap.lastIsCut) << "round " << round;
        // Only the starts of mapped tracks are compared. The scans count from the first track and
        // mapTracks from the start of the song, so a start of 100 must match 100 +
        // FirstTrackPosition.
        for (int t = 0; t < countMap.tracks; ++t)
          EXPECT_EQ(map->start[t] + FirstTrackPosition, countMap.start[t]) << "round " << round;
      }
      ++roundsInStep;
    }
    EXPECT_EQ(fast.position(), plain.position()) << "round " << round;
    EXPECT_EQ(debugA.str(), debugB.str()) << "round " << round;
    // Both flag sets began at zero, so any other value in b proves that a setting was applied.
    if (b != RhythmPartFlags{}) ++roundsWithSettings;
  }
  // The songs do set flags, so the comparison covers the settings.
  EXPECT_GT(roundsWithSettings, 5);
  // Both ends of the scan come up: in step with the track walk, and not.
  EXPECT_GT(roundsInStep, 0);
  EXPECT_LT(roundsInStep, 16);
}

}  // namespace
