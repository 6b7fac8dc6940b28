#pragma once
// Sharing the module's voices among the 16 channels, for one measure slot
// (pattern 0) or for a span of slots that one decision covers (pattern 1).
//
// The need of channel c in slot m is the map cell, read as signed 8-bit.
// Channels are served in PriorityOrder, one voice at a time; an entry that
// names no channel (anything outside 0..15, such as NoChannel) is passed
// over. The total handed out never exceeds the capacity.
//
//   fillByLevel    layers 1..29: one voice to every channel that needs at
//                  least that many, in priority order, until the capacity
//                  would be passed;
//   extendSpan     (pattern 1) takes the next slot into the span while the
//                  channels' largest needs over the span still fit;
//   shareLeftover  spreads the voices left, one per channel and pass, over
//                  the channels in use.
//
// A share never goes above 127: each one travels as a data byte of the GS
// message, and a byte of 0x80 or more would break it (the sequencer reads
// 80, 81, 83 and 84 inside a track exclusive as markers). Only capacities
// above 127 can reach that bound.

#include <array>
#include <cstdint>

#include "count/measure_voice_map.h"
#include "rcp/channels.h"

namespace zelt2 {

// Voices given to each channel, in channel order (index 0 is MIDI channel 1).
using ReserveAllocation = std::array<std::int8_t, ChannelCount>;

// One pattern 1 decision: it covers its first slot and extraMeasures more.
struct ReserveSpan {
  ReserveAllocation allocation{};
  int extraMeasures = 0;
};

// Levels of the level phase: it gives a channel at most this many voices.
constexpr int ReserveLevels = 29;
// The largest share one channel can be given (a 7-bit data byte).
constexpr int MaxReserveValue = 127;

// Pattern 0: the allocation of slot m.
ReserveAllocation allocateMeasure(const MeasureVoiceMap& map, int slot, int capacity,
                                  const PriorityOrder& priority);

// Pattern 1: the span that starts at slot; it never reaches past lastMeasure.
ReserveSpan allocateSpan(const MeasureVoiceMap& map, int slot, int capacity,
                         const PriorityOrder& priority);

// The need of a channel in a slot: the map cell as a signed number, 0 for a
// slot beyond the map's table.
int reserveNeed(const MeasureVoiceMap& map, int channel, int slot);

}  // namespace zelt2
