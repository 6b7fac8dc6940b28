#include "count/repeat_passage.h"

#include <algorithm>

#include "rcp/rcp_file.h"

namespace zelt2 {

namespace {

using Run = RepeatPassage::Run;

// The figures of a stretch of events read so far.
struct Stretch {
  std::uint64_t events = 0;
  std::uint64_t ticks = 0;
  std::uint64_t measureEnds = 0;
  std::uint64_t eventsAfterTime = 0;  // events after the last one with time
};

// Appends count steps, to the last run when it is the same step and not
// below floor.
bool appendRun(RepeatPassage& p, const Run& step, std::uint64_t count, int floor) {
  if (p.runCount > floor) {
    Run& last = p.runs[p.runCount - 1];
    if (last.cells == step.cells && last.voices == step.voices && last.ticks == step.ticks) {
      last.count += count;
      return true;
    }
  }
  if (p.runCount == RepeatPassage::MaxRuns) return false;
  p.runs[p.runCount] = step;
  p.runs[p.runCount].count = count;
  ++p.runCount;
  return true;
}

struct Reader {
  ReadStream& in;
  StreamPos end;             // the passage's own repeat end
  const PassageSound sound;  // a copy: read on every event
  LookAheadCache& cache;
  RepeatPassage& p;
  // The runs a step may join: a nested repeat's first step starts a run of
  // its own, so that the repeat's runs can be counted again.
  int floor = 0;

  // Reads events into p and s: for the passage itself (nested false) up to
  // its repeat end at end; for a repeat nested in it up to the nested
  // repeat's end, which it reads (times then holds its count). false when
  // the stretch cannot be played from a list.
  bool read(int depth, bool nested, Stretch& s, int& times) {
    for (;;) {
      if (in.position() >= end) return !nested && in.position() == end;
      RcpEvent e;
      if (!readEvent(in, e)) return false;
      int cells = 0;
      std::uint8_t stepVoices = sound.voices;
      if (isNote(e)) {
        if (!sound.rhythm) {
          cells = melodicCells(in, e, &cache);
        } else if (sounds(e)) {
          cells = 1;
          stepVoices = sound.drumKeys[e.command];
        }
      } else if (takesTime(e)) {
        // A bank or program change would change the voices of later passes.
        if (changesVoices(e)) return false;
        if (sound.bankLsbChangesVoices && isControl(e, controller::BankSelectLsb)) return false;
      } else if (e.command == cmd::RepeatEnd) {
        if (!nested) return false;
        times = repeatTimes(e);
        return true;
      } else if (e.command == cmd::RepeatStart) {
        ++s.events;
        if (!readNested(depth + 1, s)) return false;
        continue;
      } else if (e.command == cmd::MeasureEnd) {
        ++s.measureEnds;
      } else if (e.command == cmd::SameMeasure || e.command == cmd::TrackEnd) {
        return false;
      }
      ++s.events;
      const int ticks = takesTime(e) ? e.step : 0;
      if ((cells > 0 || ticks > 0) && !appendRun(p,
                                                 {static_cast<std::uint8_t>(cells), stepVoices,
                                                  static_cast<std::uint8_t>(ticks), 1},
                                                 1, floor)) {
        return false;
      }
      if (ticks > 0) {
        s.ticks += static_cast<std::uint64_t>(ticks);
        s.eventsAfterTime = 0;
      } else {
        ++s.eventsAfterTime;
      }
    }
  }

  // A repeat nested in the passage, at depth: its passage is unrolled into
  // the runs (a passage of one run just counts more steps).
  bool readNested(int depth, Stretch& s) {
    // Deeper repeats are played once with their repeat end passed over:
    // not a passage of its own.
    if (depth > MaxRepeatDepth) return false;
    const int first = p.runCount;
    const int outerFloor = floor;
    floor = first;
    Stretch inner;
    int times = 1;
    if (!read(depth, true, inner, times)) return false;
    // A nested passage without time is left to the walk's bound on events
    // without time.
    if (inner.ticks == 0) return false;
    const auto n = static_cast<std::uint64_t>(times);
    const int last = p.runCount;
    if (last - first == 1) {
      p.runs[first].count *= n;
    } else {
      // The first copy's first step may join the repeat's last run: that
      // run is copied as it was read.
      const Run tail = p.runs[last - 1];
      for (std::uint64_t k = 1; k < n; ++k) {
        for (int r = first; r < last; ++r) {
          const Run& step = r == last - 1 ? tail : p.runs[r];
          if (!appendRun(p, step, step.count, floor)) return false;
        }
      }
    }
    floor = outerFloor;
    // Each pass ends with the nested repeat end.
    s.events += n * (inner.events + 1);
    s.ticks += n * inner.ticks;
    s.measureEnds += n * inner.measureEnds;
    s.eventsAfterTime = inner.eventsAfterTime + 1;
    return true;
  }
};

// Where a slot close of the play left it.
struct Mark {
  bool set = false;
  int tick = 0;
  int run = 0;
  std::uint64_t step = 0;  // the step of the run
  int passes = 0;          // passes still to play, the one under way included
  // Not cleared (a play makes a mark for every call): read only once set.
  std::array<std::uint8_t, TickBuffer::StepCount> cells;
};

void addToSlots(MeasureVoiceMap& map, int channel, std::uint64_t slots, int count) {
  // Adding 0 leaves the cells as they are, and their row unwritten.
  const bool adds = (count & 0xFF) != 0;
  for (std::uint64_t k = 0; k < slots; ++k) {
    if (adds) {
      std::uint8_t& cell = map.at(channel, map.currentMeasure);
      cell = static_cast<std::uint8_t>(cell + count);
    }
    ++map.currentMeasure;
  }
  map.lastMeasure = std::max(map.lastMeasure, map.currentMeasure);
}

// Spans of span passes each, one slot closed in each, that a steady play
// can pass at once from the middle of a pass with passes still to play
// (the one under way included): every pass start they take must still
// find passes left and room for a whole pass under the walk's bound on
// events, and the slots they close stay below the measure limit (the play
// closes the last ones itself).
std::uint64_t spansOfPasses(int passes, int span, std::uint64_t eventsWalked, std::uint64_t events,
                            int measure) {
  if (span <= 0) return 0;
  // Pass starts with room: eventsWalked + (k + 1) * events <= the bound.
  const std::uint64_t room = WalkBound::passesWithRoom(eventsWalked, events);
  if (room == 0) return 0;
  const std::uint64_t starts =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(passes - 1), room - 1);
  return std::min<std::uint64_t>(starts / static_cast<std::uint64_t>(span),
                                 static_cast<std::uint64_t>(MeasureLimit - 1 - measure));
}

// A close of the play: in run r at tick, closing `closes` slots that each
// got `added` voices, with `done` passes of the run of passes played.
struct Close {
  int run = 0;
  int tick = 0;
  int closes = 0;
  int added = 0;
  int done = 0;
};

// The steady-state skip. A close that meets the play as the close before
// left it (one slot closed, at the same tick of the same run, the buffer's
// steps the same) has found a span that repeats from there on. With the
// same passes to go it is a span of steps of this run: the repeats of it
// that the rest of the run holds are passed at once (k moves on). At the
// same step of an earlier pass it is a span of whole passes: the repeats
// of it that the bound leaves room for are passed at once (passes, played
// and the bound move on), and the run of passes ends there (true). The
// close is then the mark for the next.
inline bool passSteadySpans(Mark& mark, const Close& c, const Run& run, std::uint64_t& k,
                            const TickBuffer& buffer, int& passes, std::uint64_t& played,
                            WalkBound& bound, std::uint64_t events, MeasureVoiceMap& map,
                            int channel) {
  bool passedSpans = false;
  const int left = passes - c.done;
  if (c.closes == 1 && mark.set && mark.tick == c.tick && mark.run == c.run &&
      std::equal(mark.cells.begin(), mark.cells.end(), buffer.steps())) {
    if (mark.passes == left) {
      const std::uint64_t span = k - mark.step;
      const std::uint64_t spans = std::min<std::uint64_t>(
          (run.count - 1 - k) / span,
          static_cast<std::uint64_t>(MeasureLimit - 1 - map.currentMeasure));
      addToSlots(map, channel, spans, c.added);
      k += spans * span;
    } else if (mark.step == k) {
      const int span = mark.passes - left;
      const std::uint64_t spans =
          spansOfPasses(left, span, bound.events + c.done * events, events, map.currentMeasure);
      if (spans > 0) {
        addToSlots(map, channel, spans, c.added);
        const std::uint64_t passed = spans * static_cast<std::uint64_t>(span);
        passes -= static_cast<int>(passed);
        played += passed;
        bound.events += static_cast<std::uint32_t>(passed * events);
        passedSpans = true;
      }
    }
  }
  mark.set = true;
  mark.tick = c.tick;
  mark.run = c.run;
  mark.step = k;
  mark.passes = passes - c.done;
  std::copy_n(buffer.steps(), TickBuffer::StepCount, mark.cells.begin());
  return passedSpans;
}

}  // namespace

void readPassage(ReadStream& in, StreamPos start, StreamPos end, int depth,
                 const PassageSound& sound, LookAheadCache& cache, RepeatPassage& p) {
  p.start = start;
  p.end = end;
  p.voices = sound.voices;
  p.drumKeys = sound.drumKeys;
  p.runCount = 0;
  in.seek(start);
  Reader reader{in, end, sound, cache, p};
  Stretch s;
  int times = 1;
  const bool readable = reader.read(depth, false, s, times);
  // The repeat end.
  p.events = s.events + 1;
  p.ticks = s.ticks;
  p.measureEnds = s.measureEnds;
  p.eventsAfterTime = s.eventsAfterTime + 1;
  p.playable = readable && p.ticks > 0;
  p.longestCells = 0;
  for (int r = 0; r < p.runCount; ++r)
    p.longestCells = std::max(p.longestCells, int{p.runs[r].cells});
  in.seek(end + EventSize);
}

PlayResult playPassage(const RepeatPassage& p, int passes, int& walkTick, WalkBound& bound,
                       NavigationState& nav, TickBuffer& buffer, MeasureVoiceMap& map, int interval,
                       int channel) {
  // The passage's figures and the tick in locals: the cells written below
  // could be any byte to the compiler.
  const std::uint64_t events = p.events;
  const Run* const runs = p.runs.data();
  const int runCount = p.runCount;
  int tick = walkTick;
  std::uint64_t played = 0;  // passes played
  Mark mark;
  PlayResult result;
  // The notes are added without marking their blocks: the cells from
  // marked on up to the tick plus the longest run's cells are marked before
  // each close and at the end.
  int marked = tick;
  // Runs of passes that the walk's bounds leave room for; a run of passes
  // ends early after spans of passes have been passed at once.
  while (p.playable && passes > 0 && bound.roomWithoutTime(events)) {
    // Pass starts with room for a whole pass under the bound on events.
    const std::uint64_t room = WalkBound::passesWithRoom(bound.events, events);
    const int playing =
        static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(passes), room));
    if (playing == 0) break;
    int done = 0;  // passes played to their end
    bool passedSpans = false;
    while (done < playing && !passedSpans) {
      for (int r = 0; r < runCount; ++r) {
        const Run& run = runs[r];
        if (run.ticks == 0) {
          // Steps at one tick: their voices add up there.
          buffer.addToMarked(tick, run.cells, static_cast<std::uint8_t>(run.voices * run.count));
          continue;
        }
        // From the run's start and after each close, the notes whose step
        // leaves the tick inside the slot are added at once, without a
        // test of the tick after each (in a run of a few notes the division
        // would cost more than it saves).
        std::uint64_t k = 0;
        auto addUpToTheClose = [&] {
          if (run.count - k < 4 || tick < 0 || tick >= interval) return;
          const std::uint64_t fit = static_cast<std::uint64_t>((interval - 1 - tick) / run.ticks);
          const std::uint64_t n = std::min(fit, run.count - k);
          buffer.addNotesToMarked(tick, run.cells, run.voices, run.ticks, n);
          tick += static_cast<int>(n) * run.ticks;
          k += n;
        };
        addUpToTheClose();
        for (; k < run.count; ++k) {
          buffer.addToMarked(tick, run.cells, run.voices);
          tick = static_cast<std::int16_t>(tick + run.ticks);
          if (tick < interval) [[likely]]
            continue;
          buffer.markCells(marked, tick + p.longestCells);
          int added = 0;
          const int closes = closeSlots(buffer, map, tick, interval, channel, nullptr, added);
          marked = tick;
          if (atMeasureLimit(map)) {
            walkTick = tick;
            result.limit = true;
            return result;
          }
          const Close close{r, tick, closes, added, done};
          if (passSteadySpans(mark, close, run, k, buffer, passes, played, bound, events, map,
                              channel)) {
            passedSpans = true;
          }
          ++k;
          addUpToTheClose();
          --k;  // the loop moves it on
        }
      }
      ++done;
    }
    played += static_cast<std::uint64_t>(done);
    bound.events += static_cast<std::uint32_t>(static_cast<std::uint64_t>(done) * events);
    passes -= done;
    bound.eventsWithoutTime = static_cast<std::uint32_t>(p.eventsAfterTime);
  }
  buffer.markCells(marked, tick + p.longestCells);
  nav.ticksWalked += static_cast<std::uint32_t>(played * p.ticks);
  nav.measureCount = static_cast<std::uint8_t>(nav.measureCount + played * p.measureEnds);
  walkTick = tick;
  result.passesLeft = passes;
  return result;
}

}  // namespace zelt2
