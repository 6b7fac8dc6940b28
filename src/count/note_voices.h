#pragma once
// The voices of one note event, added into the TickBuffer.
//
// Note event (rcp/event.h): key, step (ticks to the next event), gate (ticks
// the note sounds); a note sounds unless its gate or velocity is 0.
//
// A melodic note takes the voice-table voices of its bank and program on
// every tick it sounds. A note that ends within its own step sounds for its
// gate; one that sounds on past the next event is looked up ahead in the
// file (soundingLength): a later sounding note of the same key cuts it, and
// it is counted one tick shorter than its sounding length.
// A rhythm note takes 1 or 2 voices (by the drum kit and key) on its first
// tick only.

#include <array>
#include <cstdint>

#include "count/measure_voice_map.h"
#include "rcp/byte_stream.h"
#include "rcp/event.h"

namespace zelt2 {

// The note functions return the note's step, or NoteFileEnded when the file
// ends inside the event (nothing is added then).
constexpr int NoteFileEnded = -1;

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
// - ring: the events from a note on, in stored order, as far as the notes
//   after it have needed them, each with the ticks before it and a link to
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
    std::array<StreamPos, 128> last{};
  };
  struct Tail {
    StreamPos from = None;     // where the ticks are counted from
    StreamPos scanned = None;  // the events before this one have been read
    int ticks = 0;             // the ticks of the events read
    bool ended = false;        // the scan met the track end or the file end at scanned
    std::array<std::int16_t, 128>
        firstTick{};  // per key, ticks up to its first sounding note, or -1
  };
  std::array<Run, Runs> runs{};
  int nextRun = 0;
  std::array<Tail, Tails> tails{};
  int nextTail = 0;

  static constexpr std::uint64_t RingEvents = 2048;
  static constexpr std::uint64_t NoNote = ~std::uint64_t{0};
  static constexpr std::uint8_t NoKey = 0xFF;
  struct Ring {
    // Events first .. end - 1 (counted since the ring was started, each in
    // slot index % RingEvents); event first stands at firstPos.
    StreamPos firstPos = None;
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    // Ticks are counted modulo 2^32: the ring spans at most RingEvents
    // steps of 255 ticks, so every difference of two of them is exact.
    std::uint32_t endTicks = 0;  // the ticks before event end
    bool ended = false;          // event end is the track end, or the file ends there
    std::array<std::uint32_t, RingEvents> ticks{};  // the ticks before each event
    // Events from each one on to the next sounding note of its key, or 0.
    std::array<std::uint16_t, RingEvents> nextOfKey{};
    std::array<std::uint8_t, RingEvents> key{};  // the key of a sounding note, or NoKey
    std::array<std::uint64_t, 128> lastOfKey{};  // per key, the last sounding note read, or NoNote
  };
  Ring ring;
};

// The sounding length of a note of key with step < gate, read from the
// events after it (in stored order; repeats and same-measure events are not
// followed). in stands right after the note event and is returned there.
// The scan ends at a sounding note of the same key (the length is then the
// ticks up to it), when the gate runs out (the length is the gate), and at
// the track end event or the end of the file at the latest (the length is
// then the ticks up to there). cache may be null; the result is the same.
int soundingLength(ReadStream& in, std::uint8_t key, int step, int gate,
                   LookAheadCache* cache = nullptr);

// soundingLength with a cache, for a length not remembered yet.
int lookAheadSoundingLength(ReadStream& in, std::uint8_t key, int step, int gate,
                            LookAheadCache& cache);

// The length depends only on the note's place in the file, so a note met
// again (in a repeat, or through a same-measure reference) finds it
// remembered. Inline: most long notes of a walk end here.
inline int rememberedSoundingLength(ReadStream& in, std::uint8_t key, int step, int gate,
                                    LookAheadCache& cache) {
  const StreamPos after = in.position();
  LookAheadCache::KnownLength& known = cache.known[(after / EventSize) % LookAheadCache::Known];
  if (known.after == after) return known.length;
  const int length = lookAheadSoundingLength(in, key, step, gate, cache);
  known = {after, length};
  return length;
}

// The cells the melodic note e covers from its tick on (in stands right
// after it): its gate when it ends within its step, else one less than its
// sounding length. cache may be null; the result is the same.
inline int melodicCells(ReadStream& in, const RcpEvent& e, LookAheadCache* cache) {
  const int gate = soundingGate(e);
  if (e.step >= gate) return gate;
  const int length = cache ? rememberedSoundingLength(in, e.command, e.step, gate, *cache)
                           : soundingLength(in, e.command, e.step, gate);
  return length > 1 ? length - 1 : 0;
}

// Adds the voices of the melodic note e, read whole (in stands right after
// it), from cell tick on. voices: the voice-table entry of the current bank
// and program.
inline void addMelodicNote(ReadStream& in, const RcpEvent& e, int tick, std::uint8_t voices,
                           TickBuffer& buffer, LookAheadCache& cache) {
  buffer.add(tick, melodicCells(in, e, &cache), voices);
}

// in stands right after the key byte. Adds into cells tick on; returns the
// step.
int countMelodicNote(ReadStream& in, std::uint8_t key, int tick, std::uint8_t voices,
                     TickBuffer& buffer, LookAheadCache* cache = nullptr);

// Voices of one rhythm note of key with the drum kit of program (0-based).
std::uint8_t rhythmKitVoices(std::uint8_t program, std::uint8_t key);

// Adds the voices of the rhythm note e into cell tick alone.
inline void addRhythmNote(const RcpEvent& e, int tick, std::uint8_t program, TickBuffer& buffer) {
  if (sounds(e)) buffer.add(tick, 1, rhythmKitVoices(program, e.command));
}

// in stands right after the key byte. Adds into cell tick alone; returns the
// step. velocity, when given, receives the note's velocity.
int countRhythmNote(ReadStream& in, std::uint8_t key, int tick, std::uint8_t program,
                    TickBuffer& buffer, std::uint8_t* velocity = nullptr);

}  // namespace zelt2
