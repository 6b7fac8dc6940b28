#include "bench_songs.h"

#include <algorithm>

using namespace zelt2;

namespace zelt2::bench {
namespace {

using fx::ev;
using fx::Event;

constexpr int MeasureTicks = 192;
constexpr int DrumChannel = 9;
// Unrolled measures a generated track may reach: below the measure limit
// (2045), so that the ordinary songs are counted to their end.
constexpr int MaxUnrolledMeasures = 1900;
constexpr int MaxMeasureNumber = 1023;

// Builds one track and numbers its measures the way the measure search of
// the counting does: a measure ends at a measure end event; a same-measure
// event ends the measure before it when that one has events, and is a
// measure of its own. A measure is "plain" when it holds nothing but notes
// and controls, so that a same-measure reference may name it.
class TrackWriter {
 public:
  explicit TrackWriter(std::size_t byteBudget) : budget_(byteBudget) {}

  std::size_t bytes() const { return fx::SongBuilder::trackBytes(track(), 1).size(); }
  // Bytes left for events (the header and the end event are counted).
  std::size_t room() const {
    std::size_t used = 44 + 4 * events_.size() + 4;
    return used < budget_ ? budget_ - used : 0;
  }
  int measure() const { return measure_; }
  int unrolled() const { return unrolled_; }
  int multiplicity() const { return multiplicity_; }
  const std::vector<int>& plainMeasures() const { return plain_; }

  void push(Event e) {
    events_.push_back(e);
    std::uint8_t c = e.b[0];
    if (c == 0xFD) {
      endMeasure();
    } else if (c == 0xFC) {
      if (hasEvents_) endMeasure();
      dirty_ = true;
      endMeasure();
      unrolled_ += multiplicity_;
    } else {
      hasEvents_ = true;
      if (c == 0xF8 || c == 0xF9) dirty_ = true;
    }
  }
  void push(const std::vector<Event>& es) {
    for (const Event& e : es) push(e);
  }
  // A measure of ordinary events ends here (its time is MeasureTicks).
  void endTimedMeasure() {
    unrolled_ += multiplicity_;
    push(fx::measureEnd());
  }
  void enterRepeat(int count) {
    push(fx::repeatStart());
    counts_.push_back(std::max(count, 1));
    multiplicity_ *= counts_.back();
  }
  void leaveRepeat() {
    push(fx::repeatEnd(counts_.back()));
    multiplicity_ /= counts_.back();
    counts_.pop_back();
  }

  fx::Track track() const {
    fx::Track t;
    t.events = events_;
    t.channel = channel;
    return t;
  }

  int channel = 0;

 private:
  void endMeasure() {
    if (!dirty_ && hasEvents_) plain_.push_back(measure_);
    ++measure_;
    hasEvents_ = false;
    dirty_ = false;
  }

  std::size_t budget_;
  std::vector<Event> events_;
  int measure_ = 0;
  bool hasEvents_ = false;
  bool dirty_ = false;
  int unrolled_ = 0;
  int multiplicity_ = 1;
  std::vector<int> counts_;
  std::vector<int> plain_;
};

struct TrackStyle {
  bool drums = false;
  int chordMin = 2;
  int chordMax = 4;
  int repeatPercent = 4;     // chance that a measure opens a repeat
  int nestPercent = 30;      // chance that a repeated measure opens a nested one
  int samePercent = 5;       // chance that a measure is a same-measure reference
  int cutoffEntries = 0;     // NRPN cutoff data entries spread over the track
  bool bankLsb = false;      // bank select LSB at the start (for the XG conversion)
  int drumSetChanges = 0;    // drum-set program changes (for the SC-88 conversion)
  int gateExtraMax = 120;    // a note sounds up to this many ticks past its step
  bool shortChords = false;  // chords of 24 and 48 ticks only
};

// One measure of chords: each chord is some notes of step 0 and one that
// takes the chord's time, all with gates beyond their step (long notes).
void chordMeasure(TrackWriter& w, Rng& rng, const TrackStyle& s) {
  static const int steps[] = {24, 48, 48, 96};
  int left = MeasureTicks;
  while (left > 0) {
    int step = std::min(left, steps[rng.below(s.shortChords ? 2 : 4)]);
    int size = rng.range(s.chordMin, s.chordMax);
    int root = rng.range(36, 84);
    for (int k = 0; k < size; ++k) {
      int gate = std::min(255, step + rng.range(1, s.gateExtraMax));
      w.push(fx::note(root + 3 * k + rng.below(2), k + 1 == size ? step : 0, gate,
                      rng.range(40, 127)));
    }
    if (rng.chance(10)) w.push(fx::control(11, rng.range(60, 127)));
    left -= step;
  }
  w.endTimedMeasure();
}

void drumMeasure(TrackWriter& w, Rng& rng) {
  for (int t = 0; t < MeasureTicks; t += 12) {
    int hits = rng.range(1, 3);
    for (int k = 0; k < hits; ++k) {
      w.push(
          fx::note(rng.range(35, 81), k + 1 == hits ? 12 : 0, rng.range(1, 8), rng.range(60, 127)));
    }
  }
  w.endTimedMeasure();
}

void plainMeasure(TrackWriter& w, Rng& rng, const TrackStyle& s) {
  if (s.drums) {
    drumMeasure(w, rng);
  } else {
    chordMeasure(w, rng, s);
  }
}

void repeatedPassage(TrackWriter& w, Rng& rng, const TrackStyle& s, int depth) {
  w.enterRepeat(rng.range(2, 4));
  int measures = rng.range(1, 2);
  for (int m = 0; m < measures; ++m) {
    if (depth < 3 && rng.chance(s.nestPercent) &&
        w.unrolled() + 8 * w.multiplicity() < MaxUnrolledMeasures) {
      repeatedPassage(w, rng, s, depth + 1);
    } else {
      plainMeasure(w, rng, s);
    }
  }
  w.leaveRepeat();
}

// Fills a track up to its byte budget with music of the given style.
void musicTrack(TrackWriter& w, Rng& rng, const TrackStyle& s) {
  // Each measure costs at most this many bytes (drums: 16 x 3 notes + end).
  const std::size_t measureBytes = s.drums ? 4 * 50 : 4 * (16 * s.chordMax + 4);
  w.push(fx::bankProgram(s.drums ? 0 : rng.range(0, 95), 0));
  w.push(fx::control(7, 100));
  w.push(fx::control(10, rng.range(20, 108)));
  if (s.bankLsb) w.push(fx::control(32, 2));
  w.push(fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x30, 0x04, 0x84}));
  w.endTimedMeasure();
  int cutoffsLeft = s.cutoffEntries;
  int drumSetsLeft = s.drumSetChanges;
  while (w.room() > 8 * measureBytes && w.unrolled() < MaxUnrolledMeasures - 16) {
    int r = rng.below(100);
    const auto& plain = w.plainMeasures();
    if (r < s.samePercent && !plain.empty() && w.measure() < MaxMeasureNumber) {
      int target = plain[static_cast<std::size_t>(rng.below(static_cast<int>(plain.size())))];
      w.push(fx::sameMeasure(target));
    } else if (r < s.samePercent + s.repeatPercent && w.unrolled() + 32 < MaxUnrolledMeasures) {
      repeatedPassage(w, rng, s, 1);
    } else {
      if (cutoffsLeft > 0 && rng.chance(5)) {
        w.push(fx::control(99, 1));
        w.push(fx::control(98, 0x20));
        w.push(fx::control(6, rng.range(20, 110)));
        --cutoffsLeft;
      }
      if (drumSetsLeft > 0 && rng.chance(5)) {
        static const int sets[] = {25, 26, 41, 49, 57, 59};
        w.push(fx::program(sets[rng.below(6)]));
        --drumSetsLeft;
      }
      plainMeasure(w, rng, s);
    }
  }
  // Fill what is left with plain measures, then with rests, so that the
  // track lands close to its budget.
  while (w.room() > measureBytes && w.unrolled() < MaxUnrolledMeasures) {
    plainMeasure(w, rng, s);
  }
  while (w.room() >= 8) w.push(fx::rest(0));
}

int trackChannel(int index) {
  return index % 16;
}

fx::Bytes build(fx::SongBuilder& b) {
  return b.bytes();
}

}  // namespace

fx::Bytes tinySong() {
  fx::SongBuilder b;
  b.title("BENCH TINY");
  b.track(0, {fx::program(0), fx::note(60, 48, 96), fx::note(64, 48, 96), fx::note(67, 96, 96),
              fx::measureEnd()});
  return build(b);
}

fx::Bytes typicalSong(std::uint64_t seed) {
  Rng rng(seed);
  fx::SongBuilder b;
  b.title("BENCH TYPICAL");
  for (int i = 0; i < 16; ++i) {
    TrackWriter w(3000);
    w.channel = trackChannel(i);
    TrackStyle s;
    s.drums = w.channel == DrumChannel;
    s.repeatPercent = 3;
    s.nestPercent = 15;
    s.samePercent = 4;
    s.chordMin = 1;
    s.chordMax = i < 2 ? 3 : 1;
    s.gateExtraMax = 12;
    s.cutoffEntries = i == 3 ? 2 : 0;
    s.bankLsb = i == 1;
    s.drumSetChanges = s.drums ? 1 : 0;
    musicTrack(w, rng, s);
    b.track(w.track());
  }
  return build(b);
}

fx::Bytes largeSong(std::uint64_t seed, std::size_t bytesPerTrack) {
  Rng rng(seed);
  fx::SongBuilder b;
  b.title("BENCH LARGE").trackCountCode(36);
  for (int i = 0; i < 36; ++i) {
    TrackWriter w(bytesPerTrack);
    int c = trackChannel(i);
    // Tracks 16 and on use the second port's channel bytes (16-31).
    w.channel = i < 16 ? c : c + 16;
    TrackStyle s;
    s.drums = c == DrumChannel;
    s.chordMin = 4;
    s.chordMax = 7;
    s.shortChords = true;
    s.repeatPercent = 2;
    s.nestPercent = 25;
    s.samePercent = 8;
    s.cutoffEntries = i % 6 == 2 ? 8 : 0;
    s.bankLsb = i % 4 == 1;
    s.drumSetChanges = s.drums ? 4 : 0;
    musicTrack(w, rng, s);
    b.track(w.track());
  }
  return build(b);
}

fx::Bytes lookaheadSong(std::size_t bytesPerTrack) {
  fx::SongBuilder b;
  b.title("BENCH LOOKAHEAD").trackCountCode(36);
  for (int i = 0; i < 36; ++i) {
    TrackWriter w(bytesPerTrack);
    // Melodic channels only: rhythm notes never look ahead.
    int c = i % 15;
    w.channel = c < DrumChannel ? c : c + 1;
    w.push(fx::bankProgram(0, 0));
    // Keys cycle over all 128, so each note is cut only by the note of its
    // own key 128 events later: every scan runs 127 events on.
    int k = 0;
    while (w.room() >= 12) {
      w.push(fx::note(k % 128, 0, 255, 100));
      if (++k % 512 == 0) w.push(fx::measureEnd());
    }
    w.push(fx::rest(MeasureTicks));
    b.track(w.track());
  }
  return build(b);
}

fx::Bytes shortRepeatSong(std::uint64_t seed, std::size_t bytesPerTrack) {
  Rng rng(seed);
  fx::SongBuilder b;
  b.title("BENCH SHORT REPEAT").trackCountCode(36);
  for (int i = 0; i < 36; ++i) {
    TrackWriter w(bytesPerTrack);
    int c = trackChannel(i);
    w.channel = c;
    // 255^3 passes of one tick: the measure limit (2045 slots of 192 ticks)
    // ends the walk after 392640 passes.
    w.push(fx::bankProgram(0, 0));
    for (int d = 0; d < 3; ++d) w.push(fx::repeatStart());
    w.push(fx::note(60, 1, 2, 100));
    w.push(fx::measureEnd());
    for (int d = 0; d < 3; ++d) w.push(fx::repeatEnd(255));
    TrackStyle s;
    s.drums = c == DrumChannel;
    s.chordMin = 3;
    s.chordMax = 6;
    musicTrack(w, rng, s);
    b.track(w.track());
  }
  return build(b);
}

fx::Bytes deepNestSong(std::uint64_t seed, std::size_t bytesPerTrack) {
  Rng rng(seed);
  fx::SongBuilder b;
  b.title("BENCH DEEP NEST").trackCountCode(36);
  for (int i = 0; i < 36; ++i) {
    int c = trackChannel(i);
    TrackStyle s;
    s.drums = c == DrumChannel;
    s.chordMin = 3;
    s.chordMax = 6;
    s.repeatPercent = 0;
    s.samePercent = 0;
    // First the music, to learn the number of its last measure; then the
    // same track again with the nest in front of it, naming that measure.
    // The nest takes the measures 0 (the repeat starts), 1 (the reference)
    // and 2 (the repeat ends, with the music's first measure), so the
    // music's measure m becomes m + 2.
    std::uint64_t trackSeed = rng.next();
    Rng probeRng(trackSeed);
    TrackWriter probe(bytesPerTrack - 44);
    musicTrack(probe, probeRng, s);
    int last = std::min(probe.plainMeasures().back() + 2, MaxMeasureNumber);

    // The nest's passes are not added to the unrolled measures of the
    // writer: they are the walk's to find out, and 255^5 is beyond its count.
    TrackWriter w(bytesPerTrack);
    w.channel = c;
    for (int d = 0; d < 5; ++d) w.push(fx::repeatStart());
    w.push(fx::sameMeasure(last));
    for (int d = 0; d < 5; ++d) w.push(fx::repeatEnd(255));
    Rng musicRng(trackSeed);
    musicTrack(w, musicRng, s);
    b.track(w.track());
  }
  return build(b);
}

fx::Bytes jumpChainSong(int chainLength) {
  chainLength = std::clamp(chainLength, 1, MaxMeasureNumber);
  fx::SongBuilder b;
  b.title("BENCH JUMP CHAIN").trackCountCode(36);
  for (int i = 0; i < 36; ++i) {
    TrackWriter w(1 << 20);
    int c = i % 15;
    w.channel = c < DrumChannel ? c : c + 1;
    w.push(fx::note(60, 0, 200, 100));
    w.push(fx::note(64, 0, 200, 100));
    w.push(fx::note(67, MeasureTicks, 200, 100));
    w.endTimedMeasure();
    for (int m = 1; m <= chainLength; ++m) w.push(fx::sameMeasure(m - 1));
    b.track(w.track());
  }
  return build(b);
}

fx::Bytes zeroNestSong() {
  fx::SongBuilder b;
  b.title("BENCH ZERO NEST");
  std::vector<Event> events;
  for (int d = 0; d < 5; ++d) events.push_back(fx::repeatStart());
  events.push_back(fx::control(7, 100));
  for (int d = 0; d < 5; ++d) events.push_back(fx::repeatEnd(255));
  events.push_back(fx::note(60, MeasureTicks, 96));
  events.push_back(fx::measureEnd());
  b.track(0, events);
  return build(b);
}

std::vector<BenchSong> benchSongs(bool quick) {
  std::size_t big = quick ? LargeTrackBytes / 4 : LargeTrackBytes;
  std::vector<BenchSong> songs;
  songs.push_back({"tiny", tinySong(), 18});
  songs.push_back({"typical", typicalSong(), 18});
  songs.push_back({"large", largeSong(DefaultSeed, big), 36});
  songs.push_back({"lookahead", lookaheadSong(big), 36});
  songs.push_back({"shortrepeat", shortRepeatSong(DefaultSeed, big), 36});
  songs.push_back({"deepnest", deepNestSong(DefaultSeed, big), 36});
  songs.push_back({"jumpchain", jumpChainSong(quick ? 255 : MaxMeasureNumber), 36});
  return songs;
}

}  // namespace zelt2::bench
