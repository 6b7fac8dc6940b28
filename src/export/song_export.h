#pragma once
// A timed song (song/timed_song.h) written as a Standard MIDI File
// (format 1, the song's own ticks per quarter note), with what a module
// needs in front of it.
//
// The tracks: a conductor track first (title, time signatures, tempos, the
// reset and the reserve), then one track per song track and port, holding
// its events as the walk unrolled them (repeats and same-measure references
// played, tick offsets applied, keys transposed); a part of port B gets the
// port meta event FF 21 01. A note still held at the song's end (the end
// of its longest track) is let go there, as a player stops it. Tracks with
// no events (muted, no channel, or a
// Standard MIDI File's conductor) are left out.
//
// In front of the song: a GS reset at tick 0 (ResetMode::Gs), then the
// first reserve section at least delayMs milliseconds later (at the song's
// first tempo), and no event of the song before that: the song moves later
// by as many ticks as it needs. Later sections go in at their tick (moved
// with the song). When anything goes in front, the song's own resets (GS
// reset, system mode set, GM System On) are left out, and when a reserve
// is installed, its own Voice Reserve messages too; each one left out is
// listed in ExportResult::dropped.

#include <cstdint>
#include <string>
#include <vector>

#include "export/reserve_plan.h"
#include "song/slot_grid.h"
#include "song/timed_song.h"

namespace zelt2 {

enum class ResetMode { Gs, None };

struct ExportSettings {
  ResetMode reset = ResetMode::Gs;
  int delayMs = 50;
  // The time signature of a song that carries none (RCP and G36: the
  // header's beat).
  TimeSignature beat;
};

struct DroppedMessage {
  int track = 0;           // the song's track, 1-based
  std::uint32_t tick = 0;  // the song's tick
  std::string what;        // "GS reset", "Voice Reserve"...
};

struct ExportResult {
  std::vector<std::uint8_t> smf;
  // The reset and the first reserve, each a whole message F0 ... F7: what
  // --syx and --hex give.
  std::vector<std::vector<std::uint8_t>> frontMessages;
  std::vector<DroppedMessage> dropped;
  std::uint32_t shift = 0;        // ticks the song moved later
  std::uint32_t reserveTick = 0;  // where the first reserve section lies
  int tracks = 0;                 // MTrk chunks, the conductor included
};

// The GS messages, built by the project's one GS builder.
std::vector<std::uint8_t> gsResetMessage();
std::vector<std::uint8_t> voiceReserveMessage(const std::array<int, PortParts>& voices);

ExportResult exportSong(const TimedSong& song, const ReservePlan& plan,
                        const ExportSettings& settings);

// The time signatures that give a file the measures of a measure grid (an
// RCP or G36 song's measure ends, song/slot_grid.h): beat at tick 0, and a
// change where a measure's length differs from the one before, as n/d with
// the beat's denominator when it divides, else the smallest denominator up
// to 64 that does. The last measure, cut by the song's end, is one of the
// beat unless it is longer (past the measure ends the grid goes on by the
// beat). A length no signature gives (no denominator up to 64, or n above
// 255) keeps the one before.
std::vector<TimeSignature> measureSignatures(const SlotGrid& measures, TimeSignature beat,
                                             int ticksPerQuarter);

// "F0 41 10 42 ... F7": two-digit hex numbers separated by spaces.
std::string hexLine(const std::vector<std::uint8_t>& message);

}  // namespace zelt2
