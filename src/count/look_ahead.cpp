#include "count/look_ahead.h"

#include <algorithm>

#include "rcp/rcp_file.h"

namespace zelt2 {

namespace {

// Events that leave the remaining gate as it is: no step time, or step 0.
// The track end is not one of them: it ends every scan.
bool takesNoTime(const RcpEvent& e) {
  if (isTrackEnd(e)) return false;
  return !takesTime(e) || e.step == 0;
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
  LookAheadCache::Run& run = cache.runs[cache.nextRun];
  cache.nextRun = (cache.nextRun + 1) % LookAheadCache::Runs;
  run.keys.fill(0);
  in.seek(start);
  RcpEvent e;
  for (;;) {
    StreamPos p = in.position();
    if (!readEvent(in, e) || !takesNoTime(e)) {
      run.end = p;
      break;
    }
    if (sounds(e)) {
      run.keys[e.command / 64] |= std::uint64_t{1} << (e.command % 64);
      run.last[e.command] = p;
    }
  }
  run.start = start;
  return run;
}

LookAheadCache::Tail& tailFrom(LookAheadCache& cache, StreamPos from) {
  for (auto& tail : cache.tails) {
    if (tail.from == from) return tail;
  }
  LookAheadCache::Tail& tail = cache.tails[cache.nextTail];
  cache.nextTail = (cache.nextTail + 1) % LookAheadCache::Tails;
  tail.from = from;
  tail.scanned = from;
  tail.ticks = 0;
  tail.ended = false;
  tail.firstTick.fill(-1);
  return tail;
}

// The ticks from tail.from up to the first sounding note of key, the track
// end or the file end, or at least need when that lies further on. Reads on
// from where the tail's scans stopped.
int ticksToCut(ReadStream& in, LookAheadCache::Tail& tail, std::uint8_t key, int need) {
  if (tail.firstTick[key] >= 0) return tail.firstTick[key];
  if (tail.ended || tail.ticks >= need) return tail.ticks;
  in.seek(tail.scanned);
  RcpEvent e;
  while (tail.ticks < need) {
    const StreamPos at = in.position();
    if (!readEvent(in, e) || isTrackEnd(e)) {
      tail.scanned = at;
      tail.ended = true;
      return tail.ticks;
    }
    const int before = tail.ticks;
    if (sounds(e) && tail.firstTick[e.command] < 0) {
      tail.firstTick[e.command] = static_cast<std::int16_t>(before);
    }
    if (takesTime(e)) tail.ticks += e.step;
    tail.scanned = in.position();
    if (e.command == key && sounds(e)) return before;
  }
  return tail.ticks;
}

using Ring = LookAheadCache::Ring;

enum class Reached {
  On,      // none of the others: read on
  Cut,     // a sounding note of the key was read
  Enough,  // the ticks read reach the need
  End,     // the track end or the end of the file
  Full,    // the ring holds RingEvents events from keep on
};

// Reads the events after the ring's last one into it, up to the first one
// that settles a note of key whose step ends at the ticks from: a sounding
// note of key, or the one whose step brings the ticks after from to need.
// keep: the oldest event that must stay. passed: the ticks from from to the
// cutting note, or to the ring's end. Reads the events straight from the
// stream's window while they stand there; the ring's ends are held apart
// while it grows (its tables are bytes, which may alias them). Once the
// note is settled, the ring reads on a little further in the window
// (ReadAhead events at most, never past keep's room nor the track end):
// the notes after it mostly find their cut there, without a read of their
// own.
constexpr std::uint64_t ReadAhead = 16;

// One event read into the ring at n (the ring's tables and the ticks before
// it); false for the track end, which is not read in.
inline bool readIntoRing(Ring& ring, const RcpEvent& e, std::uint64_t first, std::uint64_t n,
                         std::uint32_t& ticks) {
  constexpr std::uint64_t Events = LookAheadCache::RingEvents;
  const std::size_t slot = n % Events;
  if (sounds(e)) {
    ring.key[slot] = e.command;
    ring.ticks[slot] = ticks;
    ring.step[slot] = e.step;
    ring.nextOfKey[slot] = 0;
    const std::uint64_t last = ring.lastOfKey[e.command];
    if (last >= first && n - last < Events) {
      ring.nextOfKey[last % Events] = static_cast<std::uint16_t>(n - last);
    }
    ring.lastOfKey[e.command] = n;
    ticks += e.step;  // modulo 2^32
    return true;
  }
  if (isTrackEnd(e)) return false;
  ring.key[slot] = LookAheadCache::NoKey;
  if (takesTime(e)) ticks += e.step;
  return true;
}

// ahead: whether to read on once the note is settled.
Reached extendRing(ReadStream& in, Ring& ring, std::uint64_t keep, std::uint8_t key,
                   std::uint32_t from, std::uint32_t need, bool ahead, std::uint32_t& passed) {
  constexpr std::uint64_t Events = LookAheadCache::RingEvents;
  const std::uint64_t first = ring.first;
  const std::uint64_t full = keep + Events;  // the event that would push keep out
  const std::uint64_t startEnd = ring.end;
  const StreamPos startPos = ring.endPos;
  std::uint64_t n = ring.end;
  std::uint32_t ticks = ring.endTicks;
  Reached reached = Reached::On;
  while (reached == Reached::On) {
    in.seek(startPos + (n - startEnd) * EventSize);
    std::size_t bytes = 0;
    const std::uint8_t* next = in.peek(bytes);
    std::uint8_t one[EventSize];
    if (bytes < EventSize) {
      // The next event crosses the window's end, or stands outside it.
      if (!in.read(one, EventSize)) {
        reached = Reached::End;
        ring.ended = true;
        break;
      }
      next = one;
      bytes = EventSize;
    }
    const std::uint8_t* const stop = next + bytes / EventSize * EventSize;
    for (; next != stop; next += EventSize) {
      const RcpEvent e = eventAt(next);
      if (n == full) {
        reached = Reached::Full;
        break;
      }
      const std::uint32_t before = ticks;
      if (!readIntoRing(ring, e, first, n, ticks)) {
        reached = Reached::End;
        ring.ended = true;
        break;
      }
      ++n;
      if (sounds(e) && e.command == key) {
        reached = Reached::Cut;
        passed = before - from;
        break;
      }
      if (ticks - from >= need) {
        reached = Reached::Enough;
        passed = ticks - from;
        break;
      }
    }
    if (ahead && (reached == Reached::Cut || reached == Reached::Enough) && next != stop) {
      // Reads on in the window, with no note to settle.
      const std::uint64_t to = std::min(n + ReadAhead, full);
      for (next += EventSize; n < to && next != stop; next += EventSize) {
        if (!readIntoRing(ring, eventAt(next), first, n, ticks)) {
          ring.ended = true;
          break;
        }
        ++n;
      }
    }
  }
  if (reached == Reached::End || reached == Reached::Full) passed = ticks - from;
  ring.endPos = startPos + (n - startEnd) * EventSize;
  ring.end = n;
  ring.endTicks = ticks;
  return reached;
}

// The sounding length from the ring, for a note of key that stands right
// before mark; false when the events it needs do not fit. A note inside
// the ring finds its cut by its link, or looks on from the ring's end; any
// other starts the ring again after it.
bool ringSoundingLength(ReadStream& in, Ring& ring, std::uint8_t key, int step, int gate,
                        StreamPos mark, int& length) {
  // The bytes from the note to the ring's end: inside when the note is one
  // of the events held.
  const StreamPos back = ring.endPos - (mark - EventSize);
  const std::uint64_t held =
      std::min(ring.end - ring.first, LookAheadCache::RingEvents) * EventSize;
  std::uint64_t keep = ring.end;
  std::uint32_t from = ring.endTicks;  // the ticks where the note's step ends
  bool inside = back % EventSize == 0 && back - 1 < held;
  if (inside) {
    const std::uint64_t at = ring.end - back / EventSize;
    const std::size_t slot = at % LookAheadCache::RingEvents;
    inside = ring.key[slot] == key;
    if (inside) {
      from = ring.ticks[slot] + ring.step[slot];
      if (const std::uint16_t toCut = ring.nextOfKey[slot]; toCut != 0) {
        const std::uint32_t passed = ring.ticks[(at + toCut) % LookAheadCache::RingEvents] - from;
        length = static_cast<int>(std::min<std::int64_t>(gate, std::int64_t{step} + passed));
        return true;
      }
      keep = at;
    }
  }
  if (!inside) ring.restart(mark);
  const auto need = static_cast<std::uint32_t>(gate - step);
  std::uint32_t passed = ring.endTicks - from;
  if (passed < need && !ring.ended &&
      extendRing(in, ring, keep, key, from, need, inside, passed) == Reached::Full) {
    return false;
  }
  length = static_cast<int>(std::min<std::int64_t>(gate, std::int64_t{step} + passed));
  return true;
}

// The plain scan stops at the first sounding note of the key, at the track
// end or the file end, or once the ticks read reach gate - step; the length
// is step plus the ticks up to where it stopped, and at most gate. So it is
// min(gate, step + T), T the ticks from the note to the first stop, which
// depends on the note's place and key alone: the events right after the
// note that take no time add nothing to T, and a sounding note of the key
// among them makes T 0; otherwise T is counted from the end of that stretch.
// Kept apart from the ring's path, which most notes take, so that this one
// does not weigh on it.
[[gnu::noinline]] int stretchSoundingLength(ReadStream& in, std::uint8_t key, int step, int gate,
                                            LookAheadCache& cache, StreamPos mark) {
  in.seek(mark);
  int length = step;
  const int need = gate - step;
  StreamPos from = mark;
  bool cut = false;
  const LookAheadCache::Run* run = findRun(cache, mark);
  if (!run) {
    // A note followed at once by an event that takes time (or ends the
    // track) looks on from there; otherwise the stretch is remembered.
    RcpEvent e;
    if (readEvent(in, e) && takesNoTime(e)) run = &rememberRun(cache, in, mark);
  }
  if (run) {
    const bool has = (run->keys[key / 64] >> (key % 64)) & 1u;
    cut = has && run->last[key] >= mark;
    from = run->end;
  }
  if (!cut) length = std::min(gate, step + ticksToCut(in, tailFrom(cache, from), key, need));
  in.seek(mark);
  return length;
}

}  // namespace

int lookAheadSoundingLength(ReadStream& in, std::uint8_t key, int step, int gate,
                            LookAheadCache& cache) {
  const StreamPos mark = in.position();
  int length = step;
  if (ringSoundingLength(in, cache.ring, key, step, gate, mark, length)) {
    in.seek(mark);
    return length;
  }
  return stretchSoundingLength(in, key, step, gate, cache, mark);
}

}  // namespace zelt2
