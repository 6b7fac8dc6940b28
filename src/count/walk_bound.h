#pragma once
// How far the walk of one track may go before it is taken to be caught in
// a loop: events in all, and events in a row in which no time passes. The
// walk moves the bound on event by event; the play of a repeated passage
// (repeat_passage.h) moves the same bound on by whole passes, and a chain of
// same-measure events passed at once (navigation.h) by its links.

#include <algorithm>
#include <cstdint>

namespace zelt2 {

// Events walked while no time passes, after which a walk is taken to be
// caught in a loop and ended.
constexpr std::uint32_t StallEventBudget = 1u << 20;
// Events one track walk may take in all, repeats and same-measure jumps
// unrolled. The stall budget bounds a stretch without time, but stretches
// just short of it can follow each other for every tick up to the measure
// limit (repeats without time nested inside repeats with time): some 10^12
// events. A walk passes at most MeasureLimit * MaxInterval (about a million)
// ticks, and a real song takes a few events per tick at most; a walk that
// reaches four events for each of those ticks ends as a stalled one.
constexpr std::uint32_t WalkEventBudget = 1u << 22;

struct WalkBound {
  std::uint32_t events = 0;             // events walked in all
  std::uint32_t eventsWithoutTime = 0;  // events walked since time last passed

  // One event walked that takes ticks (0: no time). true when the walk has
  // gone past the bound.
  bool step(int ticks) {
    if (ticks > 0) {
      eventsWithoutTime = 0;
    } else {
      ++eventsWithoutTime;
    }
    ++events;
    return eventsWithoutTime > StallEventBudget || events > WalkEventBudget;
  }
  // Events that may be walked one by one, with or without time, before
  // step() could return true.
  std::uint32_t roomForEvents() const {
    if (events >= WalkEventBudget || eventsWithoutTime >= StallEventBudget) return 0;
    return std::min(WalkEventBudget - events, StallEventBudget - eventsWithoutTime);
  }
  // Events without time passed at once (the links of a same-measure chain).
  void passTimeless(std::uint32_t count) {
    events += count;
    eventsWithoutTime += count;
  }
  // Whole passes of eventsPerPass events with room under the bound on
  // events in all, from events on.
  static std::uint64_t passesWithRoom(std::uint64_t events, std::uint64_t eventsPerPass) {
    return events >= WalkEventBudget ? 0 : (WalkEventBudget - events) / eventsPerPass;
  }
  // Whether count more events without time stay within the stall bound.
  bool roomWithoutTime(std::uint64_t count) const {
    return eventsWithoutTime + count <= StallEventBudget;
  }
};

}  // namespace zelt2
