// The walk with its shortcuts (remembered look-ahead, same-measure chains
// passed at once, repeated passages played from a list) must count exactly
// as the plain walk, which follows the rules event by event: the whole map,
// lastMeasure and every console line, on random songs, on songs built to
// make the shortcuts work hardest, and on the real songs when they are
// there.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "count/count_engine.h"
#include "count/rhythm_parts.h"
#include "count/voice_table.h"
#include "engine_fixtures.h"
#include "rcp/rcp_file.h"
#include "reference/plain_twins.h"
#include "support/random.h"
#include "support/real_songs.h"

using namespace zelt2;

namespace {

using namespace fx;

// lastMeasure, every row up to it, and the console.
std::string outcome(const Bytes& song, const CountSettings& s, bool shortcuts,
                    const VoiceTable& table, int trackCount = 18) {
  CountRun run;
  auto in = streamOf(song);
  std::ostringstream console;
  auto work = std::make_unique<CountWork>();
  if (shortcuts) {
    CountSettings fast = s;
    fast.shortcuts = true;
    (void)countVoices(*in, trackCount, fast, table, run.map, console, *work);
  } else {
    (void)reference::countVoicesPlain(*in, trackCount, s, table, run.map, console, *work);
  }
  run.console = console.str();
  std::string text = "last " + std::to_string(run.map.lastMeasure) + "\n";
  for (int c = 0; c < ChannelCount; ++c) text += run.row(c) + "\n";
  return text + run.console;
}

// Both walks agree; shown short when they do not (the rows are long).
void expectSameCounts(const Bytes& song, const CountSettings& s, const VoiceTable& table,
                      const std::string& what, int trackCount = 18) {
  const std::string fast = outcome(song, s, true, table, trackCount);
  const std::string plain = outcome(song, s, false, table, trackCount);
  if (fast == plain) return;
  std::size_t at = 0;
  while (at < fast.size() && at < plain.size() && fast[at] == plain[at]) ++at;
  const std::size_t from = at > 80 ? at - 80 : 0;
  ADD_FAILURE() << what << ": the walks differ at byte " << at
                << "\nfast:  " << fast.substr(from, 160) << "\nplain: " << plain.substr(from, 160);
}

VoiceTable builtInTable() {
  VoiceTable t;
  parseVoiceTable(t);
  return t;
}

// Random tracks with a bit of everything the walk meets: chords of long
// notes (step 0, gates past the next events, cuts by the same key), drum
// kits with two-voice keys, bank and program changes, rests, comments,
// commands without a rule, repeats nested past five levels (counts 0 to
// 255, some passages without time), same-measure references to earlier,
// later, missing and own measures, and stray repeat ends.
std::vector<Event> randomTrack(fx::Random& rng) {
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<Event> events;
  int open = 0;
  const int measures = 1 + below(30);
  for (int m = 0; m < measures; ++m) {
    switch (below(14)) {
      case 0:
        events.push_back(repeatStart());
        ++open;
        break;
      case 1:
        events.push_back(sameMeasure(below(4) == 0 ? below(measures + 4) : below(m + 1)));
        if (below(2) == 0) continue;  // the reference alone is a measure
        break;
      case 2:
        events.push_back(program(below(3) == 0 ? below(128) : 56 + 8 * below(4), below(3)));
        break;
      case 3:
        events.push_back(control(0, below(3), below(10)));
        break;
      case 4:
        events.push_back(ev(0xF5 + below(3), below(256)));
        events.push_back(ev(0xF0 + below(5), below(256)));
        break;
      case 5:
        if (below(3) == 0) events.push_back(repeatEnd(below(4)));  // perhaps without a start
        break;
      default:
        break;
    }
    const int chord = below(5);
    for (int k = 0; k < chord; ++k) {
      const int key = 50 + below(40);
      const int step = k + 1 == chord ? below(60) : (below(5) == 0 ? below(3) : 0);
      events.push_back(note(key, step, below(8) == 0 ? 255 : below(150), below(10) == 0 ? 0 : 90));
    }
    if (below(4) == 0) events.push_back(rest(below(200)));
    if (open > 0 && below(3) == 0) {
      const int counts[] = {0, 1, 2, 3, 4, 7, 30, 255};
      events.push_back(repeatEnd(counts[below(8)]));
      --open;
    }
    events.push_back(measureEnd());
  }
  return events;
}

TEST(WalkShortcuts, RandomSongsCountAsThePlainWalk) {
  const VoiceTable table = builtInTable();
  fx::Random rng(4242);
  const int intervals[] = {1, 7, 48, 64, 192, 512};
  for (int round = 0; round < 120; ++round) {
    SongBuilder song;
    const int tracks = 1 + static_cast<int>(rng() % 6);
    for (int t = 0; t < tracks; ++t) {
      const int channel = rng() % 4 == 0 ? 9 : static_cast<int>(rng() % 3);
      song.track(channel, randomTrack(rng), rng() % 5 == 0 ? static_cast<int>(rng() % 256) : 0);
    }
    Bytes bytes = song.bytes();
    if (round % 7 == 6) bytes.resize(bytes.size() - 1 - rng() % 400);
    CountSettings s;
    s.interval = intervals[round % 6];
    s.rhythm[9] = 1;
    s.allTracksPerChannel = round % 5 != 4;
    expectSameCounts(bytes, s, table, "round " + std::to_string(round));
  }
}

// The same with a module's own tones: the random tracks, and repeated
// passages of chords whose CC32 switches the SC-88's map inside them.
std::vector<Event> mapSwitchingTrack(fx::Random& rng) {
  // 0/4 takes 1 voice in the SC-88's SC-55 map, 2 in its own; so do keys
  // 41-69 of drum set 0 in part.
  std::vector<Event> events = {program(rng.below(2) == 0 ? 4 : 0)};
  for (int passage = rng.below(4) + 1; passage > 0; --passage) {
    events.push_back(repeatStart());
    for (int m = rng.below(3) + 1; m > 0; --m) {
      for (int k = rng.below(4) + 1; k > 0; --k) {
        if (rng.below(3) == 0) events.push_back(control(32, rng.below(4), rng.below(2)));
        events.push_back(
            note(40 + rng.below(40), rng.below(3) == 0 ? 0 : rng.below(50), rng.below(100)));
      }
      events.push_back(measureEnd());
    }
    events.push_back(repeatEnd(2 + rng.below(4)));
  }
  return events;
}

TEST(WalkShortcuts, RandomSongsWithModuleTonesCountAsThePlainWalk) {
  const VoiceTable table = builtInTable();
  fx::Random rng(2626);
  const ToneModule modules[] = {ToneModule::Sc88, ToneModule::Sc55, ToneModule::Sc88,
                                ToneModule::Sc55mk2};
  for (int round = 0; round < 80; ++round) {
    SongBuilder song;
    const int tracks = 1 + static_cast<int>(rng() % 6);
    for (int t = 0; t < tracks; ++t) {
      const int channel = rng() % 3 == 0 ? 9 : static_cast<int>(rng() % 3);
      song.track(channel, rng() % 2 == 0 ? randomTrack(rng) : mapSwitchingTrack(rng));
    }
    CountSettings s;
    s.interval = round % 2 == 0 ? 48 : 192;
    s.rhythm[9] = 1;
    s.tones = &moduleTones(modules[round % 4]);
    expectSameCounts(song.bytes(), s, table, "round " + std::to_string(round));
  }
}

std::vector<Event> times(int n, const std::vector<Event>& part) {
  std::vector<Event> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct Adversarial {
  const char* name;
  Bytes song;
};

// Smaller kin of the benchmark's adversarial songs, and the loops that the
// walk's bounds end.
std::vector<Adversarial> adversarialSongs() {
  std::vector<Adversarial> songs;
  {
    // Long notes with step 0 whose keys cycle over all 128.
    std::vector<Event> e;
    for (int i = 0; i < 1500; ++i) e.push_back(note(i % 128, i % 16 == 15 ? 3 : 0, 255));
    songs.push_back({"look-ahead over every key", SongBuilder().track(0, e).bytes()});
  }
  songs.push_back(
      {"a one-tick measure in three repeats of 255, up to the measure limit",
       SongBuilder()
           .track(0, {repeatStart(), repeatStart(), repeatStart(), note(60, 1, 2), measureEnd(),
                      repeatEnd(255), repeatEnd(255), repeatEnd(255), note(61, 48, 48)})
           .bytes()});
  {
    // Five repeats of 255 around a reference to the track's last measure.
    std::vector<Event> e = cat({voices(2), {measureEnd()}});
    for (int d = 0; d < 5; ++d) e.push_back(repeatStart());
    e.insert(e.end(), {note(62, 24, 30), sameMeasure(40), measureEnd()});
    for (int d = 0; d < 5; ++d) e.push_back(repeatEnd(255));
    for (int m = 0; m < 38; ++m) e.insert(e.end(), {note(63, 12, 20), measureEnd()});
    e.insert(e.end(), {note(64, 6, 100), note(65, 30, 10), measureEnd()});
    songs.push_back({"nested repeats around a reference", SongBuilder().track(0, e).bytes()});
  }
  {
    // Measure k names measure k - 1, down to one measure of notes.
    std::vector<Event> e = cat({voices(3), {measureEnd()}});
    for (int m = 1; m < 1023; ++m) e.push_back(sameMeasure(m - 1));
    songs.push_back({"same-measure chain", SongBuilder().track(0, e).bytes()});
  }
  {
    // Repeats without time nested in repeats with time: the stall bound
    // and the bound on events in all.
    std::vector<Event> e = {repeatStart(), repeatStart(), repeatStart(), repeatStart(),
                            repeatStart()};
    e.insert(e.end(), 15, ev(0xF5));
    e.insert(e.end(), {repeatEnd(255), repeatEnd(255), rest(1), repeatEnd(255), repeatEnd(255),
                       repeatEnd(255), measureEnd()});
    songs.push_back(
        {"stalls between ticks", SongBuilder().track(0, e).track(0, voices(2)).bytes()});
  }
  // The stall bound met inside a straight run of events without time
  // (their step bytes count for nothing), and inside repeated ones.
  songs.push_back(
      {"key changes past the stall bound",
       SongBuilder()
           .track(0, cat({{note(60, 10, 30)}, times(1100000, {ev(0xF5, 48)}), {note(61, 48, 48)}}))
           .bytes()});
  songs.push_back({"repeated key changes past the stall bound",
                   SongBuilder()
                       .track(0, cat({{note(60, 10, 30), repeatStart(), repeatStart()},
                                      times(5000, {ev(0xF5, 48), ev(0xF7, 7)}),
                                      {repeatEnd(255), repeatEnd(255), note(61, 48, 48)}}))
                       .bytes()});
  songs.push_back({"same-measure loop", SongBuilder()
                                            .track(0, {note(60, 10, 30), sameMeasure(1),
                                                       measureEnd(), sameMeasure(0), measureEnd()})
                                            .bytes()});
  songs.push_back({"repeat inside a referenced measure, no time",
                   SongBuilder()
                       .track(0, {repeatStart(), note(60, 0, 10), measureEnd(), sameMeasure(0),
                                  measureEnd(), note(61, 48, 48)})
                       .bytes()});
  songs.push_back({"repeat inside a referenced measure, ending in the main flow",
                   SongBuilder()
                       .track(0, {note(59, 20, 30), repeatStart(), note(60, 20, 30), measureEnd(),
                                  sameMeasure(0), note(61, 30, 50), measureEnd(), note(62, 10, 5),
                                  repeatEnd(4), note(63, 48, 48)})
                       .bytes()});
  songs.push_back({"repeat inside a referenced measure with time, its main-flow part without",
                   SongBuilder()
                       .track(0, {repeatStart(), note(60, 10, 10), measureEnd(), sameMeasure(0),
                                  note(62, 0, 30), measureEnd(), note(61, 48, 48)})
                       .bytes()});
  {
    SongBuilder b;
    for (int t = 0; t < 4; ++t) b.track(t, times(2100, {note(60, 192, 250), measureEnd()}));
    songs.push_back({"past the measure limit on four channels", b.bytes()});
  }
  {
    // The runs of plain events go back from the end of a referenced measure
    // and open repeats in place: references to measures of chords whose
    // gates run far past their slots, repeats opened in referenced measures
    // and ended in the main flow, and repeat starts past the fifth level.
    std::vector<Event> e;
    for (int m = 0; m < 8; ++m) {
      e.insert(e.end(), {note(60 + m, 0, 255), note(64 + m, 0, 200), note(67, m * 7, 255),
                         ev(0xF7, 3), rest(m * 5), measureEnd()});
    }
    e.insert(e.end(), {repeatStart(), note(70, 10, 30), measureEnd()});
    for (int r = 0; r < 300; ++r) {
      e.insert(e.end(), {sameMeasure(r % 9), measureEnd(), note(50 + r % 20, 13, 250)});
      if (r % 37 == 0) e.push_back(sameMeasure(8));
      if (r % 50 == 49) e.push_back(repeatEnd(3));
      if (r % 50 == 0) {
        for (int d = 0; d < 8; ++d) e.push_back(repeatStart());
        e.insert(e.end(), {note(71, 17, 40), measureEnd()});
        for (int d = 0; d < 8; ++d) e.push_back(repeatEnd(2));
      }
      e.push_back(measureEnd());
    }
    songs.push_back(
        {"references and repeat starts inside runs", SongBuilder().track(0, e).bytes()});
    songs.push_back({"the same as drum notes", SongBuilder().track(9, e).bytes()});
  }
  {
    // Repeated runs of equal notes, which a passage adds from a close up
    // to the next at once: steps of 1 to 200 ticks, gates past the slot,
    // silent ones, and a start tick before the track's first tick.
    SongBuilder b;
    const int steps[] = {1, 3, 48, 200};
    for (int t = 0; t < 4; ++t) {
      const int step = steps[t];
      b.track(t,
              cat({{repeatStart(), note(50, 0, 20)},
                   times(60, {note(60 + t, step, step * 3 % 256)}),
                   times(7, {note(70, step, 0)}),
                   {rest(5), measureEnd(), repeatEnd(30), note(61, 24, 30)}}),
              t == 0 ? 0xF6 : 0);
    }
    songs.push_back({"repeated runs of equal notes", b.bytes()});
  }
  songs.push_back(
      {"2000 drum notes with step 0",
       SongBuilder().track(9, cat({times(2000, {note(62, 0, 255)}), {rest(10)}})).bytes()});
  return songs;
}

TEST(WalkShortcuts, AdversarialSongsCountAsThePlainWalk) {
  const VoiceTable table = builtInTable();
  for (const Adversarial& a : adversarialSongs()) {
    for (int interval : {1, 64, 192, 512}) {
      CountSettings s;
      s.interval = interval;
      s.rhythm[9] = 1;
      expectSameCounts(a.song, s, table,
                       std::string(a.name) + ", interval " + std::to_string(interval));
    }
  }
}

// The real songs, when they are there, with the song's own rhythm parts.
TEST(WalkShortcuts, RealSongsCountAsThePlainWalk) {
  const std::vector<std::filesystem::path> paths = fx::realSongs();
  if (paths.empty()) GTEST_SKIP() << fx::noRealSongs();
  const VoiceTable table = builtInTable();
  for (const auto& path : paths) {
    const Bytes song = readFile(path.string());
    auto in = streamOf(song);
    const RcpHeader header = readRcpHeader(*in);
    CountSettings s;
    s.rhythm = defaultRhythmPartFlags();
    std::ostringstream ignored;
    scanRhythmParts(*in, header.trackCount, s.rhythm, false, ignored);
    toChannelOrder(s.rhythm);
    for (int interval : {192, 48, 7}) {
      s.interval = interval;
      expectSameCounts(song, s, table,
                       path.filename().string() + ", interval " + std::to_string(interval),
                       header.trackCount);
    }
  }
}

}  // namespace
