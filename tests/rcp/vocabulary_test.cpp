// The format's vocabulary: event predicates and accessors, the channel and
// GS block map, the GS exclusive builder and the measure index.

#include <gtest/gtest.h>

#include "rcp/channels.h"
#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "rcp/measure_index.h"
#include "rcp/track.h"
#include "support/song_builder.h"

using namespace zelt2;

namespace {

// Copies the builder's four raw bytes in stored order, so the predicates see the same bytes that
// streamOf would put in a file.
RcpEvent eventOf(const fx::Event& e) {
  return {e.b[0], e.b[1], e.b[2], e.b[3]};
}

// A note sounds only when both gate and velocity are nonzero, yet a silent one still takes time.
// Among the controllers listed, only bank select counts as a voice change.
TEST(EventPredicates, Table) {
  struct Case {
    const char* what;
    fx::Event e;
    bool note, time, sounds, voices;
  } cases[] = {
      {"note", fx::note(60, 10, 20, 100), true, true, true, false},
      {"note with gate 0", fx::note(60, 10, 0, 100), true, true, false, false},
      {"note with velocity 0", fx::note(60, 10, 20, 0), true, true, false, false},
      {"key 0x7F", fx::note(0x7F, 1, 1, 1), true, true, true, false},
      {"program", fx::program(3, 5), false, true, false, true},
      {"program with bank", fx::bankProgram(3, 2, 5), false, true, false, true},
      {"bank select", fx::control(0, 8, 1), false, true, false, true},
      {"other controller", fx::control(7, 100, 1), false, true, false, false},
      {"event 0xEF", fx::ev(0xEF, 4), false, true, false, false},
      {"exclusive data", fx::ev(0xF7, 0, 0xEC, 0), false, false, false, false},
      {"measure end", fx::measureEnd(), false, false, false, false},
      {"track end", fx::trackEnd(), false, false, false, false},
  };
  // The predicates are checked independently on every row, and the label is streamed so that a
  // failure names its row.
  for (const Case& c : cases) {
    const RcpEvent e = eventOf(c.e);
    EXPECT_EQ(isNote(e), c.note) << c.what;
    EXPECT_EQ(takesTime(e), c.time) << c.what;
    EXPECT_EQ(sounds(e), c.sounds) << c.what;
    EXPECT_EQ(changesVoices(e), c.voices) << c.what;
  }
  // Velocity 0 makes the sounding gate 0 even though the stored gate is 20; with velocity 1 the
  // stored gate comes back unchanged.
  EXPECT_EQ(soundingGate(eventOf(fx::note(60, 10, 20, 0))), 0);
  EXPECT_EQ(soundingGate(eventOf(fx::note(60, 10, 20, 1))), 20);
}

TEST(EventPredicates, VoiceChangesSetBankAndProgram) {
  // Both variables carry over from call to call, so each step also checks that the value an event
  // does not set is left alone.
  std::uint8_t bank = 1, program = 2;
  applyVoiceChange(eventOf(fx::bankProgram(40, 8)), bank, program);
  EXPECT_EQ(bank, 8);
  EXPECT_EQ(program, 40);
  applyVoiceChange(eventOf(fx::program(41)), bank, program);
  EXPECT_EQ(bank, 8);
  EXPECT_EQ(program, 41);
  applyVoiceChange(eventOf(fx::control(0, 16)), bank, program);
  EXPECT_EQ(bank, 16);
  applyVoiceChange(eventOf(fx::control(32, 3)), bank, program);  // bank LSB: not the bank
  EXPECT_EQ(bank, 16);
  EXPECT_EQ(program, 41);
}

TEST(EventPredicates, ControllersAndRepeats) {
  const RcpEvent c = eventOf(fx::control(98, 32, 5));
  EXPECT_TRUE(isControl(c, controller::NrpnLsb));
  EXPECT_FALSE(isControl(c, controller::RpnLsb));
  EXPECT_EQ(controllerNumber(c), 98);
  EXPECT_EQ(controllerValue(c), 32);
  // The data bytes match the controller event above, but the command is 0xF7, so the bytes alone
  // must not identify a controller.
  EXPECT_FALSE(isControl(eventOf(fx::ev(0xF7, 0, 98, 32)), controller::NrpnLsb));
  // A stored count of 0 gives one pass, the same as a stored 1.
  EXPECT_EQ(repeatTimes(eventOf(fx::repeatEnd(0))), 1);
  EXPECT_EQ(repeatTimes(eventOf(fx::repeatEnd(1))), 1);
  EXPECT_EQ(repeatTimes(eventOf(fx::repeatEnd(3))), 3);
}

TEST(SameMeasureEvent, TargetAndWord) {
  // FC 2C 05 01: measure 300 at offset 0x104; FC 00 2C 00: measure 0 at 44.
  const RcpEvent far{cmd::SameMeasure, 0x2C, 0x05, 0x01};
  // The measure number has ten bits: the second byte plus the low two bits of the third as its
  // high part, here 0x2C + 1 * 256 = 300.
  EXPECT_EQ(sameMeasureTarget(far), 300);
  // The word joins the offset with the measure's two high bits: 0x104 + 1 = 0x105. The offset is a
  // multiple of 4, which leaves those two bits free.
  EXPECT_EQ(sameMeasureWord(far, 0x104), 0x105);
  const RcpEvent first{cmd::SameMeasure, 0x00, 0x2C, 0x00};
  EXPECT_EQ(sameMeasureTarget(first), 0);
  EXPECT_EQ(sameMeasureWord(first, 44), 44);
  EXPECT_EQ(sameMeasureTarget({cmd::SameMeasure, 1, 5, 0}), 257);
  // With all bits set, only ten count towards the measure, so the largest target is 1023.
  EXPECT_EQ(sameMeasureTarget({cmd::SameMeasure, 0xFF, 0xFF, 0xFF}), 1023);
}

TEST(ChannelMap, BlocksChannelsAndTrackBytes) {
  // Each mapping is undone by its inverse for every channel, so no two channels can share a block
  // or a part address.
  for (int c = 0; c < ChannelCount; ++c) {
    EXPECT_EQ(channelFromBlock(blockFromChannel(c)), c);
    EXPECT_EQ(blockFromGsPartAddress(gsPartAddress(blockFromChannel(c))), blockFromChannel(c));
  }
  // Channels count from 0. Channel 9 takes block 0, which pushes channel 0 up to block 1, while
  // channel 15 keeps its own number.
  EXPECT_EQ(blockFromChannel(9), 0);
  EXPECT_EQ(blockFromChannel(0), 1);
  EXPECT_EQ(blockFromChannel(15), 15);
  // The digit is read as a block number, so '0' gives channel 9 and '1' gives channel 0. 'G' lies
  // past the hexadecimal digits and yields -1.
  EXPECT_EQ(channelFromNotation('0'), 9);
  EXPECT_EQ(channelFromNotation('1'), 0);
  EXPECT_EQ(channelFromNotation('a'), 10);
  EXPECT_EQ(channelFromNotation('G'), -1);
  struct Case {
    int byte, channel;
  } cases[] = {{0, 0}, {9, 9}, {15, 15}, {16, 0}, {0x13, 3}, {31, 15}, {32, -1}, {0xFF, -1}};
  for (const Case& c : cases) {
    const auto byte = static_cast<std::uint8_t>(c.byte);
    EXPECT_EQ(channelFromTrackByte(byte), c.channel) << c.byte;
    EXPECT_EQ(onSecondOutput(byte), c.byte >= 16 && c.byte <= 31) << c.byte;
  }
  // These are the neighbours just outside the part addresses 0x10 to 0x1F, so both range limits
  // are checked.
  EXPECT_EQ(blockFromGsPartAddress(0x0F), -1);
  EXPECT_EQ(blockFromGsPartAddress(0x20), -1);
  EXPECT_EQ(gsControllerAddress(4), 0x24);
}

// Flattens the first count events into file byte order, so the tests can compare whole messages
// including markers and filler bytes.
std::vector<std::uint8_t> bytesOf(const GsExclusive& m) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < m.count; ++i) {
    const RcpEvent& e = m.events[i];
    out.insert(out.end(), {e.command, e.step, e.gate, e.velocity});
  }
  return out;
}

TEST(GsExclusive, VoiceReserveMessage) {
  // Channel 1 at 11 and channel 10 at 13: block order puts channel 10 first.
  std::uint8_t values[16] = {13, 11};
  const GsExclusive m = gsDataSet({0x40, 0x01, 0x10}, values, 16, 0xC0);
  // One opening event and 13 data events of 4 bytes each make 56. The data events carry two bytes
  // apiece: 8 for header, marker and address, 16 values, then the closing pair.
  ASSERT_EQ(m.size(), 56u);
  const std::vector<std::uint8_t> b = bytesOf(m);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 20),
            (std::vector<std::uint8_t>{0x98, 0xC0, 0,    0, 0xF7, 0,    0x41, 0x10, 0xF7, 0,
                                       0x42, 0x12, 0xF7, 0, 0x83, 0x40, 0xF7, 0,    0x01, 0x10}));
  EXPECT_EQ(std::vector<std::uint8_t>(b.end() - 4, b.end()),
            (std::vector<std::uint8_t>{0xF7, 0, 0x84, 0xF7}));
  // The 0x83 marker is not sent, and 0x84 is replaced by the checksum. Address and values sum to
  // 0x40 + 0x01 + 0x10 + 0x0D + 0x0B = 0x69, and 0x80 - 0x69 = 0x17.
  std::vector<std::uint8_t> received = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x10, 0x0D, 0x0B};
  received.insert(received.end(), 14, 0);
  received.insert(received.end(), {0x17, 0xF7});
  EXPECT_EQ(receivedMessage(m), received);
}

TEST(GsExclusive, ValueMarkersAndAPaddedEnd) {
  // The cutoff setup of block 0: part parameter 0x20 = value 2 (17).
  const std::uint8_t data[] = {gs::Value2Marker};
  // The final 17 is stored as 0x11 in the opening event's last byte, and the marker in the data is
  // replaced by it on sending. One value leaves an odd byte count, so a second 0xF7 fills the last
  // pair.
  const GsExclusive m = gsDataSet({0x40, gsPartAddress(0), 0x20}, data, 1, 0, 0, 17);
  EXPECT_EQ(bytesOf(m),
            (std::vector<std::uint8_t>{0x98, 0,    0,    0x11, 0xF7, 0,    0x41, 0x10, 0xF7, 0,
                                       0x42, 0x12, 0xF7, 0,    0x83, 0x40, 0xF7, 0,    0x10, 0x20,
                                       0xF7, 0,    0x81, 0x84, 0xF7, 0,    0xF7, 0xF7}));
  // 40 10 20 11 sum to 0x81: the checksum is 0x7F.
  EXPECT_EQ(receivedMessage(m), (std::vector<std::uint8_t>{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10,
                                                           0x20, 0x11, 0x7F, 0xF7}));
  // An empty sum must give 0, not 0x80, which would not fit in a 7-bit data byte.
  EXPECT_EQ(rolandChecksum(nullptr, 0), 0);
}

// Events are packed four bytes apiece without a header, so event n starts at position 4 * n.
ReadStream streamOf(const std::vector<fx::Event>& events) {
  fx::Bytes bytes;
  for (const fx::Event& e : events) bytes.insert(bytes.end(), e.b, e.b + 4);
  return ReadStream(std::make_unique<MemorySource>(bytes));
}

TEST(MeasureIndex, MeasureEndsAndSameMeasureEvents) {
  using namespace fx;
  // Measure 0 is the note: the same-measure event straight after it ends
  // it and is measure 1; the next one is measure 2; measure 3 is a note and
  // a measure end; measure 4 begins with the track end.
  auto in = streamOf(
      {note(60, 1, 1), sameMeasure(0), sameMeasure(0), note(62, 1, 1), measureEnd(), trackEnd()});
  // The position in a Missing row is only a filler and is not compared. Measure 1024 is one past
  // the largest number a same-measure event can hold.
  struct Case {
    int measure;
    MeasureSearch found;
    StreamPos at;
  } cases[] = {{0, MeasureSearch::Found, 0},      {1, MeasureSearch::Found, 4},
               {2, MeasureSearch::Found, 8},      {3, MeasureSearch::Found, 12},
               {4, MeasureSearch::Found, 20},     {5, MeasureSearch::Missing, 0},
               {1023, MeasureSearch::Missing, 0}, {1024, MeasureSearch::Missing, 0}};
  // The first round searches with an empty index each time; the second keeps one index across all
  // rows, so results built on earlier searches, misses included, must agree with fresh ones.
  for (bool fresh : {true, false}) {
    MeasureIndex index;
    for (const Case& c : cases) {
      if (fresh) index = MeasureIndex{};
      EXPECT_EQ(findMeasureStart(in, 0, c.measure, index), c.found) << c.measure;
      if (c.found == MeasureSearch::Found) {
        EXPECT_EQ(in.position(), c.at) << c.measure;
      }
    }
  }
}

TEST(MeasureIndex, StopsAtTheEndOfTheFile) {
  using namespace fx;
  // The stream has no track end, and its second measure is left open.
  auto in = streamOf({note(60, 1, 1), measureEnd(), note(60, 1, 1)});
  MeasureIndex index;
  // Measure 1 is found because its start at position 8 is known, even though it never ends.
  EXPECT_EQ(findMeasureStart(in, 0, 1, index), MeasureSearch::Found);
  // Running out of data while looking for measure 2 is reported as FileEnded, distinct from the
  // Missing given when a track end comes first.
  EXPECT_EQ(findMeasureStart(in, 0, 2, index), MeasureSearch::FileEnded);
}

}  // namespace
