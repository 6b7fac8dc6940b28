#pragma once
// The look-ahead of long notes, with what earlier scans read remembered.
//
// A melodic note that sounds past its step is as long as the plain scan of
// the events after it says (soundingLength, note_voices.h). The scan depends
// only on the bytes of the file, so what one scan read serves the next:
// the notes of a chord all look at the same events, and a repeat or a
// same-measure reference walks the same notes again and again. The result
// is the plain one.

#include <array>
#include <cstdint>

#include "io/byte_stream.h"
#include "rcp/rcp_file.h"

namespace zelt2 {

// Remembers what the look-ahead of earlier notes read, so that the notes of
// one chord, which all look at the same events, read them once:
// - runs: stretches of one or more events that take no time (chords of step-0 notes,
//   long exclusive messages), with the last sounding note of each key in
//   them. A note inside such a stretch is cut by a later note of its key in
//   the stretch, or looks on from the stretch's end.
// - tails: the ticks from a position (the end of a stretch, or the event
//   after a note) to the first sounding note of each key after it, as far
//   as the scans so far have read; a later scan from the same position goes
//   on where the last one stopped.
// - ring: the events after a note, in stored order, as far as the notes
//   after it have needed them (and, while the walk goes on through them, up
//   to 16 events further in the stream's window, where the next notes
//   mostly find their cut), each with the ticks before it and a link to
//   the next sounding note of its key. A walk that goes on through the
//   stored events finds each note's cut by its link and reads each event
//   once; the runs and tails serve where the ring does not reach (a jump
//   elsewhere restarts it, and a note that needs more events than it holds
//   falls back on them).
// All of it depends only on the bytes of the file, so the result is the
// plain one. Positions are file positions; one cache serves one file.
struct LookAheadCache {
  static constexpr int Runs = 4;
  static constexpr int Tails = 4;
  static constexpr int Known = 256;
  static constexpr StreamPos None = ~StreamPos{0};

  // Results already worked out, by the position after the note: a repeat or
  // a same-measure reference walks the same notes again and again.
  struct KnownLength {
    StreamPos after = None;
    int length = 0;
  };
  std::array<KnownLength, Known> known{};

  struct Run {
    StreamPos start = None;  // first event of the stretch
    StreamPos end = None;  // the event after it: one that takes time, a track end, or the file end
    // Per key, the last sounding note; valid where the key's bit is set.
    std::array<std::uint64_t, 2> keys{};
    std::array<StreamPos, 128> last;  // not cleared: read where keys says
  };
  struct Tail {
    StreamPos from = None;     // where the ticks are counted from
    StreamPos scanned = None;  // the events before this one have been read
    int ticks = 0;             // the ticks of the events read
    bool ended = false;        // the scan met the track end or the file end at scanned
    std::array<std::int16_t, 128>
        firstTick{};  // per key, ticks up to its first sounding note, or -1
  };
  // Default-initialised, not value-initialised: each Run's last stays
  // uncleared, as it says.
  std::array<Run, Runs> runs;
  int nextRun = 0;
  std::array<Tail, Tails> tails{};
  int nextTail = 0;

  static constexpr std::uint64_t RingEvents = 2048;
  static constexpr std::uint8_t NoKey = 0xFF;
  struct Ring {
    // The last RingEvents of the events first .. end - 1 (all of them when
    // they are fewer), each in slot number % RingEvents; event end stands
    // at endPos. The numbers go on counting when the ring starts again
    // elsewhere (first = end), so a note that lastOfKey names from an
    // earlier start is below first and nothing needs clearing. They start at
    // 1: 0 in lastOfKey is no note.
    StreamPos endPos = None;
    std::uint64_t first = 1;
    std::uint64_t end = 1;
    // Ticks are counted modulo 2^32: the ring spans at most RingEvents
    // steps of 255 ticks, so every difference of two of them is exact.
    std::uint32_t endTicks = 0;  // the ticks before event end
    bool ended = false;          // event end is the track end, or the file ends there
    // Not cleared: the ring reads only the events it holds, and the other
    // tables only where key names a sounding note.
    std::array<std::uint8_t, RingEvents> key;     // the key of a sounding note, or NoKey
    std::array<std::uint32_t, RingEvents> ticks;  // the ticks before the note
    std::array<std::uint8_t, RingEvents> step;    // the note's step
    // Events from the note on to the next sounding note of its key, or 0.
    std::array<std::uint16_t, RingEvents> nextOfKey;
    std::array<std::uint64_t, 128> lastOfKey{};  // per key, the last sounding note read

    // Starts again, empty, with the event at `at` (None: nowhere yet).
    void restart(StreamPos at) {
      first = end;
      endPos = at;
      ended = false;
    }
  };
  Ring ring;

  // Forgets everything remembered, for another file: only the positions
  // that say what is remembered are cleared, the tables behind them are
  // read only where those positions say they were written.
  void reset() {
    for (KnownLength& k : known) k.after = None;
    for (Run& r : runs) r.start = None;
    nextRun = 0;
    for (Tail& t : tails) t.from = None;
    nextTail = 0;
    ring.restart(None);
  }
};

// The sounding length of a note of key with step < gate, as soundingLength
// gives it, from what the cache remembers where it can (in stands right
// after the note event and is returned there).
int lookAheadSoundingLength(ReadStream& in, std::uint8_t key, int step, int gate,
                            LookAheadCache& cache);

// The length depends only on the note's place in the file, so a note met
// again (in a repeat, or through a same-measure reference) finds it
// remembered. Inline: most long notes of a walk end here.
inline int cachedSoundingLength(ReadStream& in, std::uint8_t key, int step, int gate,
                                LookAheadCache& cache) {
  const StreamPos after = in.position();
  LookAheadCache::KnownLength& known = cache.known[(after / EventSize) % LookAheadCache::Known];
  if (known.after == after) return known.length;
  const int length = lookAheadSoundingLength(in, key, step, gate, cache);
  known = {after, length};
  return length;
}

}  // namespace zelt2
