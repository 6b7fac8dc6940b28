/*
 * Turns the reserve decisions for a song into track events on a stream and works out their byte
 * length without writing. Both paths walk the measures through forEachReserveMeasure with the same
 * arguments, so the slots that get a message and those that stay blank agree. The writers and the
 * size functions run in parallel: a change to the events of a measure needs the matching change in
 * its size function.
 */
#include "reserve/reserve_body.h"

#include <algorithm>
#include <array>

#include "rcp/channels.h"
#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "rcp/gs_messages.h"

namespace zelt2 {

namespace {

// Must equal the length of each entry in ReservePrologueLines, since the prologue loop indexes by
// it: 2 lines of 10 events at 4 bytes give ReservePrologueSize, 80.
constexpr std::size_t CommentLineSize = 20;

void putEvent(WriteStream& out, std::uint8_t command, std::uint8_t step, std::uint8_t a,
              std::uint8_t b) {
  writeEvent(out, {command, step, a, b});
}

std::uint8_t firstStep(int interval) {
  return static_cast<std::uint8_t>(std::clamp(interval, 0, MaxStep));
}

// Rest events after a first event of step 255, for an interval above 255.
int carryRests(int interval) {
  // Rounds up, to match the loop in writeCarryRests: 510 gives (255 + 254) / 255 = 1, 511 gives
  // 510 / 255 = 2.
  return interval > MaxStep ? (interval - MaxStep + MaxStep - 1) / MaxStep : 0;
}

void writeCarryRests(WriteStream& out, int interval) {
  // For 512 ticks the first event has taken 255, so left runs 257, 2 and the rests last 255 and 2.
  for (int left = interval - MaxStep; left > 0; left -= MaxStep) {
    putEvent(out, ReserveRestKey, static_cast<std::uint8_t>(std::min(left, MaxStep)), 0, 0);
  }
}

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
    // The cast keeps the value because a share stays within 0 to 127; the index turns block order
    // into channel order.
    values[block] = static_cast<std::uint8_t>(shares[channelFromBlock(block)]);
  }
  writeGsExclusive(out, gsDataSet(gs::VoiceReserveAddress, values.data(), values.size(), step));
}

void writeMeasureEnd(WriteStream& out) {
  putEvent(out, cmd::MeasureEnd, 0, 0, 0);
}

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
  forEachReserveMeasure(
      map, settings, map.lastMeasure,
      [&](int, const ReserveAllocation& shares) {
        writeReserveMeasure(out, shares, settings.interval);
        // The length is added up from the size function, not measured on the stream, so a failed
        // write does not show in it.
        length += reserveMeasureSize(settings.interval);
      },
      [&](int, const ReserveAllocation&) {
        writeBlankMeasure(out, settings.interval);
        length += blankMeasureSize(settings.interval);
      });
  return length;
}

std::size_t reserveBodyLength(const MeasureVoiceMap& map, const ReserveSettings& settings) {
  if (!writesBody(settings)) return 0;
  std::size_t length = ReservePrologueSize;
  if (settings.pattern == 0) {
    // Known from the number of slots alone.
    return length + reserveMeasureSize(settings.interval) * (std::size_t{map.lastMeasure} + 1);
  }
  forEachReserveMeasure(
      map, settings, map.lastMeasure,
      [&](int, const ReserveAllocation&) { length += reserveMeasureSize(settings.interval); },
      [&](int, const ReserveAllocation&) { length += blankMeasureSize(settings.interval); });
  return length;
}

}  // namespace zelt2
