#pragma once
// The sounding model's allocator as it was first written (SoundingModel,
// sound/sounding_model.h, is the fast form): the notes that sound kept in
// one vector in the order they started, every search a scan of it, a note
// that goes erased in place, the natural ends in a queue whose stale
// entries are skipped, the slot of a moment found by a binary search of the
// slots' start times. The same contract as SoundingModel; a comparison test
// (tests/sound/sounding_reference_test.cpp) runs both on the same events.

#include <array>
#include <cstdint>
#include <queue>
#include <vector>

#include "sound/sounding_model.h"

namespace zelt2::reference {

class PlainSoundingModel {
 public:
  PlainSoundingModel(ModelSettings settings, std::vector<std::int64_t> slotStarts);

  void noteOn(std::int64_t at, const NoteStart& note);
  void noteOff(std::int64_t at, int part, int key);
  void sustain(std::int64_t at, int part, bool down);
  void sostenuto(std::int64_t at, int part, bool down);
  // The voices the module keeps for each part (GS Voice Reserve).
  void reserve(std::int64_t at, const std::array<int, ModelParts>& voices);
  // Every note still sounding plays out; the result is complete.
  ModelResult finish(std::int64_t at);

 private:
  enum class State : std::uint8_t { Held, Pedal, Releasing, Ringing };
  struct Sounding {
    std::int64_t started;
    std::int64_t holdEnd;  // where a held tone dies by itself
    std::int64_t ends;     // the natural end as things stand
    std::int64_t releaseUs;
    std::int64_t earlyReleaseUs;
    std::int64_t quickReleaseUs;
    std::int64_t longReleaseUs;
    std::uint64_t serial;  // the order of note-ons
    std::uint64_t group;
    int slot;  // the engine's voice slot (the order its rule looks at them)
    int part;
    int key;
    int voices;
    int exclusiveClass;
    double attenuationCb;
    bool drum;
    bool fixedEnd;
    bool keyDown;
    bool sustained;  // held at key-up by CC64, or now by it
    bool sostenuto;  // latched by CC66
    State state;
  };

  void advance(std::int64_t to);
  void enter(std::int64_t at);  // the slot of a moment, with what sounds on into it
  void record();                // the counts now, into the slot's most
  void recordPart(int part);    // the same for one part and the total
  void remove(std::size_t i);
  int takeSlot();
  void cut(std::size_t i);
  void noteScene(int part);  // a held-note cut of part, the slot's first
  void letGo(Sounding& n, std::int64_t at);
  void release(Sounding& n, std::int64_t at);
  void schedule(const Sounding& n);
  bool makeRoom(std::int64_t at, const NoteStart& note);
  std::size_t victim(std::int64_t at, int newPart, int newVoices) const;
  double engineScore(const Sounding& n, std::int64_t at) const;

  ModelSettings settings_;
  std::vector<std::int64_t> slotStarts_;
  int slotAt(std::int64_t at) const;
  std::vector<Sounding> sounding_;  // in the order they started
  // Beside each sounding note, what the searches of a note-on and a
  // note-off look at, packed (hotOf): part, key, key down, drum.
  std::vector<std::uint32_t> hot_;
  static std::uint32_t hotOf(int part, int key, bool keyDown, bool drum) {
    return static_cast<std::uint32_t>(part) | static_cast<std::uint32_t>(key) << 8 |
           static_cast<std::uint32_t>(keyDown) << 16 | static_cast<std::uint32_t>(drum) << 17;
  }
  std::array<int, ModelParts> inUse_{};
  std::array<int, ModelParts> reserve_{};
  std::array<bool, ModelParts> sustainDown_{};
  std::array<int, ModelParts> rank_{};
  std::vector<bool> slotTaken_;  // the engine's voice slots
  int total_ = 0;
  std::uint64_t serial_ = 0;
  // Natural ends, earliest first; an entry whose note has moved or gone is
  // skipped (serial and end no longer match).
  struct End {
    std::int64_t at;
    std::uint64_t serial;
    bool operator>(const End& o) const { return at > o.at; }
  };
  std::priority_queue<End, std::vector<End>, std::greater<>> ends_;
  ModelResult result_;
  int slot_ = 0;
  NoteStart pending_;  // the note makeRoom finds voices for
};

}  // namespace zelt2::reference
