#pragma once
// The unrolling walk of a sequencer track (RCP 2.0 or G36) into timed
// events: one walk over events decoded from either layout.
//
// A SequenceEvent holds what both layouts carry: the command (a key for
// 00-7F), the step (ticks to the next event; commands F0 and above take
// none), the gate / first parameter and the velocity / second parameter,
// each at the width of its layout (16-bit step and gate in G36), and the
// data bytes of a continuation (2 in RCP, 5 in G36). A same-measure event
// names its target measure's first event by index, found by the layout's
// own rule.
//
// The walk plays repeats (F9 ... F8 n, nested up to 5 deep; n 0 as 1) and
// same-measure events (the target measure's events up to its measure end,
// then back after the reference; a chain of references is followed up to
// 16 links). Repeat events inside a referenced measure are passed over.
// Notes with gate and velocity become a note-on and a note-off gate ticks
// later, their key moved by the track's transposition (a key moved outside
// 0-127 sounds nothing; a sounding note of the same key cuts a note that still sounds, as
// in the RCP count: its note-off comes where the new one starts); a program with bank (E2) becomes
// bank select and program change; program changes (EC) and control changes (EB) stay; a Roland base
// address and parameter (DD, DE) and an exclusive event (98) with its
// continuations become the exclusive message the module receives. The
// ticks of measure ends (and of each same-measure measure) are kept.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/timed_song.h"

namespace zelt2 {

struct SequenceEvent {
  std::uint8_t command = 0;
  std::uint16_t step = 0;
  std::uint16_t gate = 0;              // gate, or first parameter
  std::uint8_t velocity = 0;           // velocity, or second parameter
  std::array<std::uint8_t, 5> data{};  // a continuation's data bytes
  std::uint8_t dataCount = 0;
  // Same-measure events: the index of the target measure's first event
  // in the track, -1 when it has none.
  int target = -1;
};

// A signed 8-bit field (a tick offset): 0x80-0xFF are -128 to -1.
inline int signedByte(std::uint8_t b) {
  return b < 0x80 ? b : b - 0x100;
}

struct SequenceTrack {
  std::vector<SequenceEvent> events;  // up to the track end event (not included)
  int part = -1;                      // 0-31, -1: no channel
  int tickOffset = 0;
  int transpose = 0;  // semitones added to every note's key
  bool muted = false;
  bool ended = true;  // the track end event was there
};

// The transposition of a track as players read it: its key byte (7-bit
// signed, bit 6 the sign) plus the song's play bias (read the same way);
// none for a rhythm track (key byte 80-FF).
int trackTranspose(std::uint8_t keyByte, std::uint8_t playBias);

// What one song's unrolled tracks may hold in all, events and exclusive
// bytes together: a song of a few kilobytes whose repeats nest deep would
// otherwise unroll into gigabytes. A real song holds a few megabytes.
constexpr std::size_t TimedSongByteBudget = std::size_t{32} << 20;

// What is left of the budget for the next track of song.
std::size_t timedSongRoom(const TimedSong& song);

// Walks track into out (events in time order, measure ends, end tick).
// The walk ends at the track's end, or early (out.walkStopped) when it
// passes more than maxTick ticks, when out's events and the exclusive pool
// grow past room bytes, or when it goes past the bound of the RCP count's
// walk (count/walk_bound.h: 4 Mi events in all, 1 Mi in a row without
// time).
void walkSequenceTrack(const SequenceTrack& track, std::uint32_t maxTick, std::size_t room,
                       TimedTrack& out, std::vector<std::uint8_t>& exclusive);

}  // namespace zelt2
