#include "count/track_walk.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "count/note_voices.h"
#include "count/repeat_passage.h"

namespace zelt2 {

// The steps that most events take are inlined into the walk's loop: a call
// for each event would cost more than most steps do.
#if defined(__GNUC__)
#define ZELT2_WALK_STEP [[gnu::always_inline]] inline
#else
#define ZELT2_WALK_STEP inline
#endif

void printLine(std::ostream& out, const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  // A console that has failed takes nothing more: the line is not even
  // formatted (a debug walk prints one for every event).
  if (!out.good()) return;
  char line[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) out.write(line, std::min<int>(n, static_cast<int>(sizeof line) - 1));
}

CountWalk::CountWalk(ReadStream& in, int channel, const CountSettings& settings,
                     const VoiceTable& table, CountWork& work, MeasureVoiceMap& map,
                     std::ostream& console)
    : in_(in),
      channel_(channel),
      table_(table),
      work_(work),
      state_(work.walk),
      nav_(work.walk.nav),
      buffer_(work.buffer),
      map_(map),
      console_(console),
      debug_(settings.debug ? &console : nullptr),
      lookAhead_(settings.shortcuts ? &work.lookAhead : nullptr),
      rhythm_(settings.rhythm[channel] != 0),
      playPassages_(settings.shortcuts && !settings.debug),
      interval_(std::clamp(settings.interval, 1, MaxInterval)),
      unknownProgramVoices_(settings.unknownProgramVoices),
      tones_(settings.tones),
      tick_(work.walk.tick) {
  nav_.passChainsAtOnce = playPassages_;
  if (tones_) state_.toneMap = static_cast<std::uint8_t>(tones_->defaultMap);
  work_.passages.forget();
  programChanged();
}

// Notes: a melodic note covers the cells it sounds; a drum note its first.
ZELT2_WALK_STEP CountWalk::Step CountWalk::note(const RcpEvent& e) {
  if (rhythm_) {
    if (unknownUnmet_ && sounds(e)) {
      work_.notes.addUnknown(state_.trackIndex, map_.currentMeasure, state_.bank, state_.program,
                             true, state_.toneMap);
      unknownUnmet_ = false;
    }
    addRhythmNote(e, tick_, drumKeys_, buffer_);
    state_.work1 = e.velocity;
  } else {
    if (unknownUnmet_ && e.gate != 0 && e.velocity != 0) {
      work_.notes.addUnknown(state_.trackIndex, map_.currentMeasure, state_.bank, state_.program,
                             false, state_.toneMap);
      unknownUnmet_ = false;
    }
    buffer_.add(tick_, melodicCells(in_, e, lookAhead_), voices_);
  }
  return {e.step};
}

// Commands with a step: bank and program changes choose the voices of the
// notes after them.
ZELT2_WALK_STEP CountWalk::Step CountWalk::timedCommand(const RcpEvent& e) {
  if (isControl(e)) {
    state_.work1 = controllerNumber(e);
    state_.work2 = controllerValue(e);
  }
  if (changesVoices(e)) {
    applyVoiceChange(e, state_.bank, state_.program);
    programChanged();
  } else if (tones_ && tones_->mapsSwitch() && isControl(e, controller::BankSelectLsb)) {
    // The module's map: chosen, as the bank is, for the notes after it.
    state_.toneMap =
        static_cast<std::uint8_t>(tones_->mapAfterBankLsb(state_.toneMap, controllerValue(e)));
    programChanged();
  }
  return {e.step};
}

// Measure end, same measure, repeat start and repeat end: none takes time.
// The repeat end of a repeat with passes to come leaves them to the play of
// its passage, where the shortcuts allow.
ZELT2_WALK_STEP CountWalk::Step CountWalk::navigation(const RcpEvent& e, WalkBound& bound) {
  Step step;
  step.walked = e.command == cmd::RepeatStart || e.command == cmd::RepeatEnd;
  if (e.command == cmd::RepeatEnd && playPassages_) {
    step.passes = passesAfterRepeatEnd(nav_, e);
    if (step.passes > 0) return step;
  }
  JumpTarget target;
  if (navigateEvent(in_, e, nav_, state_.trackStart, target) == NavResult::FileEnded) {
    step.fileEnded = true;
    return step;
  }
  if (target.started) {
    state_.work1 = target.measure;
    state_.work2 = target.measure >> 8;
  }
  if (target.linksPassed > 0) bound.passTimeless(target.linksPassed);
  return step;
}

WalkEnd CountWalk::trackEnd(const RcpEvent& e) {
  closeInterval(buffer_, map_, interval_, channel_, true, debug_);
  if (debug_) printWalkLine(e, 0);
  // A start tick beyond the first slot leaves time to close when the track
  // ends before any event took time.
  if (closeSlots()) printLine(console_, "Over flow  %d ch\n", channel_ + 1);
  return end(WalkEnd::TrackEnded);
}

WalkEnd CountWalk::fileEnd() {
  return stop(WalkEnd::FileEnded);
}

ZELT2_WALK_STEP bool CountWalk::afterStep(const RcpEvent& e, const Step& step, WalkBound& bound,
                                          WalkEnd& how) {
  if (step.walked) {
    nav_.eventSinceJump = true;
    nav_.measureHasEvents = true;
  }
  if (step.ticks > 0) {
    tick_ = static_cast<std::int16_t>(tick_ + step.ticks);
    nav_.ticksWalked += static_cast<std::uint32_t>(step.ticks);
  }
  if (debug_) printWalkLine(e, step.ticks);
  // A loop in which no time passes (the navigation bounds the known ones;
  // the bound bounds any other) ends the walk as the track's end would.
  if (bound.step(step.ticks)) {
    how = stop(WalkEnd::Stalled);
    return true;
  }
  if ((tick_ >= interval_ && closeSlots()) || (step.passes > 0 && playPasses(step.passes, bound))) {
    printLine(console_, "Over flow  %d ch\n", channel_ + 1);
    how = end(WalkEnd::Limit);
    return true;
  }
  return false;
}

// Plays the passes of the innermost repeat still to come from the list of
// its passage where that is playable, and goes on with the rest as the
// navigation does.
ZELT2_WALK_STEP bool CountWalk::playPasses(int passes, WalkBound& walkBound) {
  RepeatPassage& p = work_.passages.at(nav_.repeatDepth);
  const StreamPos start = nav_.levels[nav_.repeatDepth].start;
  const StreamPos repeatEnd = in_.position() - EventSize;
  if (p.start != start || p.end != repeatEnd || p.voices != voices_ || p.drumKeys != drumKeys_) {
    const PassageSound sound{rhythm_, voices_, drumKeys_, tones_ && tones_->mapsSwitch()};
    readPassage(in_, start, repeatEnd, nav_.repeatDepth, sound, work_.lookAhead, p);
  }
  // The walk's bound stays in registers: it comes here as a copy and goes
  // back after the play.
  WalkBound bound = walkBound;
  const PlayResult played =
      playPassage(p, passes, tick_, bound, nav_, buffer_, map_, interval_, channel_);
  walkBound = bound;
  if (played.limit) return true;
  resumeRepeat(in_, nav_, played.passesLeft);
  return false;
}

ZELT2_WALK_STEP bool CountWalk::closeSlots() {
  int added = 0;
  zelt2::closeSlots(buffer_, map_, tick_, interval_, channel_, debug_, added);
  return atMeasureLimit(map_);
}

// The steps of note(), timedCommand() and the untimed commands, the measure
// end of the main flow, the end of a referenced measure, the repeat start,
// and what afterStep() does after each, for the events that take no other
// navigation and change no voices: the stream's window is
// read in place, and the tick and the bound stay in registers between the
// slot closes. The run stops short of any event that could pass the bound.
// A look-ahead reads the stream: the window is taken again after it. A run
// starts only at an event that may be plain: navigation follows navigation
// in many songs, and each run costs its set-up.
ZELT2_WALK_STEP bool CountWalk::walkPlainEvents(WalkBound& walkBound, WalkEnd& how) {
  std::size_t available = 0;
  const std::uint8_t* first = in_.peek(available);
  if (available < EventSize ||
      (first[0] >= cmd::RepeatEnd && first[0] != cmd::MeasureEnd && first[0] != cmd::RepeatStart)) {
    return false;
  }
  const std::uint8_t* last = first + (available - available % EventSize);
  const std::uint8_t* at = first;
  TickBuffer& buffer = buffer_;
  NavigationState& nav = nav_;
  // The walk's settings and voices are read where they are: copies would
  // cost each run more than they save it.
  // A module that picks its map by the bank select LSB: it changes voices.
  const bool bankLsbChangesVoices = tones_ && tones_->mapsSwitch();
  // The bound in registers: the events walked and the count at the last
  // event that took time. No event of the run can pass the bound before
  // stopAt; the event there goes to the step of its own.
  std::uint32_t events = walkBound.events;
  std::uint32_t timedAt = events - walkBound.eventsWithoutTime;
  const std::uint32_t stopAt = events + walkBound.roomForEvents();
  int tick = tick_;
  std::uint32_t ticksWalked = 0;
  // The stream's position and the state go back: the walk goes on (or
  // ends) after the event before at.
  auto handBack = [&] {
    in_.seek(in_.position() + static_cast<StreamPos>(at - first));
    tick_ = tick;
    walkBound.events = events;
    walkBound.eventsWithoutTime = events - timedAt;
    nav.ticksWalked += ticksWalked;
  };
  while (at != last && events != stopAt) {
    const RcpEvent e = eventAt(at);
    const std::uint8_t* next = at + EventSize;
    bool walked = true;
    int ticks = e.step;
    if (isNote(e)) {
      if (rhythm_) {
        // A drum set the module lacks is noted by the note's own step.
        if (unknownUnmet_ && sounds(e)) break;
        addRhythmNote(e, tick, drumKeys_, buffer);
      } else {
        const int gate = soundingGate(e);
        if (unknownUnmet_ && gate != 0) break;
        if (e.step >= gate) {
          buffer.add(tick, gate, voices_);
        } else {
          // The look-ahead starts right after the note.
          in_.seek(in_.position() + static_cast<StreamPos>(next - first));
          buffer.add(tick, melodicCells(in_, e, lookAhead_), voices_);
          first = in_.peek(available);
          last = first + (available - available % EventSize);
          next = first;
        }
      }
    } else if (takesTime(e)) {
      if (changesVoices(e)) break;
      if (bankLsbChangesVoices && isControl(e, controller::BankSelectLsb)) break;
    } else if (e.command == cmd::MeasureEnd) {
      if (!passMeasureEndInMainFlow(nav)) {
        // The end of a referenced measure: the walk goes back, and the
        // window is taken again there. A repeat opened in one takes the
        // step of its own.
        if (!nav.inJump) break;
        nav.ticksWalked += ticksWalked;
        ticksWalked = 0;
        in_.seek(leaveJump(nav));
        first = in_.peek(available);
        last = first + (available - available % EventSize);
        next = first;
      }
      walked = false;
      ticks = 0;
    } else if (e.command == cmd::RepeatStart) {
      startRepeat(nav, in_.position() + static_cast<StreamPos>(next - first));
      ticks = 0;
    } else if (e.command == cmd::SameMeasure || e.command == cmd::RepeatEnd || isTrackEnd(e)) {
      break;
    } else {
      walked = e.command == cmd::KeyChange || e.command == cmd::CommentStart ||
               e.command == cmd::Continuation;
      ticks = 0;
    }
    at = next;
    if (walked) {
      nav.eventSinceJump = true;
      nav.measureHasEvents = true;
    }
    tick = static_cast<std::int16_t>(tick + ticks);
    ticksWalked += static_cast<std::uint32_t>(ticks);
    ++events;
    if (ticks > 0) timedAt = events;
    if (tick >= interval_) {
      tick_ = tick;
      const bool limit = closeSlots();
      tick = tick_;
      if (limit) {
        handBack();
        printLine(console_, "Over flow  %d ch\n", channel_ + 1);
        how = end(WalkEnd::Limit);
        return true;
      }
    }
  }
  handBack();
  return false;
}

WalkEnd CountWalk::end(WalkEnd how) {
  state_.tick = static_cast<std::int16_t>(tick_);
  return how;
}

WalkEnd CountWalk::stop(WalkEnd how) {
  closeInterval(buffer_, map_, interval_, channel_, true, debug_);
  return end(how);
}

// The file ended here or inside this event: a track end event cut short
// still ends the track.
bool CountWalk::trackEndCutShort() {
  const StreamPos fileEnd = in_.position();
  in_.seek(fileEnd - (fileEnd - state_.trackStart) % EventSize);
  const bool cut = in_.get() == cmd::TrackEnd;
  in_.seek(fileEnd);
  return cut;
}

ZELT2_WALK_STEP void CountWalk::programChanged() {
  if (tones_) {
    const int map = state_.toneMap;
    voices_ = tones_->voices(map, state_.bank, state_.program);
    drumKeys_ = tones_->drumKeys(map, state_.program).data();
    unknownUnmet_ = rhythm_ ? tones_->drumSet(map, state_.program) < 0 : voices_ == 0;
    return;
  }
  voices_ = lookupVoices(table_, state_.bank, state_.program, unknownProgramVoices_);
  drumKeys_ = rhythmKitKeys(state_.program).data();
  // The kit rules know every drum kit.
  unknownUnmet_ = !rhythm_ && voiceEntry(table_, state_.bank, state_.program) == VoiceUnknown;
}

// The "-DEBUG" line of one walked event: command, step, the two working
// values, the tick, whether the walk is in a referenced measure, whether an
// event was walked since the jump, the measure count and the track.
void CountWalk::printWalkLine(const RcpEvent& e, int step) {
  printLine(console_, "%2x %2x %2x %2x  %2x S:%2x %2x  M:%2d TR:%2d  \n", e.command, step,
            state_.work1, state_.work2, static_cast<unsigned>(static_cast<std::uint16_t>(tick_)),
            nav_.inJump ? 1 : 0, nav_.eventSinceJump ? 1 : 0, nav_.measureCount, state_.trackIndex);
}

WalkEnd CountWalk::run() {
  WalkBound bound;
  for (;;) {
    WalkEnd how = WalkEnd::TrackEnded;
    if (playPassages_ && walkPlainEvents(bound, how)) return how;
    RcpEvent e;
    if (!readEvent(in_, e)) {
      if (!trackEndCutShort()) return fileEnd();
      e = {cmd::TrackEnd, 0, 0, 0};
    }
    Step step;
    if (isNote(e)) {
      step = note(e);
    } else if (takesTime(e)) {
      step = timedCommand(e);
    } else if (e.command == cmd::MeasureEnd || e.command == cmd::SameMeasure ||
               e.command == cmd::RepeatStart || e.command == cmd::RepeatEnd) {
      step = navigation(e, bound);
      if (step.fileEnded) return fileEnd();
    } else if (isTrackEnd(e)) {
      return trackEnd(e);
    } else {
      // Key changes, comments and continuations are walked; the commands
      // without a rule of their own are not.
      step.walked = e.command == cmd::KeyChange || e.command == cmd::CommentStart ||
                    e.command == cmd::Continuation;
    }
    if (afterStep(e, step, bound, how)) return how;
  }
}

}  // namespace zelt2
