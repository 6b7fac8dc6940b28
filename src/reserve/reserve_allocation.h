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

// The settings the reserve of a song is decided by.
struct ReserveSettings {
  int pattern = 0;         // 0: a message per slot; 1: a message per span; else none
  int interval = 192;      // ticks per measure slot, 1..512
  int voiceCapacity = 24;  // 0..255
  PriorityOrder priority = defaultPriorityOrder();
};

// Walks the slots of the reserve from 0 to lastSlot in order, as the reserve
// track's measures go: message(slot, shares) for a slot whose measure
// carries a Voice Reserve message, keep(slot, shares) for one that keeps the
// shares in force (those of the last message; all 0 before the first).
// Pattern 0 gives each slot a message. Pattern 1 keeps an empty first slot
// (no channel needs a voice there) and then gives each span a message at its
// first slot. No other pattern has a reserve.
template <class Message, class Keep>
void forEachReserveMeasure(const MeasureVoiceMap& map, const ReserveSettings& s, int lastSlot,
                           Message message, Keep keep) {
  if (s.pattern == 0) {
    for (int m = 0; m <= lastSlot; ++m) {
      message(m, allocateMeasure(map, m, s.voiceCapacity, s.priority));
    }
    return;
  }
  if (s.pattern != 1) return;
  int start = 0;
  bool firstEmpty = true;
  for (int c = 0; c < ChannelCount; ++c) firstEmpty = firstEmpty && reserveNeed(map, c, 0) == 0;
  if (firstEmpty) {
    keep(0, ReserveAllocation{});
    start = 1;
  }
  while (start <= lastSlot) {
    const ReserveSpan span = allocateSpan(map, start, s.voiceCapacity, s.priority);
    message(start, span.allocation);
    for (int i = 1; i <= span.extraMeasures; ++i) keep(start + i, span.allocation);
    start += span.extraMeasures + 1;
  }
}

}  // namespace zelt2
