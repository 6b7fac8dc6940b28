#pragma once
// Roland GS system messages as songs carry them, and the bytes of track
// exclusive messages (0x98 event, then F7 continuation events with two
// message bytes each; the message without its leading F0):
//
//   41 dd 42 12 [83] hh mm ll data... [84] F7
//
// dd: device (any; 80 or 81 stand for byte 2 or 3 of the 0x98 event);
// 83: start of the checksum sum; 84: the checksum's place. The same address
// can also be set by a Roland base address event (DD: byte 2 high, byte 3
// middle) and a Roland parameter event (DE: byte 2 low, byte 3 value).
//
// System addresses this file names:
//   40 01 10..1F  Voice Reserve (16 parts: part 10, 1-9, 11-16)
//   40 00 7F      GS reset
//   00 00 7F      system mode set (SC-88: single or double module mode)

#include <cstdint>

#include "rcp/channels.h"
#include "rcp/gs_exclusive.h"

namespace zelt2 {

namespace gs {
// Voice Reserve: one value per part in block order, from part 10's at
// 40 01 10 to 40 01 1F.
constexpr GsAddress VoiceReserveAddress{ParameterAddress, 0x01, 0x10};
constexpr GsAddress GsResetAddress{ParameterAddress, 0x00, 0x7F};
constexpr GsAddress SystemModeAddress{0x00, 0x00, 0x7F};
}  // namespace gs

enum class GsSystemMessage { None, VoiceReserve, GsReset, SystemModeSet };

// The system message whose address is high, middle, low.
inline GsSystemMessage gsSystemAddress(std::uint8_t high, std::uint8_t middle, std::uint8_t low) {
  const GsAddress& reserve = gs::VoiceReserveAddress;
  if (high == reserve.high && middle == reserve.middle && low >= reserve.low &&
      low < reserve.low + ChannelCount)
    return GsSystemMessage::VoiceReserve;
  auto is = [&](const GsAddress& a) {
    return high == a.high && middle == a.middle && low == a.low;
  };
  if (is(gs::GsResetAddress)) return GsSystemMessage::GsReset;
  if (is(gs::SystemModeAddress)) return GsSystemMessage::SystemModeSet;
  return GsSystemMessage::None;
}
inline GsSystemMessage gsSystemAddress(const GsAddress& a) {
  return gsSystemAddress(a.high, a.middle, a.low);
}

// The system message that the data bytes of one track exclusive message
// (without F0, up to its F7) set, for any device; None for any other
// message.
inline GsSystemMessage gsSystemMessage(const std::uint8_t* bytes, int length) {
  GsAddress a;
  int dataAt = 0;
  if (!readGsDataSet(bytes, length, GsDevice::Any, a, dataAt)) return GsSystemMessage::None;
  return gsSystemAddress(a);
}

}  // namespace zelt2
