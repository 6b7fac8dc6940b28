#pragma once
// Songs for the benchmarks, built in code from a seed: the same seed gives
// the same bytes on every machine (the random numbers come from splitmix64,
// not from the standard distributions, whose results differ between
// libraries).
//
// Kinds:
//   tiny       18 tracks, one of them a few notes: about 2 KiB, the floor of
//              what a run holds in memory.
//   typical    18 tracks, about 50 KB: chords, a bass, drums, a few repeats
//              and same-measure references.
//   large      36 tracks, each close to the 64 KiB its size field can
//              describe: dense chords of long notes, drums, nested repeats,
//              same-measure references to earlier measures, a few cutoff
//              NRPN entries, bank selects and drum-set programs.
// Adversarial, each as large as `large` unless said otherwise:
//   lookahead  thousands of long notes with step 0 whose keys cycle over all
//              128, so every note's sounding-length scan runs 127 events on.
//   shortrepeat  a measure of one 1-tick note, repeated (three nested levels
//              of 255) until the walk reaches the measure limit; the rest of
//              the track is ordinary music that the walk never reaches.
//   deepnest   the five nested repeat levels the walk holds, 255 times each,
//              around a same-measure reference to the last measure of the
//              track, so that every pass searches the whole track for it;
//              the walk ends at the measure limit.
//   jumpchain  a chain of same-measure references, each naming the measure
//              before it, down to one measure of notes: the reference in
//              measure k is followed through k measures (the deepest chain
//              that the 10-bit measure numbers allow).
// Probes, for the whole program only (run.sh runs them under a time limit):
//   zeronest   five nested repeats of 255 around a passage that takes no
//              time: the walk, as the format defines it, passes that
//              passage 255^5 times, since the measure limit never comes.

#include <cstdint>
#include <string>
#include <vector>

#include "support/random.h"
#include "support/song_builder.h"

namespace zelt2::bench {

using Rng = fx::Random;

constexpr std::uint64_t DefaultSeed = 20261220;
// The largest track the benchmarks build: below the 65535 bytes of the size
// field, with room for the events that the cutoff conversion inserts.
constexpr std::size_t LargeTrackBytes = 64 * 1024 - 1024;

struct BenchSong {
  std::string name;  // file name stem and row label
  fx::Bytes bytes;
  int trackCount = 18;
};

fx::Bytes tinySong();
fx::Bytes typicalSong(std::uint64_t seed = DefaultSeed);
// 36 tracks of about bytesPerTrack bytes each.
fx::Bytes largeSong(std::uint64_t seed = DefaultSeed, std::size_t bytesPerTrack = LargeTrackBytes);
fx::Bytes lookaheadSong(std::size_t bytesPerTrack = LargeTrackBytes);
fx::Bytes shortRepeatSong(std::uint64_t seed = DefaultSeed,
                          std::size_t bytesPerTrack = LargeTrackBytes);
fx::Bytes deepNestSong(std::uint64_t seed = DefaultSeed,
                       std::size_t bytesPerTrack = LargeTrackBytes);
// 36 tracks, each a chain of `chainLength` references (at most 1023).
fx::Bytes jumpChainSong(int chainLength = 1023);
fx::Bytes zeroNestSong();

// The benchmark songs in table order: tiny, typical, large, the adversarial
// ones. With quick, the large and adversarial songs are built with tracks of
// a quarter of the size (for a fast look at the figures).
std::vector<BenchSong> benchSongs(bool quick = false);

}  // namespace zelt2::bench
