#include "count/note_voices.h"

#include <algorithm>

#include "rcp/rcp_file.h"

namespace {

// Events that leave the remaining gate as it is: no step time, or step 0.
// The track end is not one of them: it ends every scan.
bool takesNoTime(const RcpEvent& e) {
  if (isTrackEnd(e)) return false;
  return !takesTime(e) || e.step == 0;
}

bool sounds(const RcpEvent& e) {
  return isNote(e) && e.gate != 0 && e.velocity != 0;
}

const LookAheadCache::Run* findRun(const LookAheadCache& cache, StreamPos p) {
  for (const auto& run : cache.runs) {
    if (run.start != LookAheadCache::None && run.start <= p && p < run.end) return &run;
  }
  return nullptr;
}

// Reads the stretch of no-time events from start and remembers it; the
// stream is left anywhere (the caller seeks back).
const LookAheadCache::Run& rememberRun(LookAheadCache& cache, ReadStream& in, StreamPos start) {
  LookAheadCache::Run& run = cache.runs[cache.next];
  cache.next = (cache.next + 1) % LookAheadCache::Runs;
  run.first.fill(LookAheadCache::None);
  run.last.fill(LookAheadCache::None);
  in.seek(start);
  RcpEvent e;
  for (;;) {
    StreamPos p = in.position();
    if (!readEvent(in, e) || !takesNoTime(e)) {
      run.end = p;
      break;
    }
    if (sounds(e)) {
      if (run.first[e.command] == LookAheadCache::None) run.first[e.command] = p;
      run.last[e.command] = p;
    }
  }
  run.start = start;
  return run;
}

}  // namespace

int soundingLength(ReadStream& in, std::uint8_t key, int step, int gate, LookAheadCache* cache) {
  const StreamPos mark = in.position();
  int remaining = gate - step;
  int length = step;
  // The stretch of no-time events the scan is in, and whether a remembered
  // stretch is known to hold the cutting note (it is then read plainly).
  int quietEvents = 0;
  StreamPos quietStart = mark;
  bool cutAhead = false;
  RcpEvent e;
  while (remaining > 0) {
    StreamPos p = in.position();
    if (cache && !cutAhead) {
      const LookAheadCache::Run* run = findRun(*cache, p);
      if (!run && quietEvents >= LookAheadCache::MinRunEvents) {
        run = &rememberRun(*cache, in, quietStart);
        in.seek(p);
      }
      if (run) {
        StreamPos last = run->last[key];
        if (last == LookAheadCache::None || last < p) {
          in.seek(run->end);  // nothing in the rest of the stretch cuts the note
          quietEvents = 0;
          continue;
        }
        if (p == run->start) break;  // cut at run->first[key]; no time lies before it
        cutAhead = true;
      }
    }
    if (!readEvent(in, e) || isTrackEnd(e)) break;
    if (e.command == key && e.gate != 0 && e.velocity != 0) break;
    if (takesTime(e)) {
      remaining -= e.step;
      length += e.step;
    }
    if (takesNoTime(e)) {
      if (quietEvents++ == 0) quietStart = p;
    } else {
      quietEvents = 0;
      cutAhead = false;
    }
  }
  in.seek(mark);
  if (remaining < 0) length = gate;
  return length;
}

int countMelodicNote(ReadStream& in, std::uint8_t key, int tick, std::uint8_t voices,
                     TickBuffer& buffer, LookAheadCache* cache) {
  std::uint8_t b[3];
  if (!in.read(b, 3)) return NoteFileEnded;
  const int step = b[0];
  const int gate = b[2] == 0 ? 0 : b[1];
  if (step >= gate) {
    buffer.add(tick, gate, voices);
  } else {
    int length = soundingLength(in, key, step, gate, cache);
    if (length > 1) buffer.add(tick, length - 1, voices);
  }
  return step;
}

std::uint8_t rhythmKitVoices(std::uint8_t program, std::uint8_t key) {
  static constexpr std::uint8_t Kit24[] = {52};
  static constexpr std::uint8_t Kit48[] = {88};
  static constexpr std::uint8_t Kit56[] = {58, 62, 66, 69, 71, 75, 78, 79, 83, 84};
  static constexpr std::uint8_t Kit127[] = {82, 86, 90, 93, 95, 99, 102, 103, 107, 108};
  auto in = [key](const auto& keys) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
  };
  bool two = false;
  switch (program) {
    case 24:
      two = in(Kit24);
      break;
    case 48:
      two = in(Kit48);
      break;
    case 56:
      two = in(Kit56);
      break;
    case 127:
      two = in(Kit127);
      break;
    default:
      break;
  }
  return two ? 2 : 1;
}

int countRhythmNote(ReadStream& in, std::uint8_t key, int tick, std::uint8_t program,
                    TickBuffer& buffer, std::uint8_t* velocity) {
  std::uint8_t b[3];
  if (!in.read(b, 3)) return NoteFileEnded;
  if (velocity) *velocity = b[2];
  if (b[1] != 0 && b[2] != 0) buffer.add(tick, 1, rhythmKitVoices(program, key));
  return b[0];
}
