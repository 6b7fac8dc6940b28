#pragma once
// The voice count of a timed song, by the rules of the RCP count:
//
// - a melodic note sounds from its note-on to its note-off and takes the
//   voices that the voice table gives for its part's bank (controller 0)
//   and program in force at its note-on;
// - a rhythm note takes the drum kit's voices for its key (1 or 2) on its
//   first tick only;
// - a part is a rhythm part by default on channel 10 of each port, and the
//   GS rhythm part assignment (40 1x 15) that the song sends changes that:
//   the last one in file order (tracks in order, events in time order)
//   wins, for the whole song;
// - each track adds its own busiest tick per slot into a part's cell, so a
//   part played by two tracks gets the sum of their maxima, as in the RCP
//   count.
//
// A second note-on of a key that still sounds on the same part is a note
// of its own; a note-off ends the oldest sounding note of that key on that
// part, whichever track sends it. A note still sounding at its track's end
// ends there. The sustain pedal changes no count (neither does it in an
// RCP song). Voices of a track beyond the slot in which it ends are not
// counted, as in the RCP count.
//
// With 16 parts, the parts of port B count with the same channels of port
// A.

#include <array>
#include <cstdint>
#include <vector>

#include "count/voice_table.h"
#include "rcp/channels.h"
#include "song/slot_grid.h"
#include "song/timed_song.h"

namespace zelt2 {

using PartRhythmFlags = std::array<std::uint8_t, TwoPortParts>;

struct TimedCountSettings {
  int parts = PortParts;  // 16 or 32
  // Port A in channel order (the options and the memo set it); port B
  // starts with channel 10 alone.
  RhythmPartFlags rhythm = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  std::uint8_t unknownProgramVoices = 2;
  MuteSet mute{};
};

struct PartVoiceMap {
  int parts = PortParts;
  int slots = 0;
  std::vector<int> counts;  // part-major: counts[part * slots + slot]

  int cell(int part, int slot) const {
    return counts[static_cast<std::size_t>(part) * slots + slot];
  }
};

struct TimedCountNotes {
  struct Unknown {
    int track = 0;  // 0-based
    int part = 0;   // 0-31
    int slot = 0;
    std::uint8_t bank = 0;
    std::uint8_t program = 0;
  };
  std::vector<Unknown> unknowns;  // one per track, bank and program
  PartRhythmFlags rhythm{};       // the flags in force, parts 0-31
};

// The rhythm flags of the song: the defaults, then its own GS rhythm part
// assignments.
PartRhythmFlags songRhythmParts(const TimedSong& song, const RhythmPartFlags& portA);

PartVoiceMap countTimedSong(const TimedSong& song, const SlotGrid& grid,
                            const TimedCountSettings& settings, const VoiceTable& table,
                            TimedCountNotes& notes);

}  // namespace zelt2
