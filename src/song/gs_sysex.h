#pragma once
// GS and GM system exclusive messages as a module receives them (from F0):
//
//   F0 41 dd 42 12 hh mm ll data... cs F7   Roland GS data set
//   F0 7E 7F 09 01 F7                       GM System On
//
// The GS rhythm part assignment is 40 1x 15 vv: part block x (channel by
// the GS block order, rcp/channels.h), vv 0 melodic, 1 or 2 a drum map.

#include <cstddef>
#include <cstdint>

#include "rcp/channels.h"
#include "rcp/gs_messages.h"

namespace zelt2 {

inline bool isGsDataSet(const std::uint8_t* b, std::size_t n) {
  return n >= 8 && b[0] == gs::StartOfExclusive && b[1] == gs::Roland && b[3] == gs::ModelGs &&
         b[4] == gs::DataSet;
}

inline bool isGmSystemOn(const std::uint8_t* b, std::size_t n) {
  return n >= 5 && b[0] == gs::StartOfExclusive && b[1] == 0x7E && b[3] == 0x09 && b[4] == 0x01;
}

// The system message (Voice Reserve, GS reset, system mode set) of a
// received message.
inline GsSystemMessage receivedSystemMessage(const std::uint8_t* b, std::size_t n) {
  if (!isGsDataSet(b, n)) return GsSystemMessage::None;
  return gsSystemAddress(b[5], b[6], b[7]);
}

// A GS rhythm part assignment: true with the block (0-15) and value.
inline bool rhythmPartAssignment(const std::uint8_t* b, std::size_t n, int& block,
                                 std::uint8_t& value) {
  if (!isGsDataSet(b, n) || n < 9 || b[5] != gs::ParameterAddress || b[7] != 0x15) return false;
  block = blockFromGsPartAddress(b[6]);
  value = b[8];
  return block >= 0;
}

}  // namespace zelt2
