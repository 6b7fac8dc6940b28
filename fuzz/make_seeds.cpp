// Writes the fuzz seeds into the directory named by argv[1]: songs built
// with the song builder of support/, each behind a few option bytes (see
// zelt2_fuzz.cpp), the adversarial shapes among them: thousands of long
// notes with step 0, deep repeat nesting, same-measure chains and loops,
// songs that reach the measure limit, truncated songs.

#include <cstdio>
#include <string>
#include <vector>

#include "support/song_builder.h"

using namespace fx;

namespace {

std::vector<Event> times(int n, const std::vector<Event>& part) {
  std::vector<Event> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct Seed {
  std::string name;
  Bytes song;
};

std::vector<Seed> songs() {
  std::vector<Seed> s;
  const std::vector<Event> bar = {note(60, 48, 40), note(64, 48, 40), note(67, 96, 90),
                                  measureEnd()};
  s.push_back({"plain", SongBuilder().track(0, times(4, bar)).track(9, times(4, bar)).bytes()});
  s.push_back({"empty18", SongBuilder().bytes()});
  s.push_back({"empty36", SongBuilder().trackCountCode(36).bytes()});
  s.push_back({"win", SongBuilder().track(1, times(2, bar)).trailer("RCFW").bytes()});
  s.push_back(
      {"markers", SongBuilder()
                      .track(1, times(2, bar))
                      .trailer("ZELT2 Voice Reserve installed   ZELT2 88program converted   ")
                      .bytes()});
  s.push_back({"memo", SongBuilder()
                           .memoLine("@V2 0311211A0123456789ABCDEF")
                           .track(0, times(2, bar))
                           .track(10, times(2, bar))
                           .bytes()});
  // Every channel busy, programs and banks, a GS rhythm part setting.
  {
    SongBuilder b;
    for (int c = 0; c < 16; ++c) {
      b.track(
          c,
          cat({{bankProgram(c * 3, c == 2 ? 8 : 0), control(0, 16), control(32, 2), program(c * 8)},
               exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x10 + (c % 16), 0x15, 0x02, 0x84}),
               {rolandBase(0x11), rolandParam(0x15, 1)},
               times(3, bar)}));
    }
    b.track(0x13, times(2, bar)).track(0xFF, times(2, bar));
    s.push_back({"busy", b.bytes()});
  }
  // NRPN cutoff data entries and same-measure references behind them.
  s.push_back(
      {"cutoff", SongBuilder()
                     .track(2, cat({{control(99, 1), control(98, 0x20), control(6, 70)},
                                    bar,
                                    {control(98, 0x20), control(6, 20, 24)},
                                    bar,
                                    {sameMeasure(0), sameMeasure(1, 80), measureEnd()}}))
                     .track(12, cat({{control(98, 0x20), control(100, 0), control(6, 5)}, bar}))
                     .bytes()});
  // Thousands of long notes with step 0.
  s.push_back(
      {"chord",
       SongBuilder().track(3, cat({times(3000, {note(60, 0, 255)}), {rest(200)}})).bytes()});
  s.push_back({"drumchord",
               SongBuilder().track(9, cat({times(3000, {note(36, 0, 255)}), {rest(1)}})).bytes()});
  // Deep repeat nesting, more levels than the walk keeps.
  {
    std::vector<Event> e;
    for (int i = 0; i < 8; ++i) e.push_back(repeatStart());
    e.push_back(note(60, 10, 10));
    for (int i = 0; i < 8; ++i) e.push_back(repeatEnd(99));
    e.push_back(measureEnd());
    s.push_back({"nested", SongBuilder().track(0, e).bytes()});
  }
  // Repeats that take no time at all, five deep, with step-0 notes and
  // same-measure references inside.
  {
    std::vector<Event> e;
    for (int i = 0; i < 2000; ++i) e.push_back(note(60, 0, 200));
    e.push_back(measureEnd());
    for (int i = 0; i < 5; ++i) e.push_back(repeatStart());
    for (int i = 0; i < 50; ++i) e.push_back(sameMeasure(0));
    for (int i = 0; i < 5; ++i) e.push_back(repeatEnd(255));
    e.push_back(measureEnd());
    s.push_back({"zerorepeat", SongBuilder().track(0, e).bytes()});
  }
  // Repeats without time inside repeats with time: stalls between ticks.
  {
    std::vector<Event> e = {repeatStart(), repeatStart(), repeatStart()};
    for (int i = 0; i < 15; ++i) e.push_back(ev(0xF5));
    e.insert(e.end(), {repeatEnd(255), repeatEnd(255), rest(1), repeatEnd(20), measureEnd()});
    s.push_back({"stallrepeat", SongBuilder().track(0, e).bytes()});
  }
  s.push_back({"emptyrepeat",
               SongBuilder().track(0, {repeatStart(), repeatEnd(255), measureEnd()}).bytes()});
  // Same-measure chains: one naming itself, two naming each other, a chain.
  s.push_back({"selfsame", SongBuilder().track(0, {sameMeasure(0), measureEnd()}).bytes()});
  s.push_back(
      {"loopsame", SongBuilder()
                       .track(0, {sameMeasure(1), measureEnd(), sameMeasure(0), measureEnd()})
                       .bytes()});
  {
    std::vector<Event> e = {note(60, 48, 48), measureEnd()};
    for (int m = 0; m < 200; ++m) e.push_back(sameMeasure(m)), e.push_back(measureEnd());
    s.push_back({"chain", SongBuilder().track(0, e).bytes()});
  }
  s.push_back({"samerepeat", SongBuilder()
                                 .track(0, {repeatStart(), rest(0), measureEnd(), sameMeasure(0),
                                            measureEnd(), repeatEnd(4), measureEnd()})
                                 .bytes()});
  s.push_back({"farsame", SongBuilder().track(0, {sameMeasure(1023), measureEnd()}).bytes()});
  // The measure limit: long rests, many measures.
  s.push_back({"longsong",
               SongBuilder().track(0, times(2200, {note(60, 192, 250), measureEnd()})).bytes()});
  s.push_back(
      {"longrepeat", SongBuilder()
                         .track(0, {repeatStart(), note(60, 250, 250), rest(250), measureEnd(),
                                    repeatEnd(255), repeatStart(), rest(255), repeatEnd(255)})
                         .track(1, {repeatStart(), rest(255), repeatEnd(255)})
                         .bytes()});
  // Start ticks at both ends, a data byte of 0xFE, a size field that lies.
  {
    Track early;
    early.channel = 4;
    early.startTick = 0xF6;
    early.events = times(2, bar);
    Track liar;
    liar.channel = 5;
    liar.sizeOverride = 100;
    liar.events = {ev(0x40, 0xFE, 0xFE, 0xFE), measureEnd()};
    s.push_back(
        {"odd", SongBuilder().track(early).track(liar).track(6, times(2, bar), 0x7F).bytes()});
  }
  // Ends inside a track, ends inside an exclusive message, header cut short.
  {
    Track open;
    open.channel = 0;
    open.withEnd = false;
    open.events = times(3, bar);
    s.push_back({"openend", SongBuilder().track(open).pad(false).bytes()});
    s.push_back({"openexcl", SongBuilder()
                                 .track(0, cat({bar, {ev(0x98, 0, 0, 0), ev(0xF7, 0, 0x41, 0x10)}}))
                                 .pad(false)
                                 .bytes()});
    Bytes whole = SongBuilder().track(0, times(3, bar)).bytes();
    s.push_back({"short", truncated(whole, 1000)});
    s.push_back({"midtrack", truncated(whole, 1414 + 44 + 6)});
  }
  s.push_back({"notrcp", SongBuilder().magic("RCM-PC98V2.1").bytes()});
  // A long 36-track song, reserve pattern 0 over many slots.
  {
    SongBuilder b;
    b.trackCountCode(36);
    for (int t = 0; t < 30; ++t) b.track(t % 16, times(120, bar));
    s.push_back({"wide36", b.bytes()});
  }
  return s;
}

// Option bytes: nothing special; every rewrite with search, pattern 1 and
// debug; expansion and counting with small slots; the front-end call.
const std::uint8_t OptionSets[][2] = {{0x00, 0x00}, {0xBF, 0x01}, {0x65, 0x1A}, {0x04, 0x80}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  for (const Seed& seed : songs()) {
    int n = 0;
    for (const auto& opts : OptionSets) {
      Bytes data = {opts[0], opts[1]};
      data.insert(data.end(), seed.song.begin(), seed.song.end());
      writeFile(dir + "/" + seed.name + "-" + std::to_string(n++), data);
      ++written;
    }
  }
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
