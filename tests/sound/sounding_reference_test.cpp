// The sounding model against its plain form (reference/plain_sounding_model.h):
// the same calls, in time order, to both; every output the same.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference/plain_sounding_model.h"
#include "sound/sounding_model.h"

namespace zelt2 {
namespace {

// Plays seeded random runs of note, pedal and reserve calls into two models and compares their
// finished results as text. The generator is a template over the model type, so one body of code
// makes the calls for both. Each play starts its own random sequence from the case's seed, and
// nothing drawn depends on what a model answers, which is what keeps the two runs of calls
// identical. Times within a run never go back, and finish is called once, last.
constexpr std::int64_t Ms = 1000;

// What a song of calls holds.
struct Mix {
  bool sustain = false;
  bool sostenuto = false;
  bool drums = false;  // rhythm part 9, hi-hats and other exclusive classes among its keys
  bool reserve = false;
  bool groups = false;  // notes of two voices let go together (the engine's layers)
  // About half the notes then carry an end time of their own, 0 to 399 ms after they start.
  bool fixedEnds = false;
  bool oddInput = false;  // parts and keys outside their ranges, notes of no voices
};

struct ReferenceCase {
  const char* name;
  std::uint64_t seed;
  int capacity;
  StealPolicy steal;
  Mix mix;
  int keys;  // keys 60 to 60 + keys - 1: few keys strike the same key again
  // Steps of the generator rather than notes: about half of them strike a note, the others let go,
  // move a pedal, set a reserve or do nothing.
  int notes;
};

// splitmix64: the same calls everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // n must be above 0, since it is the divisor. Each call uses up one value of the sequence, so
  // adding or removing a draw changes every call after it.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// Slot starts: even, or uneven with some slots of no length.
std::vector<std::int64_t> slotStarts(Random& random, bool even) {
  if (even) return evenSlotStarts(7 * Ms);
  std::vector<std::int64_t> starts;
  std::int64_t at = 0;
  for (int i = 0; i < 300; ++i) {
    starts.push_back(at);
    // A step of 0 gives the next slot the same start, so this one has no length; otherwise a slot
    // lasts 1 to 30 ms. The 300 starts reach 8.97 s at most, so a long run of calls goes on past
    // the last of them.
    at += random.chance(10) ? 0 : (1 + random.below(30)) * Ms;
  }
  return starts;
}

template <typename Model>
ModelResult play(const ReferenceCase& c, const std::vector<std::int64_t>& starts) {
  ModelSettings settings;
  settings.capacity = c.capacity;
  settings.steal = c.steal;
  settings.priority = {9, 0, 3, 1};
  Model model(settings, starts);
  Random random(c.seed);
  std::int64_t at = 0;
  std::uint64_t group = 0;
  // A key struck again before it is let go is in here more than once.
  std::vector<std::pair<int, int>> down;  // part and key of notes struck, to let go
  for (int i = 0; i < c.notes; ++i) {
    // The step is 0 to 9.75 ms in quarters of a millisecond: a draw of 39 gives 39 * 1000 / 4 =
    // 9750.
    if (!random.chance(30)) at += random.below(40) * Ms / 4;  // else at the same time
    // A share whose mix flag is off falls through to the next branch that is on. With sustain and
    // reserve but no sostenuto, 85 to 90 move the pedal and 91 to 99 all set a reserve; with none
    // of the three, 85 to 99 only let time pass.
    const int what = random.below(100);
    if (what < 50) {
      NoteStart n;
      n.part = random.below(4);
      n.key = 60 + random.below(c.keys);
      n.voices = 1 + random.below(2);
      n.releaseUs = random.below(200) * Ms;
      // A tone that fades while held: its release after the long hold.
      n.longReleaseUs = random.chance(30) ? random.below(200) * Ms : -1;
      n.earlyReleaseUs = random.chance(30) ? random.below(200) * Ms : -1;
      n.quickReleaseUs = random.chance(30) ? random.below(200) * Ms : -1;
      n.holdUs = random.chance(20) ? random.below(300) * Ms : Never;
      n.attenuationCb = random.below(400);
      // Replaces the part and key drawn above but keeps the voices, releases and hold. The flag is
      // tested first, so a mix without drums draws nothing here.
      if (c.mix.drums && random.chance(30)) {
        n.part = 9;
        const int keys[] = {36, 38, 42, 44, 46, 49, 71, 72, 80, 81};
        n.key = keys[random.below(10)];
        n.drum = true;
        n.ringUs = random.below(500) * Ms;
        n.exclusiveClass = n.key == 42 || n.key == 44 || n.key == 46 ? 1
                           : n.key == 71 || n.key == 72              ? 2
                           : n.key >= 80                             ? 5
                                                                     : 0;
        // A class beyond the usual ones.
        if (c.mix.oddInput && n.key == 49) n.exclusiveClass = 12;
      }
      if (c.mix.fixedEnds && random.chance(50)) n.endUs = at + random.below(400) * Ms;
      // Comes after the drum choice, so a drum note can lose part 9 too.
      if (c.mix.oddInput && random.chance(5)) n.part = random.chance(50) ? -1 : 40;
      // Keys past 127 (a byte's; the plain form packs keys into 8 bits).
      if (c.mix.oddInput && random.chance(5)) n.key = random.chance(50) ? 200 : 255;
      if (c.mix.oddInput && random.chance(3)) n.voices = 0;
      if (c.mix.groups && random.chance(40)) {
        // Two notes alike but for 10 more of attenuation on the second, at one time and under one
        // group number. Numbers start at 1 and are not used again within a play.
        n.group = ++group;
        n.voices = 1;
        model.noteOn(at, n);
        n.attenuationCb += 10;
      }
      model.noteOn(at, n);
      // Stored after all the replacements above, so the note-off names the part and key really
      // struck. A grouped pair adds one entry, and one note-off serves both notes.
      down.emplace_back(n.part, n.key);
    } else if (what < 85) {
      // Also keeps below from being called with 0.
      if (down.empty()) continue;
      // Any entry may go, not the oldest, so notes end in a different order than they began.
      const std::size_t k = static_cast<std::size_t>(random.below(static_cast<int>(down.size())));
      model.noteOff(at, down[k].first, down[k].second);
      down.erase(down.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (what < 91 && c.mix.sustain) {
      model.sustain(at, random.below(4), random.chance(50));
    } else if (what < 96 && c.mix.sostenuto) {
      model.sostenuto(at, random.below(4), random.chance(50));
    } else if (c.mix.reserve) {
      std::array<int, ModelParts> voices{};
      // Each part asks for 0 up to the whole capacity by itself, so the sum can pass it: at
      // capacity 16 these four can ask for 64.
      for (int p = 0; p < 4; ++p) voices[p] = random.below(c.capacity + 1);
      voices[9] = random.below(4);
      model.reserve(at, voices);
    }
  }
  // Notes still in down get no note-off before the end.
  return model.finish(at);
}

// Every count goes into the text with its slot or part number, so a failed comparison shows where
// the two results part.
std::string describe(const ModelResult& r) {
  std::string out = "peak " + std::to_string(r.peakVoices) + " in " + std::to_string(r.peakSlot);
  for (std::size_t s = 0; s < r.slots.size(); ++s) {
    const SlotCount& c = r.slots[s];
    out += "\n" + std::to_string(s) + ": " + std::to_string(c.total) + " held " +
           std::to_string(c.held) + " tails " + std::to_string(c.tails) + " parts";
    for (const std::uint8_t p : c.parts) out += " " + std::to_string(p);
  }
  for (const CutScene& c : r.scenes) {
    out += "\nscene " + std::to_string(c.slot) + " part " + std::to_string(c.part) + " for " +
           std::to_string(c.newPart) + " short " + std::to_string(c.shortBy) + " of " +
           std::to_string(c.capacity);
    for (int h = 0; h < VoiceHolds; ++h) {
      out += " [" + std::to_string(c.byState[h]) + " " + std::to_string(c.mostPart[h]) + " " +
             std::to_string(c.mostVoices[h]) + "]";
    }
  }
  for (int p = 0; p < ModelParts; ++p) {
    const PartCuts& c = r.cuts[p];
    out += "\ncuts " + std::to_string(p) + ": " + std::to_string(c.held) + " " +
           std::to_string(c.tails) + " from " + std::to_string(c.firstSlot);
  }
  return out;
}

TEST(SoundingReference, TheModelGivesWhatItsPlainFormGives) {
  const Mix plain{};
  const Mix pedals{.sustain = true, .sostenuto = true};
  const Mix drums{.drums = true};
  const Mix all{.sustain = true, .sostenuto = true, .drums = true, .reserve = true};
  const Mix engine{
      .sustain = true, .sostenuto = true, .drums = true, .groups = true, .fixedEnds = true};
  const Mix odd{.sustain = true, .drums = true, .reserve = true, .groups = true, .oddInput = true};
  const ReferenceCase cases[] = {
      {"plain notes, oldest", 1, 24, StealPolicy::Oldest, plain, 24, 3000},
      {"the same key struck again", 2, 8, StealPolicy::Oldest, plain, 2, 3000},
      {"capacity 1", 3, 1, StealPolicy::Oldest, all, 6, 2000},
      {"capacity 1, released first", 4, 1, StealPolicy::ReleasedFirst, all, 6, 2000},
      {"pedals", 5, 16, StealPolicy::Oldest, pedals, 12, 4000},
      {"sostenuto and sustain, released first", 6, 12, StealPolicy::ReleasedFirst, pedals, 8, 4000},
      {"drums and their exclusive classes", 7, 10, StealPolicy::Oldest, drums, 12, 4000},
      {"released first", 8, 24, StealPolicy::ReleasedFirst, all, 24, 5000},
      {"reserve in force", 9, 16, StealPolicy::Reserve, all, 16, 5000},
      {"reserve in force, capacity 1", 10, 1, StealPolicy::Reserve, all, 4, 2000},
      {"reserve, few keys", 11, 6, StealPolicy::Reserve, all, 2, 4000},
      {"the engine's rule", 12, 24, StealPolicy::Engine, engine, 24, 5000},
      {"the engine's rule, capacity 1", 13, 1, StealPolicy::Engine, engine, 4, 2000},
      {"the engine's rule, few keys", 14, 6, StealPolicy::Engine, engine, 2, 4000},
      {"no stealing (capacity 512)", 15, 512, StealPolicy::Oldest, all, 24, 5000},
      {"parts, keys and classes out of range", 16, 8, StealPolicy::Oldest, odd, 4, 4000},
      {"out of range, released first", 17, 8, StealPolicy::ReleasedFirst, odd, 4, 4000},
      {"out of range, reserve", 18, 8, StealPolicy::Reserve, odd, 4, 4000},
      {"out of range, the engine's rule", 19, 8, StealPolicy::Engine, odd, 4, 4000},
      {"a long song (the order squeezed many times)", 20, 24, StealPolicy::Oldest, all, 24, 40000},
  };
  for (const ReferenceCase& c : cases) {
    for (const bool even : {true, false}) {
      // The slot starts have a sequence apart from the one play makes from the bare seed, so a
      // case makes the same calls with even and uneven slots. Seed 1 gives 32 and 33 here.
      Random random(c.seed * 31 + (even ? 1 : 2));
      const std::vector<std::int64_t> starts = slotStarts(random, even);
      const ModelResult fast = play<SoundingModel>(c, starts);
      const ModelResult reference = play<reference::PlainSoundingModel>(c, starts);
      EXPECT_EQ(describe(fast), describe(reference))
          << c.name << (even ? ", even slots" : ", uneven slots");
      // Each case does what it is named for.
      int cuts = 0;
      // Without cuts the two results could agree and the stealing rule would never have been
      // tried. The case of capacity 512 is there to run without stealing, so it is left out of
      // this check.
      for (const PartCuts& p : reference.cuts) cuts += p.held + p.tails;
      if (c.capacity < 512) {
        EXPECT_GT(cuts, 0) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace zelt2
