#pragma once
// How long notes sound: the release and decay tables of the sounding model.
// They are data, measured by tools/calibrate_sounding on a SoundFont that
// stands in for a module (by default FluidR3_GM with FluidR3_GS on top, the
// SoundFonts of Debian's fluid-soundfont-gm and fluid-soundfont-gs), and
// written to sounding_tables.cpp.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelt2 {

// A held note's tone never dies by itself within the measured time.
constexpr std::uint16_t Sustains = 0xFFFF;

// A melodic tone over a range of keys and velocities: how long its voices
// live while the key (or a pedal) holds them, and how long after the key is
// let go (after a short and after a long hold: sound/sounding_model.h). The rows of a range of keys
// run up the velocities, each for the velocities above the row before it, up to its velocityHigh.
struct ToneLife {
  std::uint8_t bank;
  std::uint8_t program;
  std::uint8_t keyLow;
  std::uint8_t keyHigh;
  std::uint8_t velocityHigh;
  std::uint16_t holdMs;     // life from note-on with the key held, or Sustains
  std::uint16_t releaseMs;  // life after a note-off that follows a short hold (ReleaseShortHoldUs)
  // The same after an early hold (ReleaseEarlyHoldUs) and a quick one
  // (ReleaseQuickHoldUs).
  std::uint16_t earlyReleaseMs;
  std::uint16_t quickReleaseMs;
  // Life after a note-off that follows a long hold (ReleaseLongHoldUs): a
  // tone that fades while it is held releases the sooner.
  std::uint16_t longReleaseMs;
};

// A drum key of a drum set: how long a short hit rings from its note-on,
// and how long it sounds on once a hit of its exclusive class cuts it (a cut
// is a release: the cut voices fade out). A key that the cut does not
// shorten, or that is of no class, has its ring there.
struct DrumRing {
  std::uint8_t set;  // the set's program number
  std::uint8_t key;
  std::uint16_t ringMs;
  std::uint16_t cutMs;
};

// The committed tables, sorted by bank, program, key and velocity (tones)
// and by set and key (drums).
std::span<const ToneLife> toneLives();
std::span<const DrumRing> drumRings();

// The life of a melodic note struck at velocity (1-127), as the SoundFont
// plays it: a bank it lacks plays bank 0's tone, a program it lacks nothing
// (zero times).
ToneLife toneLife(std::uint8_t bank, std::uint8_t program, std::uint8_t key, std::uint8_t velocity);
// The ring of a drum hit, and its life after a cut of its exclusive class:
// a set it lacks plays the standard set (0); a key it lacks, nothing (zero
// times).
DrumRing drumLife(std::uint8_t set, std::uint8_t key);
inline std::uint16_t drumRing(std::uint8_t set, std::uint8_t key) {
  return drumLife(set, key).ringMs;
}

}  // namespace zelt2
