#pragma once
// The RCP event: 4 bytes, command, step, gate, velocity. Every rule about
// what an event means is written here once, and every phase asks these
// functions instead of looking at the bytes itself.
//
// Commands 0x00-0x7F are notes (the command is the key); 0x00-0xEF advance
// the track's time by the step; 0xF0-0xFF take no time.
//
//   98  exclusive: starts one Roland exclusive message (rcp/gs_exclusive.h)
//   DD  Roland base address (byte 3: address middle byte)
//   DE  Roland parameter (byte 2: address low byte, byte 3: value)
//   E2  program (byte 2) with bank (byte 3)
//   EB  control change: controller number (byte 2), value (byte 3)
//   EC  program change (byte 2)
//   F5  key change          F6  comment start     F7  continuation
//   F8  repeat end: byte 1 the times the passage is played in all (0 as 1)
//   F9  repeat start
//   FC  same measure: measure byte 1 + 256 * (byte 2 & 3), the rest of bytes
//       2 and 3 an offset into the track (sameMeasureTarget, sameMeasureWord)
//   FD  measure end         FE  track end: the last event of every track

#include <cstddef>
#include <cstdint>

#include "io/byte_stream.h"

namespace zelt2 {

constexpr std::size_t EventSize = 4;

// Event commands this tool tells apart.
namespace cmd {
constexpr std::uint8_t LastNote = 0x7F;
constexpr std::uint8_t Exclusive = 0x98;
constexpr std::uint8_t RolandBase = 0xDD;
constexpr std::uint8_t RolandParam = 0xDE;
constexpr std::uint8_t BankProgram = 0xE2;
// p1: the header's tempo times p1 / 64; p2: 0 at once, else over p2 ticks.
constexpr std::uint8_t TempoModifier = 0xE7;
constexpr std::uint8_t Control = 0xEB;
constexpr std::uint8_t Program = 0xEC;
constexpr std::uint8_t FirstUntimed = 0xF0;
constexpr std::uint8_t KeyChange = 0xF5;
constexpr std::uint8_t CommentStart = 0xF6;
constexpr std::uint8_t Continuation = 0xF7;
constexpr std::uint8_t RepeatEnd = 0xF8;
constexpr std::uint8_t RepeatStart = 0xF9;
constexpr std::uint8_t SameMeasure = 0xFC;
constexpr std::uint8_t MeasureEnd = 0xFD;
constexpr std::uint8_t TrackEnd = 0xFE;
}  // namespace cmd

// Controller numbers of control change events that phases act on.
namespace controller {
constexpr std::uint8_t BankSelect = 0;
constexpr std::uint8_t DataEntry = 6;
constexpr std::uint8_t BankSelectLsb = 32;
constexpr std::uint8_t NrpnLsb = 98;
constexpr std::uint8_t RpnLsb = 100;
}  // namespace controller

struct RcpEvent {
  std::uint8_t command = 0;
  std::uint8_t step = 0;
  std::uint8_t gate = 0;
  std::uint8_t velocity = 0;
};

inline bool isNote(std::uint8_t command) {
  return command <= cmd::LastNote;
}
inline bool takesTime(std::uint8_t command) {
  return command < cmd::FirstUntimed;
}
inline bool isTrackEnd(std::uint8_t command) {
  return command == cmd::TrackEnd;
}
inline bool isNote(const RcpEvent& e) {
  return isNote(e.command);
}
inline bool takesTime(const RcpEvent& e) {
  return takesTime(e.command);
}
inline bool isTrackEnd(const RcpEvent& e) {
  return isTrackEnd(e.command);
}

// A note sounds unless its gate or its velocity is 0.
inline bool sounds(const RcpEvent& e) {
  return isNote(e) && e.gate != 0 && e.velocity != 0;
}
// The ticks a note sounds for: its gate, 0 when its velocity is 0.
inline int soundingGate(const RcpEvent& e) {
  return e.velocity == 0 ? 0 : e.gate;
}

// Control changes: the controller number and its value.
inline bool isControl(const RcpEvent& e) {
  return e.command == cmd::Control;
}
inline bool isControl(const RcpEvent& e, std::uint8_t number) {
  return e.command == cmd::Control && e.gate == number;
}
inline std::uint8_t controllerNumber(const RcpEvent& e) {
  return e.gate;
}
inline std::uint8_t controllerValue(const RcpEvent& e) {
  return e.velocity;
}

// Events that choose the sound of the notes after them, and so the voices
// each note takes: a program with bank, a program change, a bank select.
inline bool changesVoices(const RcpEvent& e) {
  return e.command == cmd::BankProgram || e.command == cmd::Program ||
         isControl(e, controller::BankSelect);
}
// Applies such an event to the bank and program in force; other events
// leave them.
inline void applyVoiceChange(const RcpEvent& e, std::uint8_t& bank, std::uint8_t& program) {
  switch (e.command) {
    case cmd::BankProgram:
      program = e.gate;
      bank = e.velocity;
      break;
    case cmd::Program:
      program = e.gate;
      break;
    case cmd::Control:
      if (e.gate == controller::BankSelect) bank = e.velocity;
      break;
    default:
      break;
  }
}

// The times a repeat end plays its passage in all: byte 1, 0 counting as 1.
inline int repeatTimes(const RcpEvent& e) {
  return e.step == 0 ? 1 : e.step;
}

// Measure numbers a same-measure event can name (10 bits).
constexpr int MeasureNumbers = 1024;

// The measure a same-measure event names: byte 1 + 256 * (byte 2 & 3).
inline int sameMeasureTarget(const RcpEvent& e) {
  return e.step + 256 * (e.gate & 3);
}
// The 16-bit word of bytes 2 and 3 of a same-measure event that points at
// the measure `offset` bytes into the track (a multiple of 4), keeping the
// event's measure bits.
inline std::uint16_t sameMeasureWord(const RcpEvent& e, std::uint16_t offset) {
  return static_cast<std::uint16_t>(offset | (e.gate & 3u));
}

// 16-bit little-endian numbers, as every size and length field holds them.
constexpr std::size_t MaxU16Field = 0xFFFF;
inline std::uint16_t readU16(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
inline void writeU16(std::uint8_t* b, std::uint16_t v) {
  b[0] = static_cast<std::uint8_t>(v & 0xFF);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}

// The event whose 4 bytes stand at b.
inline RcpEvent eventAt(const std::uint8_t* b) {
  return {b[0], b[1], b[2], b[3]};
}

// Reads one whole event; false at the end of the file (a partial event
// counts as the end).
inline bool readEvent(ReadStream& in, RcpEvent& e) {
  if (const std::uint8_t* at = in.take(EventSize)) {
    e = eventAt(at);
    return true;
  }
  std::uint8_t b[EventSize];
  if (!in.read(b, EventSize)) return false;
  e = eventAt(b);
  return true;
}

inline void writeEvent(WriteStream& out, const RcpEvent& e) {
  const std::uint8_t b[EventSize] = {e.command, e.step, e.gate, e.velocity};
  out.write(b, EventSize);
}

}  // namespace zelt2
