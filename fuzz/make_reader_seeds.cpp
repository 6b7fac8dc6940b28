// Writes the seeds of the readers' fuzz target (readers_fuzz.cpp) into the
// directory named by argv[1]: Standard MIDI Files and G36 songs built with
// the builders of support/ (broken ones among them), and a few RCP songs,
// each behind a few option bytes.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/g36_builder.h"
#include "support/smf_builder.h"
#include "support/song_builder.h"

namespace {

using fx::Bytes;

// The name is the stem of the output file names, so it has to be unique in songs(): a second seed
// of the same name would overwrite the first one's files.
struct Seed {
  std::string name;
  Bytes song;
};

// Bars are 192 ticks with a note every 48, so the third note of the second bar starts at 192 + 96
// = 288. The track comes back already ended, and callers still chain further events or
// withoutEnd() onto it.
fx::SmfTrack melody(int ch, int bars) {
  fx::SmfTrack t;
  for (int b = 0; b < bars; ++b) {
    for (int k = 0; k < 4; ++k) t.note(b * 192 + k * 48, ch, 60 + k, 40 + k * 20);
  }
  return t.end(static_cast<std::uint32_t>(bars) * 192);
}

std::vector<Seed> songs() {
  std::vector<Seed> s;
  // Kept apart because smf-rmid and smf-cut are derived from it: a change here alters three seeds.
  // The second time signature, at tick 576, falls inside the melodies, which end at 8 * 192 =
  // 1536.
  const Bytes plain =
      fx::SmfBuilder()
          .track(fx::SmfTrack().tempo(0, 500000).timeSignature(0, 3, 2).timeSignature(576, 6, 3))
          .track(melody(0, 8))
          .track(melody(9, 8).program(0, 9, 56))
          .bytes();
  s.push_back({"smf-plain", plain});
  s.push_back(
      {"smf-format0", fx::SmfBuilder().format(0).track(melody(3, 4).runningStatus()).bytes()});
  s.push_back({"smf-rmid", fx::rmid(plain)});
  s.push_back({"smf-gs", fx::SmfBuilder()
                             .track(melody(1, 2)
                                        .gs(0, 0x40, 0x00, 0x7F, 0)
                                        .gs(10, 0x40, 0x1A, 0x15, 2)
                                        .gs(20, 0x40, 0x01, 0x10, 4)
                                        .exclusive(300, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
                                        .control(0, 1, 0, 8)
                                        .program(0, 1, 3))
                             .bytes()});
  s.push_back(
      {"smf-ports", fx::SmfBuilder().track(melody(2, 2).port(0, 1)).track(melody(2, 2)).bytes()});
  s.push_back({"smf-cut", Bytes(plain.begin(), plain.end() - 20)});
  s.push_back({"smf-noend", fx::SmfBuilder().track(melody(0, 2).withoutEnd()).bytes()});
  // Both bytes are below 0x80, so the track opens with data while no running status exists yet.
  s.push_back({"smf-nostatus", fx::SmfBuilder().track(fx::SmfTrack().raw(0, {60, 100})).bytes()});
  {
    fx::SmfBuilder b;
    // Channels wrap after 16 tracks, so track 16 shares channel 0 with track 0.
    for (int i = 0; i < 200; ++i) b.track(melody(i % 16, 1));
    s.push_back({"smf-tracks", b.bytes()});
  }
  s.push_back({"g36-plain",
               fx::G36Builder()
                   .track(0, {fx::g36Note(60, 48, 300), fx::g36Rest(144), fx::g36MeasureEnd(),
                              fx::g36RepeatStart(), fx::g36Note(62, 192, 48), fx::g36MeasureEnd(),
                              fx::g36RepeatEnd(3), fx::g36SameMeasure(0, 0), fx::g36MeasureEnd()})
                   .track(0x19, {fx::g36Program(56), fx::g36Note(36, 48, 1), fx::g36MeasureEnd()})
                   .bytes()});
  {
    // 0x83 and 0x84 are above 0x7F and so cannot be MIDI data bytes.
    std::vector<fx::G36Event> events =
        fx::g36Exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x1A, 0x15, 0x02, 0x84});
    events.push_back(fx::g36Note(40, 48, 48));
    s.push_back({"g36-exclusive",
                 fx::G36Builder().tracks36().gsd("A.GSD", "B.GSD").track(10, events).bytes()});
  }
  s.push_back(
      {"g36-cut",
       fx::G36Builder().track(0, {fx::g36Note(60, 48, 48)}).withoutEndOfLastTrack().bytes()});
  s.push_back(
      {"rcp-plain", fx::SongBuilder()
                        .track(0, {fx::note(60, 48, 40), fx::measureEnd(), fx::repeatStart(),
                                   fx::note(62, 192, 40), fx::measureEnd(), fx::repeatEnd(2),
                                   fx::sameMeasure(0), fx::measureEnd()})
                        .bytes()});
  return s;
}

// Option bytes: by the first bytes with each slot mode; 32 parts with the
// map; an SMF wrapped as RIFF.
const std::uint8_t OptionSets[] = {0x03, 0x07, 0x0B, 0x3F, 0x70};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  for (const Seed& seed : songs()) {
    // Restarts for each seed, so the suffix is the index into OptionSets: "smf-plain-3" carries
    // 0x3F. Reordering the sets changes what the names mean.
    int n = 0;
    for (std::uint8_t opts : OptionSets) {
      // The target takes byte 0 as options and the rest as the file. Sets ending in binary 11 pick
      // the reader by the song's first bytes; 0x70 has both bits clear, so even G36 and RCP seeds
      // go to the SMF reader.
      Bytes data = {opts};
      data.insert(data.end(), seed.song.begin(), seed.song.end());
      // The temporary stream flushes and closes at the end of this statement. It creates no
      // directories, so DIR must already exist.
      std::ofstream(dir + "/" + seed.name + "-" + std::to_string(n++), std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()),
                 static_cast<std::streamsize>(data.size()));
      ++written;
    }
  }
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
