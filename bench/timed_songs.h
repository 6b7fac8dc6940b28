#pragma once
// One song in three formats, for the benchmarks of the readers: the same
// note list written as an RCP 2.0 song (song builder), a Standard MIDI File
// (format 1, one track per RCP track) and a G36 song. Every track plays
// bars of 192 ticks: chords of long notes, a bass line or a drum pattern,
// with program changes, so that each format's count has the same work.
//
// Sizes:
//   small    4 tracks of 64 bars: about 8 KB as SMF
//   typical  16 tracks of 128 bars: about 150 KB as SMF
//   large    36 tracks of 440 bars: about 1 MB as SMF

#include <cstdint>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "support/g36_builder.h"
#include "support/smf_builder.h"
#include "support/song_builder.h"

namespace zelt2::bench {

struct NoteEvent {
  std::uint32_t tick = 0;
  int key = 60;  // -1: a program change to `length`
  int length = 48;
  int velocity = 100;
};

struct NoteTrack {
  int channel = 0;
  std::vector<NoteEvent> events;  // in time order
  std::uint32_t end = 0;
};

struct ThreeFormats {
  std::string name;
  fx::Bytes rcp;
  fx::Bytes smf;
  fx::Bytes g36;
  long notes = 0;
};

inline std::vector<NoteTrack> noteTracks(int tracks, int bars, std::uint64_t seed) {
  Rng rng(seed);
  std::vector<NoteTrack> out;
  for (int t = 0; t < tracks; ++t) {
    NoteTrack track;
    track.channel = t % 16;
    const bool drums = track.channel == 9;
    track.events.push_back({0, -1, drums ? 0 : rng.below(8) * 8, 0});
    for (int b = 0; b < bars; ++b) {
      const auto bar = static_cast<std::uint32_t>(b) * 192;
      for (int beat = 0; beat < 8; ++beat) {
        const std::uint32_t at = bar + static_cast<std::uint32_t>(beat) * 24;
        if (drums) {
          track.events.push_back({at, 36 + rng.below(12), 6, 100});
          if (rng.chance(40)) track.events.push_back({at, 42 + rng.below(8), 6, 80});
        } else if (t % 3 == 0) {
          track.events.push_back({at, 36 + rng.below(12), 20, 100});
        } else if (beat % 2 == 0) {
          for (int k = 0; k < 3; ++k)
            track.events.push_back({at, 55 + rng.below(20), 40 + rng.below(150), 90});
        }
      }
    }
    track.end = static_cast<std::uint32_t>(bars) * 192;
    out.push_back(std::move(track));
  }
  return out;
}

inline std::vector<fx::Event> rcpTrack(const NoteTrack& t) {
  std::vector<fx::Event> out;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < t.events.size(); ++i) {
    const NoteEvent& e = t.events[i];
    const std::uint32_t next = i + 1 < t.events.size() ? t.events[i + 1].tick : t.end;
    const int step = static_cast<int>(next - e.tick);
    out.push_back(e.key < 0 ? fx::program(e.length, step)
                            : fx::note(e.key, step, e.length, e.velocity));
    if (static_cast<int>(next - at) > 0 && (next / 192) != (at / 192))
      out.push_back(fx::measureEnd());
    at = next;
  }
  return out;
}

inline std::vector<fx::G36Event> g36Track(const NoteTrack& t) {
  std::vector<fx::G36Event> out;
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < t.events.size(); ++i) {
    const NoteEvent& e = t.events[i];
    const std::uint32_t next = i + 1 < t.events.size() ? t.events[i + 1].tick : t.end;
    const int step = static_cast<int>(next - e.tick);
    out.push_back(e.key < 0 ? fx::g36Program(e.length, step)
                            : fx::g36Note(e.key, step, e.length, e.velocity));
    if (static_cast<int>(next - at) > 0 && (next / 192) != (at / 192))
      out.push_back(fx::g36MeasureEnd());
    at = next;
  }
  return out;
}

inline fx::SmfTrack smfTrack(const NoteTrack& t) {
  fx::SmfTrack out;
  for (const NoteEvent& e : t.events) {
    if (e.key < 0) {
      out.program(e.tick, t.channel, e.length);
    } else {
      out.note(e.tick, t.channel, e.key, static_cast<std::uint32_t>(e.length), e.velocity);
    }
  }
  return out.end(t.end).runningStatus();
}

inline ThreeFormats threeFormats(const std::string& name, int tracks, int bars,
                                 std::uint64_t seed = DefaultSeed) {
  ThreeFormats song;
  song.name = name;
  const std::vector<NoteTrack> list = noteTracks(tracks, bars, seed);
  fx::SongBuilder rcp;
  fx::G36Builder g36;
  fx::SmfBuilder smf;
  if (tracks > 18) {
    rcp.trackCountCode(36);
    g36.tracks36();
  }
  smf.track(fx::SmfTrack().timeSignature(0, 4, 2));
  for (const NoteTrack& t : list) {
    rcp.track(t.channel, rcpTrack(t));
    g36.track(t.channel, g36Track(t));
    smf.track(smfTrack(t));
    for (const NoteEvent& e : t.events) song.notes += e.key >= 0 ? 1 : 0;
  }
  song.rcp = rcp.bytes();
  song.g36 = g36.bytes();
  song.smf = smf.bytes();
  return song;
}

inline std::vector<ThreeFormats> threeFormatSongs() {
  return {threeFormats("small", 4, 64), threeFormats("typical", 16, 128),
          threeFormats("large", 36, 440)};
}

}  // namespace zelt2::bench
