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

void restartRing(Ring& ring, StreamPos at) {
  ring.firstPos = at;
  ring.first = 0;
  ring.end = 0;
  ring.endTicks = 0;
  ring.ended = false;
  ring.lastOfKey.fill(LookAheadCache::NoNote);
}

// Reads the event after the ring's last one into it. keep: the oldest event
// that must stay. false when the ring is full up to keep.
bool extendRing(ReadStream& in, Ring& ring, std::uint64_t keep) {
  if (ring.end - ring.first == LookAheadCache::RingEvents) {
    if (ring.first == keep) return false;
    ring.firstPos += EventSize;
    ++ring.first;
  }
  in.seek(ring.firstPos + (ring.end - ring.first) * EventSize);
  RcpEvent e;
  if (!readEvent(in, e) || isTrackEnd(e)) {
    ring.ended = true;
    return true;
  }
  const std::uint64_t n = ring.end;
  const std::size_t slot = n % LookAheadCache::RingEvents;
  ring.ticks[slot] = ring.endTicks;
  ring.nextOfKey[slot] = 0;
  ring.key[slot] = LookAheadCache::NoKey;
  if (sounds(e)) {
    ring.key[slot] = e.command;
    const std::uint64_t before = ring.lastOfKey[e.command];
    if (before != LookAheadCache::NoNote && before >= ring.first) {
      ring.nextOfKey[before % LookAheadCache::RingEvents] = static_cast<std::uint16_t>(n - before);
    }
    ring.lastOfKey[e.command] = n;
  }
  if (takesTime(e)) ring.endTicks += e.step;  // modulo 2^32
  ring.end = n + 1;
  return true;
}

std::uint32_t ticksBefore(const Ring& ring, std::uint64_t n) {
  return n == ring.end ? ring.endTicks : ring.ticks[n % LookAheadCache::RingEvents];
}

// The sounding length from the ring, for a note that stands right before
// mark; false when the ring cannot give it (the note is not a sounding note
// of key, or the events it needs do not fit).
bool ringSoundingLength(ReadStream& in, Ring& ring, std::uint8_t key, int step, int gate,
                        StreamPos mark, int& length) {
  std::uint64_t at = 0;  // the note's event in the ring
  const bool inside = ring.firstPos != LookAheadCache::None && mark >= ring.firstPos + EventSize &&
                      (mark - ring.firstPos) % EventSize == 0 &&
                      ring.first + (mark - ring.firstPos) / EventSize <= ring.end;
  if (inside) {
    at = ring.first + (mark - ring.firstPos) / EventSize - 1;
  } else {
    restartRing(ring, mark - EventSize);
  }
  if (at == ring.end && !extendRing(in, ring, at)) return false;
  if (at == ring.end || ring.key[at % LookAheadCache::RingEvents] != key) return false;
  const std::uint32_t from = ticksBefore(ring, at + 1);
  const std::int64_t need = gate - step;
  // The ticks from the end of the note's step to a tick count of the ring.
  auto ticksTo = [&](std::uint32_t before) {
    return std::int64_t{static_cast<std::uint32_t>(before - from)};
  };
  for (;;) {
    const std::uint16_t toCut = ring.nextOfKey[at % LookAheadCache::RingEvents];
    if (toCut != 0) {
      const std::uint64_t cut = at + toCut;
      length = static_cast<int>(std::min<std::int64_t>(
          gate, step + ticksTo(ring.ticks[cut % LookAheadCache::RingEvents])));
      return true;
    }
    const std::int64_t passed = ticksTo(ring.endTicks);
    if (passed >= need || ring.ended) {
      length = static_cast<int>(std::min<std::int64_t>(gate, step + passed));
      return true;
    }
    if (!extendRing(in, ring, at)) return false;
  }
}

}  // namespace

// The plain scan stops at the first sounding note of the key, at the track
// end or the file end, or once the ticks read reach gate - step; the length
// is step plus the ticks up to where it stopped, and at most gate. So it is
// min(gate, step + T), T the ticks from the note to the first stop, which
// depends on the note's place and key alone: the events right after the
// note that take no time add nothing to T, and a sounding note of the key
// among them makes T 0; otherwise T is counted from the end of that stretch.
int lookAheadSoundingLength(ReadStream& in, std::uint8_t key, int step, int gate,
                            LookAheadCache& cache) {
  const StreamPos mark = in.position();
  int length = step;
  if (mark >= EventSize && ringSoundingLength(in, cache.ring, key, step, gate, mark, length)) {
    in.seek(mark);
    return length;
  }
  in.seek(mark);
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

}  // namespace zelt2
