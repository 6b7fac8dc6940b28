#include "count/navigation.h"

#include <algorithm>

#include "rcp/event.h"
#include "rcp/measure_index.h"

namespace zelt2 {

namespace {

bool levelOpenInJump(const NavigationState& nav) {
  return nav.repeatDepth > 0 && nav.levels[nav.repeatDepth].openedInJump;
}

void returnFromJump(ReadStream& in, NavigationState& nav) {
  in.seek(leaveJump(nav));
}

bool chainHas(const NavigationState& nav, int m) {
  return (nav.chainVisited[m / 64] >> (m % 64)) & 1u;
}
void chainAdd(NavigationState& nav, int m) {
  nav.chainVisited[m / 64] |= std::uint64_t{1} << (m % 64);
}

NavResult measureEnd(ReadStream& in, NavigationState& nav) {
  if (nav.inJump) {
    returnFromJump(in, nav);
    return NavResult::Continue;
  }
  if (levelOpenInJump(nav)) {
    if (nav.repeatInJumpActive) {
      returnFromJump(in, nav);
      return NavResult::Continue;
    }
    // The main-flow part of a repeat opened in a referenced measure, and its
    // repeat end is further on: this measure is played again. When it holds
    // no time, playing it again would never end; it is then played once and
    // the walk goes on past it.
    if (nav.ticksWalked != nav.ticksAtReturn) {
      in.seek(nav.jumpReturn);
      nav.ticksAtReturn = nav.ticksWalked;
      return NavResult::Continue;
    }
  }
  ++nav.measureCount;
  nav.measureHasEvents = false;
  return NavResult::Continue;
}

void passChain(ReadStream& in, NavigationState& nav, int first, StreamPos trackStart,
               JumpTarget& target);

NavResult sameMeasure(ReadStream& in, const RcpEvent& e, NavigationState& nav, StreamPos trackStart,
                      JumpTarget& target) {
  if (nav.inJump && nav.eventSinceJump) {
    // The referenced measure ends here, followed directly by this event.
    returnFromJump(in, nav);
    return NavResult::Continue;
  }
  const int m = sameMeasureTarget(e);
  const bool fromMainFlow = !nav.inJump;
  if (fromMainFlow) {
    nav.measureCount = static_cast<std::uint8_t>(nav.measureCount + (nav.measureHasEvents ? 2 : 1));
    nav.jumpReturn = in.position();
    nav.inJump = true;
    nav.measureHasEvents = false;
    nav.chainVisited.fill(0);
  }
  target = {true, m};
  const int at = findMeasure(in, m, trackStart, nav.measures);
  if (at < 0) return NavResult::FileEnded;
  if (chainHas(nav, at)) {
    // A chain of same-measure events that comes back to a measure it has
    // already passed through would go round without end: it plays nothing.
    returnFromJump(in, nav);
    return NavResult::Continue;
  }
  chainAdd(nav, at);
  nav.eventSinceJump = false;
  if (fromMainFlow && nav.passChainsAtOnce) passChain(in, nav, at, trackStart, target);
  return NavResult::Continue;
}

// The stream stands at the first event of measure first, which the jump
// has just reached. Follows the chain of same-measure events from there as
// far as its end is not known yet, then passes the whole chain when it ends
// in a measure. A chain that comes back to itself, or that meets the end of
// the file, is left for the walk to follow event by event.
void passChain(ReadStream& in, NavigationState& nav, int first, StreamPos trackStart,
               JumpTarget& target) {
  MeasureIndex& index = nav.measures;
  std::array<std::uint16_t, MeasureNumbers> path;   // measures with a chain end still to fill
  std::array<std::uint16_t, MeasureNumbers> named;  // the target each of them names
  int depth = 0;
  int m = first;
  auto giveUp = [&] {
    nav.chainVisited.fill(0);
    chainAdd(nav, first);
    in.seek(index.start[first]);
  };
  while (!nav.chainEnd(m).known) {
    const StreamPos at = in.position();
    const int code = in.get();
    if (code != cmd::SameMeasure) {
      nav.setChainEnd(m, {true, 0, static_cast<std::uint16_t>(m), 0});
      in.seek(at);
      break;
    }
    std::uint8_t b[EventSize - 1];
    if (!in.read(b, sizeof b)) return giveUp();
    const int to = sameMeasureTarget({cmd::SameMeasure, b[0], b[1], b[2]});
    const int next = findMeasure(in, to, trackStart, index);
    // A known chain never comes back to a measure of this one: that
    // measure would lie on a loop, and so would the known chain.
    if (next < 0 || chainHas(nav, next) || depth == MeasureNumbers) return giveUp();
    chainAdd(nav, next);
    path[depth] = static_cast<std::uint16_t>(m);
    named[depth] = static_cast<std::uint16_t>(to);
    ++depth;
    m = next;
  }
  ChainEnd end = nav.chainEnd(m);
  while (depth > 0) {
    --depth;
    const std::uint16_t last = end.links > 0 ? end.lastTarget : named[depth];
    end = {true, static_cast<std::uint16_t>(end.links + 1), end.measure, last};
    nav.setChainEnd(path[depth], end);
  }
  end = nav.chainEnd(first);
  in.seek(index.start[end.measure]);
  if (end.links == 0) return;
  target.linksPassed = end.links;
  target.measure = end.lastTarget;
}

void repeatStart(ReadStream& in, NavigationState& nav) {
  startRepeat(nav, in.position());
}

// times: the times the passage is played in all (repeatTimes).
void repeatEnd(ReadStream& in, NavigationState& nav, int times) {
  if (nav.ignoredDepth > 0) {
    --nav.ignoredDepth;
    return;
  }
  if (nav.repeatDepth == 0) return;
  RepeatLevel& level = nav.levels[nav.repeatDepth];
  if (level.repeatsLeft == FirstPassMark) {
    level.repeatsLeft = static_cast<std::int16_t>(times - 1);
  } else {
    --level.repeatsLeft;
  }
  if (level.repeatsLeft <= 0) {
    level.openedInJump = false;
    --nav.repeatDepth;
    return;
  }
  if (level.openedInJump) {
    nav.inJump = true;
    nav.repeatInJumpActive = true;
  }
  in.seek(level.start);
}

}  // namespace

void resumeRepeat(ReadStream& in, NavigationState& nav, int passes) {
  RepeatLevel& level = nav.levels[nav.repeatDepth];
  if (passes <= 0) {
    level.repeatsLeft = 0;
    level.openedInJump = false;
    --nav.repeatDepth;
    return;
  }
  level.repeatsLeft = static_cast<std::int16_t>(passes);
  in.seek(level.start);
}

namespace {

// Moves to measure m, whose start is known. The measure after the track's
// last measure end begins with the track end event: it holds nothing, and
// playing it would end the walk of the whole track from inside a jump, so
// it counts as a measure the track lacks.
int enterMeasure(ReadStream& in, int m, StreamPos trackStart, MeasureIndex& index) {
  in.seek(index.start[m]);
  const int first = in.get();
  if (first < 0) return -1;
  if (isTrackEnd(static_cast<std::uint8_t>(first))) {
    index.complete = true;
    index.known = m;
    in.seek(trackStart);
    return 0;
  }
  in.seek(index.start[m]);
  return m;
}

}  // namespace

int findMeasure(ReadStream& in, int m, StreamPos trackStart, MeasureIndex& index) {
  switch (findMeasureStart(in, trackStart, m, index)) {
    case MeasureSearch::Found:
      return enterMeasure(in, m, trackStart, index);
    case MeasureSearch::Missing:
      in.seek(trackStart);
      return 0;
    case MeasureSearch::FileEnded:
      break;
  }
  return -1;
}

NavResult navigateRareEvent(ReadStream& in, const RcpEvent& e, NavigationState& nav,
                            StreamPos trackStart, JumpTarget& target) {
  switch (e.command) {
    case cmd::MeasureEnd:
      return measureEnd(in, nav);
    case cmd::SameMeasure:
      return sameMeasure(in, e, nav, trackStart, target);
    case cmd::RepeatStart:
      repeatStart(in, nav);
      return NavResult::Continue;
    case cmd::RepeatEnd:
      repeatEnd(in, nav, repeatTimes(e));
      return NavResult::Continue;
    default:
      return NavResult::Continue;
  }
}

}  // namespace zelt2
