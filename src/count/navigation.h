#pragma once
// Unrolling of repeats and same-measure references while a track is
// counted, so that its events are walked in time order.
//
// The four events it acts on (repeat start 0xF9, repeat end 0xF8, same
// measure 0xFC, measure end 0xFD) are described in rcp/event.h, the
// numbering of measures in rcp/measure_index.h. None of them takes time.
//
// A repeat opened inside a referenced measure whose end lies in the main
// flow after the same-measure event is unrolled as: the rest of the
// referenced measure, then the main flow up to the repeat end, again and
// again (jumpRepeatReturn takes the walk from the one to the other).

#include <algorithm>
#include <array>
#include <cstdint>

#include "io/byte_stream.h"
#include "rcp/event.h"
#include "rcp/measure_index.h"

namespace zelt2 {

constexpr int MaxRepeatDepth = 5;
// repeatsLeft of a level whose repeat end has not been met yet.
constexpr std::int16_t FirstPassMark = 257;
// Where the chain of same-measure events that begins at the first event
// of a measure leads (a measure whose first event is not one leads to
// itself over 0 links), for the chains followed so far that end in a
// measure: how many same-measure events the chain passes, the measure it
// ends in and the target number the last of them named. It depends only on
// the track.
struct ChainEnd {
  bool known = false;
  std::uint16_t links = 0;
  std::uint16_t measure = 0;
  std::uint16_t lastTarget = 0;
};

struct RepeatLevel {
  StreamPos start = 0;  // right after the level's repeat start event
  std::int16_t repeatsLeft = FirstPassMark;
  bool openedInJump = false;
  StreamPos jumpRepeatReturn = 0;
};

// The navigation's state besides its measure index and chain ends: small,
// reset whole for every track.
struct NavigationFlow {
  int repeatDepth = 0;
  std::array<RepeatLevel, MaxRepeatDepth + 1> levels{};  // levels 1..5
  // Repeat starts met at depth 5: their passages are played once and their
  // repeat ends passed over, so the five levels stay as they are.
  int ignoredDepth = 0;
  bool inJump = false;
  StreamPos jumpReturn = 0;
  bool repeatInJumpActive = false;
  bool eventSinceJump = false;
  std::uint8_t measureCount = 0;  // for the debug line
  bool measureHasEvents = false;

  // Ticks walked so far in this track (the walk adds every step), and the
  // value when the walk last returned from a referenced measure.
  std::uint32_t ticksWalked = 0;
  std::uint32_t ticksAtReturn = 0;
  // Measures reached by the chain of same-measure jumps now being followed.
  std::array<std::uint64_t, MeasureNumbers / 64> chainVisited{};
};

struct NavigationState : NavigationFlow {
  MeasureIndex measures;
  // chains[m] is unknown for every m from chainsTop on, and only the ends
  // below chainsTop are written: chainEnd and setChainEnd keep to them, so a
  // track with few measures touches only the front of the table.
  std::array<ChainEnd, MeasureNumbers> chains;
  int chainsTop = 0;

  // The chain end of measure m, or an unknown one.
  ChainEnd chainEnd(int m) const { return m < chainsTop ? chains[m] : ChainEnd{}; }
  // Records the chain end of measure m; the ends between the old chainsTop
  // and m become unknown ones.
  void setChainEnd(int m, const ChainEnd& end) {
    if (m >= chainsTop) {
      std::fill(chains.begin() + chainsTop, chains.begin() + m, ChainEnd{});
      chainsTop = m + 1;
    }
    chains[m] = end;
  }

  // A jump from the main flow passes the whole chain of same-measure
  // events after it at once, where the chain is known to end in a measure
  // (JumpTarget::linksPassed says how many it passed). Off: the walk meets
  // every event of the chain.
  bool passChainsAtOnce = false;

  // As a NavigationState{} is (the measure starts are read below known
  // only, the chain ends below chainsTop only).
  void reset() {
    static_cast<NavigationFlow&>(*this) = NavigationFlow{};
    measures.known = 0;
    measures.complete = false;
    chainsTop = 0;
    passChainsAtOnce = false;
  }
};

enum class NavResult {
  Continue,
  FileEnded,  // the file ended inside the event or the measure search
};

// What a same-measure event that started a jump named (for the debug line),
// and the same-measure events of the chain after it passed at once: none
// takes time, and the walk counts them as walked, so that its bound ends
// it where it would have ended meeting each.
struct JumpTarget {
  bool started = false;
  int measure = 0;
  std::uint32_t linksPassed = 0;
};

// The navigation events met less often, and every case of them that leaves
// or enters a referenced measure: out of line.
NavResult navigateRareEvent(ReadStream& in, const RcpEvent& e, NavigationState& nav,
                            StreamPos trackStart, JumpTarget& target);

// Acts on a 0xFD, 0xFC, 0xF9 or 0xF8 event e, read whole (in stands right
// after it): may move the stream and updates the state. trackStart: the
// track's first event. FileEnded only when a measure search meets the end.
// A measure end in the main flow and the repeat end of a repeat to be
// played again, the navigation events a walk meets most, take the short
// path inline.
// A measure end in the main flow (not in a referenced measure, nor in a
// repeat opened in one): counts the measure and returns true. false, with
// nothing done, for a measure end that navigateEvent takes further.
inline bool passMeasureEndInMainFlow(NavigationState& nav) {
  if (nav.inJump || (nav.repeatDepth > 0 && nav.levels[nav.repeatDepth].openedInJump)) {
    return false;
  }
  ++nav.measureCount;
  nav.measureHasEvents = false;
  return true;
}

// Leaves a referenced measure (nav.inJump): into the main-flow part of a
// repeat that was opened inside it, or back to right after the same-measure
// event. Returns where the walk goes on; the stream is the caller's to move.
inline StreamPos leaveJump(NavigationState& nav) {
  StreamPos to = nav.jumpReturn;
  if (nav.repeatDepth > 0 && nav.levels[nav.repeatDepth].openedInJump && nav.repeatInJumpActive) {
    to = nav.levels[nav.repeatDepth].jumpRepeatReturn;
    nav.repeatInJumpActive = false;
  }
  nav.inJump = false;
  nav.ticksAtReturn = nav.ticksWalked;
  return to;
}

// A repeat start whose first event stands at after opens a level (at depth
// 5 it is passed over, and so is its repeat end).
inline void startRepeat(NavigationState& nav, StreamPos after) {
  if (nav.repeatDepth >= MaxRepeatDepth) {
    ++nav.ignoredDepth;
    return;
  }
  RepeatLevel& level = nav.levels[++nav.repeatDepth];
  level.start = after;
  level.openedInJump = nav.inJump;
  if (nav.inJump) {
    level.jumpRepeatReturn = nav.jumpReturn;
    nav.repeatInJumpActive = true;
  }
  level.repeatsLeft = FirstPassMark;
}

inline NavResult navigateEvent(ReadStream& in, const RcpEvent& e, NavigationState& nav,
                               StreamPos trackStart, JumpTarget& target) {
  const RepeatLevel& level = nav.levels[nav.repeatDepth];
  if (e.command == cmd::MeasureEnd && passMeasureEndInMainFlow(nav)) return NavResult::Continue;
  if (e.command == cmd::RepeatEnd && nav.ignoredDepth == 0 && nav.repeatDepth > 0 &&
      !level.openedInJump && level.repeatsLeft != FirstPassMark && level.repeatsLeft > 1) {
    --nav.levels[nav.repeatDepth].repeatsLeft;
    in.seek(level.start);
    return NavResult::Continue;
  }
  return navigateRareEvent(in, e, nav, trackStart, target);
}

// The passes of the innermost repeat still to come after its repeat end e,
// where the walk may play them on its own: the repeat was opened in the
// main flow, the walk is not in a referenced measure and e is not one
// passed over at depth 5. 0 otherwise, and when the repeat ends at e.
inline int passesAfterRepeatEnd(const NavigationState& nav, const RcpEvent& e) {
  if (nav.ignoredDepth > 0 || nav.repeatDepth == 0 || nav.inJump) return 0;
  const RepeatLevel& level = nav.levels[nav.repeatDepth];
  if (level.openedInJump) return 0;
  if (level.repeatsLeft == FirstPassMark) return repeatTimes(e) - 1;
  return level.repeatsLeft > 1 ? level.repeatsLeft - 1 : 0;
}

// Goes on after the repeat end of the innermost repeat with passes still
// to come: back to the repeat's start, or on after the repeat end when
// none is left.
void resumeRepeat(ReadStream& in, NavigationState& nav, int passes);

// Moves the stream to the first event of measure m (findMeasureStart). A
// measure that the track does not have plays measure 0 (the stream moves to
// trackStart), and so does the measure after the track's last measure end,
// which begins with the track end event.
// Returns the measure the stream now stands at, or -1 when the file ended
// during the search.
int findMeasure(ReadStream& in, int m, StreamPos trackStart, MeasureIndex& index);

}  // namespace zelt2
