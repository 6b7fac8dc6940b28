#pragma once
// Roland GS exclusive messages as a track carries them.
//
// One message is an exclusive event (0x98: step, value 1, value 2) and
// continuation events (0xF7 00 b b) carrying two message bytes each: the
// message without its leading F0,
//   41 10 42 12  83  <address: 3 bytes>  <data>  84  F7
// (Roland, device 10, GS, data set). The sequencer that plays the file
// replaces the markers: 80 and 81 stand for value 1 and value 2 of the
// exclusive event, 83 marks where the checksum sum begins and is dropped,
// 84 becomes the Roland checksum of the bytes since 83. When the closing F7
// falls in byte 2 of its event, byte 3 is F7 too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/byte_stream.h"
#include "rcp/event.h"

namespace zelt2 {

namespace gs {
constexpr std::uint8_t Roland = 0x41;
constexpr std::uint8_t Device = 0x10;
constexpr std::uint8_t ModelGs = 0x42;
constexpr std::uint8_t DataSet = 0x12;
constexpr std::array<std::uint8_t, 4> DataSetHeader = {Roland, Device, ModelGs, DataSet};
constexpr std::uint8_t StartOfExclusive = 0xF0;
constexpr std::uint8_t EndOfExclusive = 0xF7;
// Address high byte of the part, controller and system parameters.
constexpr std::uint8_t ParameterAddress = 0x40;
// Markers inside a message stored in a track.
constexpr std::uint8_t Value1Marker = 0x80;
constexpr std::uint8_t Value2Marker = 0x81;
constexpr std::uint8_t ChecksumStart = 0x83;
constexpr std::uint8_t ChecksumMarker = 0x84;
// The most data bytes a message built here carries.
constexpr std::size_t MaxData = 16;
}  // namespace gs

struct GsAddress {
  std::uint8_t high = gs::ParameterAddress;
  std::uint8_t middle = 0;
  std::uint8_t low = 0;
};

// One GS data set message as track events.
struct GsExclusive {
  // 4 header bytes, 83, the address, the data, 84, F7: two per event.
  static constexpr std::size_t MaxEvents = 1 + (4 + 1 + 3 + gs::MaxData + 2 + 1) / 2;
  std::array<RcpEvent, MaxEvents> events{};
  std::size_t count = 0;

  std::size_t size() const { return count * EventSize; }
};

// The message that sets `data` (at most gs::MaxData bytes; the markers 80
// and 81 among them stand for value1 and value2) at address, its exclusive
// event with the step.
GsExclusive gsDataSet(GsAddress address, const std::uint8_t* data, std::size_t dataSize,
                      std::uint8_t step, std::uint8_t value1 = 0, std::uint8_t value2 = 0);

void writeGsExclusive(WriteStream& out, const GsExclusive& message);

// Reading a message back from a track. Its bytes are bytes 2 and 3 of the
// events after the exclusive event; how the message ends is one of two
// rules:
enum class ExclusiveEnd {
  // At the first data byte F7, whatever events carry the bytes before it (a
  // track end event too). The rhythm part scan reads so, in both programs,
  // so that both count a song with the same rhythm parts.
  FirstF7,
  // At the first data byte F7, or before the first event that is no
  // continuation event (F7), which then is the track's next event: the bytes
  // a sequencer sends the module.
  F7OrOtherEvent,
};

struct TrackExclusive {
  int length = 0;      // bytes kept, at most the capacity given
  bool ended = false;  // the message's end was found before the end of the file
  // FirstF7: an event of the message had the track end command, so the
  // message ran on past the end of its track.
  bool crossedTrackEnd = false;
  // F7OrOtherEvent: the message ended before `next`, the event that follows
  // it, which has been read.
  bool hasNext = false;
  RcpEvent next{};
};

// Reads the message of the exclusive event just read: its bytes into bytes
// (the first `capacity` of them; the rest of a longer message is passed
// over), up to its end by the rule. The event holding the closing F7 is
// read whole. A file that ends first leaves x.ended false and the stream at
// the end. (Inline: the rhythm part scan reads every message through it.)
inline void readTrackExclusive(ReadStream& in, ExclusiveEnd end, std::uint8_t* bytes, int capacity,
                               TrackExclusive& x) {
  x = TrackExclusive{};
  RcpEvent e;
  while (readEvent(in, e)) {
    if (end == ExclusiveEnd::F7OrOtherEvent && e.command != cmd::Continuation) {
      x.ended = true;
      x.hasNext = true;
      x.next = e;
      return;
    }
    if (isTrackEnd(e)) x.crossedTrackEnd = true;
    for (std::uint8_t b : {e.gate, e.velocity}) {
      if (b == gs::EndOfExclusive) {
        x.ended = true;
        return;
      }
      if (x.length < capacity) bytes[x.length++] = b;
    }
  }
}

// Which device a data set message may name: 10, as this tool writes it, or
// any.
enum class GsDevice { Default, Any };

// The address of the data set message that the bytes of a track exclusive
// message (without F0, up to its F7) hold,
//   41 dd 42 12 [83] hh mm ll data...
// and dataAt, where its data begins (length when it has none): false when
// the bytes are no GS data set (of the device asked for) or end before the
// address does.
inline bool readGsDataSet(const std::uint8_t* bytes, int length, GsDevice device,
                          GsAddress& address, int& dataAt) {
  constexpr int HeaderSize = static_cast<int>(gs::DataSetHeader.size());
  if (length < HeaderSize) return false;
  for (int i = 0; i < HeaderSize; ++i) {
    if (i == 1 && device == GsDevice::Any) continue;  // the device byte
    if (bytes[i] != gs::DataSetHeader[static_cast<std::size_t>(i)]) return false;
  }
  const int at =
      length > HeaderSize && bytes[HeaderSize] == gs::ChecksumStart ? HeaderSize + 1 : HeaderSize;
  if (length < at + 3) return false;
  address = {bytes[at], bytes[at + 1], bytes[at + 2]};
  dataAt = at + 3;
  return true;
}

// The address a Roland base address event (DD: byte 2 the high byte, byte 3
// the middle one) sets for the Roland parameter events after it (DE: byte 2
// the low byte, byte 3 the value). It holds on into the next tracks.
struct RolandBaseAddress {
  bool set = false;  // a base address event has been met
  std::uint8_t high = 0;
  std::uint8_t middle = 0;

  void take(const RcpEvent& base) {
    set = true;
    high = base.gate;
    middle = base.velocity;
  }
  // The address a parameter event writes its value to.
  GsAddress of(const RcpEvent& param) const { return {high, middle, param.gate}; }
};

// Roland's checksum over bytes: the value 0-127 that makes their sum, with
// it, a multiple of 128.
std::uint8_t rolandChecksum(const std::uint8_t* bytes, std::size_t n);

// The bytes the module receives for a stored message, F0 to F7: the value
// markers replaced, 83 dropped, 84 replaced by the checksum.
std::vector<std::uint8_t> receivedMessage(const GsExclusive& message);

}  // namespace zelt2
