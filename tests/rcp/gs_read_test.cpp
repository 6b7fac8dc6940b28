// Reading GS messages back from a track: the two end rules of a track
// exclusive message, the data set address (with or without the checksum
// start, of device 10 or any), the system messages, and the magic of the
// two RCP formats.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "io/byte_stream.h"
#include "rcp/gs_exclusive.h"
#include "rcp/gs_messages.h"
#include "rcp/header.h"
#include "support/song_builder.h"

using namespace zelt2;

namespace {

// Lays the events end to end from position 0, four bytes each, with no song or track header in
// front, so a position expected below is four times the number of events read.
ReadStream streamOf(const std::vector<fx::Event>& events) {
  fx::Bytes bytes;
  for (const fx::Event& e : events) bytes.insert(bytes.end(), e.b, e.b + 4);
  return ReadStream(std::make_unique<MemorySource>(bytes));
}

// The events start behind the one that opens the message, because readTrackExclusive expects that
// one to have been read already.
struct ExclusiveCase {
  const char* what;
  std::vector<fx::Event> events;  // after the exclusive event
  ExclusiveEnd end;
  std::vector<std::uint8_t> bytes;
  bool ended;
  bool crossedTrackEnd;
  int next;  // the command of the event handed back; -1: none
  StreamPos position;
};

// Each event adds its last two bytes to the message, whatever its command. Under FirstF7 a note in
// the way therefore gives its bytes 0x12 0x64 and a track end gives 0xFE 0xFE, and only an F7 in
// one of those two places ends the message. Under F7OrOtherEvent an event with another command
// ends it as well and adds nothing.
TEST(TrackExclusive, EndRules) {
  using fx::ev;
  const ExclusiveCase cases[] = {
      {"F7 in byte 2 ends it, and its event is read whole",
       {ev(0xF7, 0, 0x41, 0x10), ev(0xF7, 0, 0xF7, 0x55), fx::note(60, 1, 1)},
       ExclusiveEnd::FirstF7,
       {0x41, 0x10},
       true,
       false,
       -1,
       8},
      {"the same under the sequencer's rule",
       {ev(0xF7, 0, 0x41, 0x10), ev(0xF7, 0, 0x42, 0xF7), fx::note(60, 1, 1)},
       ExclusiveEnd::F7OrOtherEvent,
       {0x41, 0x10, 0x42},
       true,
       false,
       -1,
       8},
      {"FirstF7 reads on through a note and a track end",
       {ev(0xF7, 0, 0x41, 0x10), fx::note(0x42, 0, 0x12), fx::trackEnd(), ev(0xF7, 0, 0xF7, 0xF7)},
       ExclusiveEnd::FirstF7,
       {0x41, 0x10, 0x12, 0x64, 0xFE, 0xFE},
       true,
       true,
       -1,
       16},
      {"F7OrOtherEvent stops before the note and hands it back",
       {ev(0xF7, 0, 0x41, 0x10), fx::note(0x42, 0, 0x12), fx::trackEnd()},
       ExclusiveEnd::F7OrOtherEvent,
       {0x41, 0x10},
       true,
       false,
       0x42,
       8},
      {"a track end right after the exclusive event ends an empty message",
       {fx::trackEnd()},
       ExclusiveEnd::F7OrOtherEvent,
       {},
       true,
       false,
       0xFE,
       4},
      {"the file ends inside the message",
       {ev(0xF7, 0, 0x41, 0x10)},
       ExclusiveEnd::FirstF7,
       {0x41, 0x10},
       false,
       false,
       -1,
       4},
      {"the file ends inside the message, sequencer's rule",
       {ev(0xF7, 0, 0x41, 0x10)},
       ExclusiveEnd::F7OrOtherEvent,
       {0x41, 0x10},
       false,
       false,
       -1,
       4},
      {"only the first bytes are kept",
       {ev(0xF7, 0, 1, 2), ev(0xF7, 0, 3, 4), ev(0xF7, 0, 5, 6), ev(0xF7, 0, 0xF7, 0xF7)},
       ExclusiveEnd::FirstF7,
       {1, 2, 3},
       true,
       false,
       -1,
       16},
  };
  for (const ExclusiveCase& c : cases) {
    ReadStream in = streamOf(c.events);
    // Three bytes are fewer than some of the messages hold, and a full buffer must not stop the
    // reading: the last case carries 1 to 6 in three events, keeps 1, 2, 3 and still ends at
    // position 16, behind the event with the F7.
    std::uint8_t bytes[3] = {};
    TrackExclusive x;
    readTrackExclusive(in, c.end, bytes, 3, x);
    // The length counts the bytes kept, not those of the message, so it never points past the
    // buffer. The expected list is cut to three bytes to match.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + x.length),
              std::vector<std::uint8_t>(c.bytes.begin(),
                                        c.bytes.begin() + std::min<std::size_t>(c.bytes.size(), 3)))
        << c.what;
    EXPECT_EQ(x.ended, c.ended) << c.what;
    // Set only when the reading goes on through a track end. A track end that stops the message
    // under F7OrOtherEvent is handed back as the next event instead, and the flag stays false.
    EXPECT_EQ(x.crossedTrackEnd, c.crossedTrackEnd) << c.what;
    EXPECT_EQ(x.hasNext, c.next >= 0) << c.what;
    // The next event is compared only when there is one; what it holds otherwise is not part of
    // the contract tested here.
    if (c.next >= 0) {
      EXPECT_EQ(x.next.command, c.next) << c.what;
    }
    // An event handed back has already left the stream: the note that stops the message lies at
    // bytes 4 to 7 and the position is 8. A caller has to handle it before reading on, or it is
    // lost.
    EXPECT_EQ(in.position(), c.position) << c.what;
  }
}

TEST(TrackExclusive, KeepsTheWholeMessageWhenThereIsRoom) {
  ReadStream in =
      streamOf(fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x10, 5, 0x84}));
  RcpEvent first;
  // Takes the event that opens the message, so that the next read begins at the first data bytes.
  ASSERT_TRUE(readEvent(in, first));
  std::uint8_t bytes[16];
  TrackExclusive x;
  readTrackExclusive(in, ExclusiveEnd::FirstF7, bytes, 16, x);
  ASSERT_TRUE(x.ended);
  // The checksum start 0x83 and the checksum mark 0x84 are kept as plain bytes; the F7 that ends
  // the message is not.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + x.length),
            (std::vector<std::uint8_t>{0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x10, 5, 0x84}));
  // The bytes as kept can go straight into the classifier, which has to step over the 0x83 at
  // index 4 to find the address 40 01 10.
  EXPECT_EQ(gsSystemMessage(bytes, x.length), GsSystemMessage::VoiceReserve);
}

// The address follows the four bytes 41, device, 42, 12, and an 0x83 between them moves everything
// by one. Data then starts at 4 + 3 = 7 without it and at 4 + 1 + 3 = 8 with it. For the same
// reason seven bytes are enough without the 0x83 but one short with it.
TEST(GsDataSet, AddressWithOrWithoutTheChecksumStart) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    GsDevice device;
    bool found;
    GsAddress address;
    // Index of the first data byte. It equals the length when the message stops after its address,
    // so a caller must compare it with the length before reading there.
    int dataAt;
  } cases[] = {
      {{0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x11, 0x15, 2},
       GsDevice::Default,
       true,
       {0x40, 0x11, 0x15},
       8},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 2},
       GsDevice::Default,
       true,
       {0x40, 0x11, 0x15},
       7},
      // An address and no data.
      {{0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F},
       GsDevice::Default,
       true,
       {0x40, 0x00, 0x7F},
       8},
      // Short of the address.
      {{0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00}, GsDevice::Default, false, {}, 0},
      {{0x41, 0x10, 0x42, 0x12}, GsDevice::Any, false, {}, 0},
      {{0x41, 0x10, 0x42}, GsDevice::Any, false, {}, 0},
      // Another device: only when any is asked for.
      {{0x41, 0x11, 0x42, 0x12, 0x40, 0x01, 0x10}, GsDevice::Default, false, {}, 0},
      {{0x41, 0x11, 0x42, 0x12, 0x40, 0x01, 0x10}, GsDevice::Any, true, {0x40, 0x01, 0x10}, 7},
      // Not Roland, not GS, not a data set.
      {{0x43, 0x10, 0x42, 0x12, 0x40, 0x01, 0x10}, GsDevice::Any, false, {}, 0},
      {{0x41, 0x10, 0x16, 0x12, 0x40, 0x01, 0x10}, GsDevice::Any, false, {}, 0},
      {{0x41, 0x10, 0x42, 0x11, 0x40, 0x01, 0x10}, GsDevice::Any, false, {}, 0},
  };
  for (const Case& c : cases) {
    GsAddress a;
    int dataAt = -1;
    const int length = static_cast<int>(c.bytes.size());
    ASSERT_EQ(readGsDataSet(c.bytes.data(), length, c.device, a, dataAt), c.found)
        << testing::PrintToString(c.bytes);
    // Without a match the address and the index carry no meaning, so they are not compared.
    if (!c.found) continue;
    EXPECT_EQ(a.high, c.address.high);
    EXPECT_EQ(a.middle, c.address.middle);
    EXPECT_EQ(a.low, c.address.low);
    EXPECT_EQ(dataAt, c.dataAt);
  }
}

TEST(GsSystemMessages, ByAddress) {
  // Voice reserve covers the low bytes 0x10 to 0x1F; 0x0F and 0x20 are the neighbours just outside
  // at either end.
  EXPECT_EQ(gsSystemAddress(0x40, 0x01, 0x10), GsSystemMessage::VoiceReserve);
  EXPECT_EQ(gsSystemAddress(0x40, 0x01, 0x1F), GsSystemMessage::VoiceReserve);
  EXPECT_EQ(gsSystemAddress(0x40, 0x01, 0x20), GsSystemMessage::None);
  EXPECT_EQ(gsSystemAddress(0x40, 0x01, 0x0F), GsSystemMessage::None);
  EXPECT_EQ(gsSystemAddress(0x40, 0x00, 0x7F), GsSystemMessage::GsReset);
  EXPECT_EQ(gsSystemAddress(0x00, 0x00, 0x7F), GsSystemMessage::SystemModeSet);
  EXPECT_EQ(gsSystemAddress(0x40, 0x11, 0x15), GsSystemMessage::None);
  // The message of another device still counts.
  const std::uint8_t reset[] = {0x41, 0x7F, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84};
  // The device byte is 0x7F here, so the classifier cannot be using the GsDevice::Default match,
  // which accepts 0x10 alone of the devices tried above.
  EXPECT_EQ(gsSystemMessage(reset, sizeof reset), GsSystemMessage::GsReset);
}

TEST(RcpMagic, BothFormats) {
  const char* rcp = "RCM-PC98V2.0(C)COME ON MUSIC";
  const char* g36 = "COME ON MUSIC RECOMPOSER RCP3.0";
  auto bytes = [](const char* s) { return reinterpret_cast<const std::uint8_t*>(s); };
  EXPECT_TRUE(beginsWithRcpMagic(bytes(rcp), std::strlen(rcp)));
  // The text itself is longer, so it is the length passed in that refuses it: the check must not
  // look past that length.
  EXPECT_FALSE(beginsWithRcpMagic(bytes(rcp), MagicSize - 1));
  EXPECT_FALSE(beginsWithRcp3Magic(bytes(rcp), std::strlen(rcp)));
  EXPECT_TRUE(beginsWithRcp3Magic(bytes(g36), std::strlen(g36)));
  // This magic needs its whole 31 characters; 30 of them are not enough.
  EXPECT_FALSE(beginsWithRcp3Magic(bytes(g36), std::strlen(g36) - 1));
  EXPECT_FALSE(beginsWithRcpMagic(bytes(g36), std::strlen(g36)));
}

}  // namespace

namespace {

// A base event holds the high and middle address bytes in its last two bytes, and a parameter
// event holds the low byte and then the value. 40 01 followed by 12 4 thus addresses 40 01 12,
// inside the voice reserve range; the 4 takes no part in the address.
TEST(RolandBaseAddress, BaseThenParameters) {
  RolandBaseAddress base;
  EXPECT_FALSE(base.set);
  base.take({cmd::RolandBase, 0, 0x40, 0x01});
  ASSERT_TRUE(base.set);
  EXPECT_EQ(gsSystemAddress(base.of({cmd::RolandParam, 0, 0x12, 4})),
            GsSystemMessage::VoiceReserve);
  // A later base replaces the earlier one for the parameters that follow it.
  base.take({cmd::RolandBase, 0, 0x40, 0x11});
  const GsAddress b = base.of({cmd::RolandParam, 0, 0x15, 1});
  EXPECT_EQ(b.middle, 0x11);
  EXPECT_EQ(b.low, 0x15);
}

}  // namespace
