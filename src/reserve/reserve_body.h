#pragma once
// The reserve track body: the events that carry the reserve decisions
// through the song, one measure per measure slot of the map. The part file
// and the installed track put their own header bytes around it.
//
// Every event is 4 bytes: command, step, two data bytes.
//
// Prologue, 80 bytes: two comment lines of 20 characters, each a comment
// start event (F6 00 c c) and nine continuations (F7 00 c c):
//   "Voice Reserve Ex.   "  and  "        By ZELT II  "
//
// Reserve event sequence, 56 bytes: one GS Voice Reserve message
//   98 step 00 00 | F7 00 41 10 | F7 00 42 12 | F7 00 83 40 | F7 00 01 10 |
//   F7 00 R10 R1 | R2 R3 | R4 R5 | R6 R7 | R8 R9 | R11 R12 | R13 R14 | R15 R16 |
//   F7 00 84 F7
// (RN is the share of MIDI channel N, in the part order of the GS block:
// part 10 first). 83 marks where the checksum sum begins and 84 is where
// the sequencer puts the Roland checksum; the module receives
//   F0 41 10 42 12 40 01 10 <16 values> <checksum> F7.
//
// Reserve measure: the sequence and a measure end (FD 00 00 00), 60 bytes.
// Blank measure: a rest (3C step 00 00: key 60, gate 0, velocity 0, sounds
// nothing) and a measure end, 8 bytes.
//
// Each measure lasts one interval, the length of a slot of the map, so the
// message for slot m goes out at the start of slot m. The step is one byte:
// an interval above 255 ticks is carried by the first event with step 255
// and rest events of at most 255 ticks each inside the same measure
// (4 bytes each: 256 to 510 ticks take one, 511 and 512 take two).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "count/measure_voice_map.h"
#include "io/byte_stream.h"
#include "rcp/channels.h"
#include "rcp/gs_messages.h"
#include "reserve/reserve_allocation.h"

namespace zelt2 {

// The two comment lines of the prologue, 20 characters each.
constexpr std::array<std::string_view, 2> ReservePrologueLines = {"Voice Reserve Ex.   ",
                                                                  "        By ZELT II  "};
// The fixed message bytes of the reserve event sequence, two to a
// continuation event: before the 16 values (Roland, device 10, GS, data
// set, checksum start, address 40 01 10) and after them (checksum, end of
// exclusive).
constexpr std::array<std::uint8_t, 8> ReserveMessageHead = {
    gs::DataSetHeader[0],           gs::DataSetHeader[1],       gs::DataSetHeader[2],
    gs::DataSetHeader[3],           gs::ChecksumStart,          gs::VoiceReserveAddress.high,
    gs::VoiceReserveAddress.middle, gs::VoiceReserveAddress.low};
constexpr std::array<std::uint8_t, 2> ReserveMessageTail = {gs::ChecksumMarker, gs::EndOfExclusive};
// The key of the rest event (gate 0, velocity 0) of blank measures and of
// the rests that carry a long interval.
constexpr std::uint8_t ReserveRestKey = 0x3C;

constexpr std::size_t ReservePrologueSize = 80;
constexpr std::size_t ReserveEventSize = 56;
constexpr int MaxStep = 255;

void writeReservePrologue(WriteStream& out);
// The 56-byte sequence; step is the step byte of its exclusive event.
void writeReserveEvent(WriteStream& out, const ReserveAllocation& shares, std::uint8_t step);
void writeMeasureEnd(WriteStream& out);
// A reserve measure lasting interval ticks: the sequence, the rests that
// carry an interval above 255, a measure end.
void writeReserveMeasure(WriteStream& out, const ReserveAllocation& shares, int interval);
// A blank measure lasting interval ticks: rests, a measure end.
void writeBlankMeasure(WriteStream& out, int interval);

// Bytes of one measure for an interval: 60 and 8 up to 255 ticks.
std::size_t reserveMeasureSize(int interval);
std::size_t blankMeasureSize(int interval);

// Writes the whole body (nothing for a pattern other than 0 and 1) and
// returns the number of bytes written.
std::size_t writeReserveBody(WriteStream& out, const MeasureVoiceMap& map,
                             const ReserveSettings& settings);
// The length writeReserveBody would write, without writing.
std::size_t reserveBodyLength(const MeasureVoiceMap& map, const ReserveSettings& settings);

}  // namespace zelt2
