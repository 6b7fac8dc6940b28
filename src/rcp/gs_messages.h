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

#include "rcp/gs_exclusive.h"

namespace zelt2 {

namespace gs {
constexpr std::uint8_t VoiceReserveHigh = 0x40;
constexpr std::uint8_t VoiceReserveMiddle = 0x01;
constexpr std::uint8_t VoiceReserveLow = 0x10;  // part 10's value; 0x10-0x1F all 16
}  // namespace gs

enum class GsSystemMessage { None, VoiceReserve, GsReset, SystemModeSet };

// The system message whose address is high, middle, low.
inline GsSystemMessage gsSystemAddress(std::uint8_t high, std::uint8_t middle, std::uint8_t low) {
  if (high == gs::VoiceReserveHigh && middle == gs::VoiceReserveMiddle && low >= 0x10 &&
      low <= 0x1F)
    return GsSystemMessage::VoiceReserve;
  if (high == 0x40 && middle == 0x00 && low == 0x7F) return GsSystemMessage::GsReset;
  if (high == 0x00 && middle == 0x00 && low == 0x7F) return GsSystemMessage::SystemModeSet;
  return GsSystemMessage::None;
}

// The system message that the data bytes of one track exclusive message
// (without F0, up to its F7) set; None for any other message.
inline GsSystemMessage gsSystemMessage(const std::uint8_t* bytes, int length) {
  if (length < 4 || bytes[0] != gs::Roland || bytes[2] != gs::ModelGs || bytes[3] != gs::DataSet)
    return GsSystemMessage::None;
  const int at = length > 4 && bytes[4] == gs::ChecksumStart ? 5 : 4;
  if (length < at + 3) return GsSystemMessage::None;
  return gsSystemAddress(bytes[at], bytes[at + 1], bytes[at + 2]);
}

}  // namespace zelt2
