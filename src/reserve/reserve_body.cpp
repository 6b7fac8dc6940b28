/*
 * Turns the voice map into the events of the reserve track and predicts their size without writing
 * them. Both the writer and the length count walk the map through forEachMeasure, which decides
 * which measures carry a message and which stay blank, except that pattern 0 has a direct formula
 * for the length. Each write function for a measure has a size function beside it, and a change to
 * one needs the same change in the other.
 */
#include "reserve/reserve_body.h"

#include <algorithm>
#include <array>

#include "rcp/channels.h"
#include "rcp/event.h"
#include "rcp/gs_exclusive.h"

namespace zelt2 {

namespace {

constexpr std::size_t CommentLineSize = 20;

// GS Voice Reserve: address 40 01 10, one value per part in block order.
constexpr GsAddress VoiceReserveAddress{gs::ParameterAddress, 0x01, 0x10};

void putEvent(WriteStream& out, std::uint8_t command, std::uint8_t step, std::uint8_t a,
              std::uint8_t b) {
  writeEvent(out, {command, step, a, b});
}

std::uint8_t firstStep(int interval) {
  return static_cast<std::uint8_t>(std::clamp(interval, 0, MaxStep));
}

// Rest events after a first event of step 255, for an interval above 255.
int carryRests(int interval) {
  // Rounds up: interval 511 leaves 256 ticks, and (256 + 254) / 255 gives 2 rests where plain
  // division would give 1.
  return interval > MaxStep ? (interval - MaxStep + MaxStep - 1) / MaxStep : 0;
}

// Writes as many rests as carryRests counts: interval 512 leaves 257 ticks, so one rest of 255 and
// one of 2. Up to 255 the loop does not run.
void writeCarryRests(WriteStream& out, int interval) {
  for (int left = interval - MaxStep; left > 0; left -= MaxStep) {
    putEvent(out, ReserveRestKey, static_cast<std::uint8_t>(std::min(left, MaxStep)), 0, 0);
  }
}

// Walks the measures of the body in order: reserve(shares) for a measure
// that carries a message, blank() for one that keeps the reserve before it.
template <class Reserve, class Blank>
void forEachMeasure(const MeasureVoiceMap& map, const ReserveSettings& s, Reserve reserve,
                    Blank blank) {
  const int lastSlot = map.lastMeasure;
  if (s.pattern == 0) {
    for (int m = 0; m <= lastSlot; ++m) {
      reserve(allocateMeasure(map, m, s.voiceCapacity, s.priority));
    }
    return;
  }
  int start = 0;
  bool firstEmpty = true;
  for (int c = 0; c < ChannelCount; ++c) firstEmpty = firstEmpty && reserveNeed(map, c, 0) == 0;
  // With no need in slot 0 the first message waits for slot 1. Otherwise a span starting at slot 0
  // could already take in the needs of slot 1. If slot 0 is also the last, the body is this one
  // blank measure.
  if (firstEmpty) {
    blank();
    start = 1;
  }
  while (start <= lastSlot) {
    ReserveSpan span = allocateSpan(map, start, s.voiceCapacity, s.priority);
    reserve(span.allocation);
    for (int i = 0; i < span.extraMeasures; ++i) blank();
    // A span at slot 4 with 2 extra measures covers 4 to 6, so the next starts at 7. The + 1 keeps
    // the walk moving when a span has no extras.
    start += span.extraMeasures + 1;
  }
}

// Shared by the writer and the length count, so that a pattern giving no body also gives length 0.
bool writesBody(const ReserveSettings& s) {
  return s.pattern == 0 || s.pattern == 1;
}

}  // namespace

void writeReservePrologue(WriteStream& out) {
  for (std::string_view line : ReservePrologueLines) {
    for (std::size_t i = 0; i < CommentLineSize; i += 2) {
      putEvent(out, i == 0 ? cmd::CommentStart : cmd::Continuation, 0,
               static_cast<std::uint8_t>(line[i]), static_cast<std::uint8_t>(line[i + 1]));
    }
  }
}

void writeReserveEvent(WriteStream& out, const ReserveAllocation& shares, std::uint8_t step) {
  std::array<std::uint8_t, ChannelCount> values{};
  for (int block = 0; block < ChannelCount; ++block) {
    // Shares are in channel order but the message is in block order, so the first value is the
    // share at index 9, MIDI channel 10.
    values[block] = static_cast<std::uint8_t>(shares[channelFromBlock(block)]);
  }
  writeGsExclusive(out, gsDataSet(VoiceReserveAddress, values.data(), values.size(), step));
}

void writeMeasureEnd(WriteStream& out) {
  putEvent(out, cmd::MeasureEnd, 0, 0, 0);
}

// The message event comes first so that it goes out at the start of the slot; the rests after it
// only use up the remaining ticks.
void writeReserveMeasure(WriteStream& out, const ReserveAllocation& shares, int interval) {
  writeReserveEvent(out, shares, firstStep(interval));
  writeCarryRests(out, interval);
  writeMeasureEnd(out);
}

void writeBlankMeasure(WriteStream& out, int interval) {
  putEvent(out, ReserveRestKey, firstStep(interval), 0, 0);
  writeCarryRests(out, interval);
  writeMeasureEnd(out);
}

std::size_t reserveMeasureSize(int interval) {
  // The last EventSize is the measure end. Interval 300 needs one carry rest: 56 + 4 + 4 = 64
  // bytes.
  return ReserveEventSize + EventSize * static_cast<std::size_t>(carryRests(interval)) + EventSize;
}

std::size_t blankMeasureSize(int interval) {
  return EventSize * static_cast<std::size_t>(1 + carryRests(interval)) + EventSize;
}

std::size_t writeReserveBody(WriteStream& out, const MeasureVoiceMap& map,
                             const ReserveSettings& settings) {
  if (!writesBody(settings)) return 0;
  writeReservePrologue(out);
  std::size_t length = ReservePrologueSize;
  // The length is summed from the size functions, not asked of the stream, so it does not show a
  // failed write; the stream's own status does.
  forEachMeasure(
      map, settings,
      [&](const ReserveAllocation& shares) {
        writeReserveMeasure(out, shares, settings.interval);
        length += reserveMeasureSize(settings.interval);
      },
      [&] {
        writeBlankMeasure(out, settings.interval);
        length += blankMeasureSize(settings.interval);
      });
  return length;
}

std::size_t reserveBodyLength(const MeasureVoiceMap& map, const ReserveSettings& settings) {
  if (!writesBody(settings)) return 0;
  std::size_t length = ReservePrologueSize;
  // Every slot carries a message here, so no allocation has to be computed: 3 slots at interval
  // 192 give 80 + 3 * 60 = 260 bytes.
  if (settings.pattern == 0) {
    // Known from the number of slots alone.
    return length + reserveMeasureSize(settings.interval) * (std::size_t{map.lastMeasure} + 1);
  }
  // Pattern 1 has to run the real allocations, since the mix of message and blank measures depends
  // on where the spans break.
  forEachMeasure(
      map, settings,
      [&](const ReserveAllocation&) { length += reserveMeasureSize(settings.interval); },
      [&] { length += blankMeasureSize(settings.interval); });
  return length;
}

}  // namespace zelt2
