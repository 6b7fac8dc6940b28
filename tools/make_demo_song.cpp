// Writes the demo song of the README (examples/demo.rcp), built with the
// same song builder as the tests, so that the example is the project's own.
//
//   make_demo_song examples/demo.rcp          writes the song
//   make_demo_song --check examples/demo.rcp  exit 1 when the file differs
//
// The song, 12 measures of 192 ticks (the default measure slot):
//   track 1  ch 1   honky-tonk piano (2 voices a note), three- and four-note
//                   chords held the whole measure
//   track 2  ch 2   synth brass (2 voices), four-note chords; a TVF cutoff change
//                   sent as NRPN (controllers 99, 98, 6) for the cutoff
//                   conversion
//   track 3  ch 3   new age pad (2 voices), chords in measures 5 to 8
//   track 4  ch 4   bass line
//   track 5  ch 10  drums: one measure played 12 times by a repeat
//   track 6  ch 5   lead: a melody in measures 5 to 8, which measures 9 to 12
//                   play again through same-measure references
//   tracks 7 to 18 blank (the blank track search finds track 7)
// Measures 5 to 8, where everything plays, need more than 24 voices.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/song_builder.h"

namespace {

using namespace fx;

constexpr int Measure = 192;
constexpr int Measures = 12;
// Bytes of a track header, before the first event.
constexpr int TrackHeaderBytes = 44;

// C, A minor, F, G: the chord of measure m.
const std::vector<int>& chordOf(int m) {
  static const std::vector<std::vector<int>> chords = {
      {60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}};
  return chords[static_cast<std::size_t>(m % 4)];
}

// The notes of a chord sounding together for a whole measure.
void chord(std::vector<Event>& track, const std::vector<int>& keys, int gate, int velocity) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    bool last = i + 1 == keys.size();
    track.push_back(note(keys[i], last ? Measure : 0, gate, velocity));
  }
  track.push_back(measureEnd());
}

void restMeasure(std::vector<Event>& track) {
  track.push_back(rest(Measure));
  track.push_back(measureEnd());
}

std::vector<Event> pianoTrack() {
  std::vector<Event> t{program(3)};
  for (int m = 0; m < Measures; ++m) {
    std::vector<int> keys = chordOf(m);
    if (m < 4) keys.pop_back();  // three-note chords in the opening
    chord(t, keys, Measure - 4, 80);
  }
  return t;
}

std::vector<Event> brassTrack() {
  // NRPN 01 20: TVF cutoff, data entry 80.
  std::vector<Event> t{program(62), control(99, 1), control(98, 0x20), control(6, 80)};
  for (int m = 0; m < Measures; ++m) {
    std::vector<int> keys;
    for (int k : chordOf(m)) keys.push_back(k - 12);
    chord(t, keys, Measure, 70);
  }
  return t;
}

std::vector<Event> padTrack() {
  std::vector<Event> t{program(88)};
  for (int m = 0; m < Measures; ++m) {
    if (m < 4 || m >= 8) {
      restMeasure(t);
    } else {
      chord(t, chordOf(m), Measure, 64);
    }
  }
  return t;
}

std::vector<Event> bassTrack() {
  std::vector<Event> t{program(33)};
  for (int m = 0; m < Measures; ++m) {
    int root = chordOf(m)[0] - 24;
    for (int beat = 0; beat < 4; ++beat) t.push_back(note(beat % 2 ? root + 12 : root, 48, 40, 96));
    t.push_back(measureEnd());
  }
  return t;
}

std::vector<Event> drumTrack() {
  std::vector<Event> t{program(0), repeatStart()};
  for (int eighth = 0; eighth < 8; ++eighth) {
    if (eighth == 0 || eighth == 5) t.push_back(note(36, 0, 12, 110));  // kick
    if (eighth == 2 || eighth == 6) t.push_back(note(38, 0, 12, 100));  // snare
    t.push_back(note(42, 24, 8, 80));                                   // closed hi-hat
  }
  t.push_back(measureEnd());
  t.push_back(repeatEnd(Measures));
  return t;
}

std::vector<Event> leadTrack() {
  std::vector<Event> t{program(80)};
  // Offset of each measure's first event from the track header, which a
  // same-measure event carries.
  std::vector<int> measureOffset;
  auto offsetNow = [&] { return static_cast<int>(TrackHeaderBytes + 4 * t.size()); };
  const int melody[4][4] = {{72, 74, 76, 79}, {76, 74, 72, 69}, {69, 72, 74, 77}, {79, 77, 74, 71}};
  for (int m = 0; m < 8; ++m) {
    measureOffset.push_back(offsetNow());
    if (m < 4) {
      restMeasure(t);
      continue;
    }
    for (int k : melody[m - 4]) t.push_back(note(k, 48, 44, 100));
    t.push_back(measureEnd());
  }
  for (int m = 4; m < 8; ++m)
    t.push_back(sameMeasure(m, measureOffset[static_cast<std::size_t>(m)]));
  return t;
}

Bytes demoSong() {
  SongBuilder song;
  song.title("ZELT2 demo song: chords, drums, repeats");
  song.track(0, pianoTrack());
  song.track(1, brassTrack());
  song.track(2, padTrack());
  song.track(3, bassTrack());
  song.track(9, drumTrack());
  song.track(4, leadTrack());
  return song.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_demo_song [--check] FILE\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  const Bytes song = demoSong();
  if (check) {
    if (readFile(path) == song) return 0;
    std::fprintf(stderr,
                 "%s differs from the demo song that make_demo_song builds; remake it with\n"
                 "  make_demo_song %s\n",
                 path.c_str(), path.c_str());
    return 1;
  }
  writeFile(path, song);
  if (readFile(path) != song) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
