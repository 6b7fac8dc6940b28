#pragma once
// The sounding model: the voices a module spends while a song plays, and the
// notes it cuts when they are more than it has.
//
// A note's voices are in use from its note-on while its key is down, then
// while a pedal holds it (CC64 at 64 or more; CC66 holds the notes that
// sounded when it was pressed), then for its release; a drum hit rings for
// its decay whatever its note-off says. A tone whose sample does not loop
// dies by itself after its hold time, key down or not. Past the capacity,
// the steal policy picks the notes that lose their voices: a note still
// held by its key or a pedal is a held-note cut, one in its release (or a
// drum hit ringing) a tail cut.
//
// The model is fed in time order (noteOn, noteOff, pedal, reserve, finish)
// and keeps only the notes that sound, so its memory follows the voices in
// use, not the song's length. Times are microseconds from the song's start;
// the caller gives the slots' start times.

#include <array>
#include <cstdint>
#include <vector>

namespace zelt2 {

constexpr int ModelParts = 32;
constexpr int ModelSlots = 2048;
constexpr std::int64_t Never = INT64_MAX;

enum class StealPolicy {
  Oldest,         // the earliest note first, whatever it does
  ReleasedFirst,  // notes in their release (and ringing drums) first, oldest first
  Reserve,        // notes of parts over their reserve first, the lowest-priority part first
  Engine,         // FluidSynth's overflow rule: the lowest score loses (engine.md)
};

struct ModelSettings {
  int capacity = 24;
  StealPolicy steal = StealPolicy::Oldest;
  // Parts in the order they are served (part indexes 0-31); the last loses
  // first under StealPolicy::Reserve. Parts not named come after, in order.
  std::vector<int> priority;
  // Outputs are slot by slot; slots at or past this limit are not kept.
  int slots = ModelSlots;
};

// A tone that fades while it is held releases the sooner the longer it was
// held: its release is given after four holds, and follows the lines
// through them (see NoteStart::releaseUs and releaseAfter).
constexpr std::int64_t ReleaseEarlyHoldUs = 100000;
constexpr std::int64_t ReleaseQuickHoldUs = 250000;
constexpr std::int64_t ReleaseShortHoldUs = 500000;
constexpr std::int64_t ReleaseLongHoldUs = 2000000;

// One note as it starts.
struct NoteStart {
  int part = 0;  // 0-31
  int key = 0;
  int voices = 1;               // what the note takes of the capacity
  bool drum = false;            // a one-shot: rings for ringUs from note-on
  std::int64_t holdUs = Never;  // life while held (a sample that runs out), melodic
  // Life after it is let go (melodic), or after a hit of its exclusive class
  // cuts it (drum; 0: it stops at once).
  std::int64_t releaseUs = 0;
  // Melodic: releaseUs is its release after a hold of ReleaseShortHoldUs,
  // earlyReleaseUs after ReleaseEarlyHoldUs, quickReleaseUs after
  // ReleaseQuickHoldUs, longReleaseUs after ReleaseLongHoldUs (-1: releaseUs
  // there too); see releaseAfter.
  std::int64_t earlyReleaseUs = -1;
  std::int64_t quickReleaseUs = -1;
  std::int64_t longReleaseUs = -1;
  std::int64_t ringUs = 0;  // drum
  int exclusiveClass = 0;   // drum: a hit of the same class on the part cuts this one
  // A fixed end, whatever the key and pedals do (the lifetimes measured by
  // an engine); -1: from the times above.
  std::int64_t endUs = -1;
  // Engine policy: the voice's attenuation in centibels (its volume term).
  double attenuationCb = 100;
  // Notes of one group are let go together by a note-off (the voices an
  // engine plays for one note); 0: a group of its own.
  std::uint64_t group = 0;
};

// The release of a melodic note let go after a hold of heldUs, from its
// releases after the early, the quick, the short and the long hold
// (NoteStart; -1: the short hold's): up to the early hold, the early
// release; between two
// holds, on the line between their releases; past the long hold, on the
// line from the short hold's on while it falls (the tone fades on, down to
// nothing), else the long hold's release.
std::int64_t releaseAfter(std::int64_t earlyReleaseUs, std::int64_t quickReleaseUs,
                          std::int64_t releaseUs, std::int64_t longReleaseUs, std::int64_t heldUs);

struct SlotCount {
  std::uint16_t total = 0;  // most voices sounding at one moment
  std::array<std::uint8_t, ModelParts> parts{};
  std::uint16_t held = 0;   // held-note cuts in the slot
  std::uint16_t tails = 0;  // tail cuts in the slot
};

struct PartCuts {
  int held = 0;
  int tails = 0;
  int firstSlot = -1;  // the first slot with a cut of this part
};

// What holds the voices, in the order of CutScene::byState.
enum class VoiceHold : std::uint8_t { Key, Pedal, Release, Ringing };
constexpr int VoiceHolds = 4;

// The moment of a slot's first held-note cut: who lost, who wanted the
// voices, and what held the voices in use then.
struct CutScene {
  int slot = 0;
  int part = 0;     // the part whose held note was cut (or could not start)
  int newPart = 0;  // the part whose new note needed the voices
  int shortBy = 0;  // voices missing for the new note before the cut
  int capacity = 0;
  std::array<std::uint16_t, VoiceHolds> byState{};  // voices in use, by VoiceHold
  // The part using the most voices of each hold (-1: none) and how many.
  std::array<std::int8_t, VoiceHolds> mostPart{-1, -1, -1, -1};
  std::array<std::uint16_t, VoiceHolds> mostVoices{};
};

struct ModelResult {
  std::vector<SlotCount> slots;  // slot 0 to the last slot reached
  std::vector<CutScene> scenes;  // one per slot with a held-note cut, in slot order
  std::array<PartCuts, ModelParts> cuts{};
  int peakSlot = 0;
  int peakVoices = 0;
};

// The start of slot i at i * slotUs, for slots slots.
std::vector<std::int64_t> evenSlotStarts(std::int64_t slotUs, int slots = ModelSlots);

class SoundingModel {
 public:
  // slotStarts: each slot's start in microseconds, ascending; a moment
  // falls in the last slot that starts at or before it (slot 0 before the
  // first start).
  SoundingModel(ModelSettings settings, std::vector<std::int64_t> slotStarts);

  void noteOn(std::int64_t at, const NoteStart& note);
  void noteOff(std::int64_t at, int part, int key);
  void sustain(std::int64_t at, int part, bool down);
  void sostenuto(std::int64_t at, int part, bool down);
  // The voices the module keeps for each part (GS Voice Reserve).
  void reserve(std::int64_t at, const std::array<int, ModelParts>& voices);
  // Every note still sounding plays out; the result is complete.
  ModelResult finish(std::int64_t at);

 private:
  // A note is known by its place in notes_ (its handle), which it keeps
  // while it sounds; a place it leaves is taken by a later note.
  using Handle = std::uint32_t;
  static constexpr Handle None = UINT32_MAX;
  static constexpr int Keys = 128;
  static constexpr int Classes = 8;  // drum exclusive classes 1-7

  enum class State : std::uint8_t { Held, Pedal, Releasing, Ringing };
  struct Sounding {
    std::int64_t started;
    std::int64_t holdEnd;  // where a held tone dies by itself
    std::int64_t releaseUs;
    std::int64_t earlyReleaseUs;  // -1: releaseUs
    std::int64_t quickReleaseUs;  // -1: releaseUs
    std::int64_t longReleaseUs;   // -1: releaseUs
    std::uint64_t serial;         // the order of note-ons
    std::uint64_t group;
    double attenuationCb;
    int slot;  // the engine's voice slot (the order its rule looks at them)
    int part;
    int key;
    int voices;
    int exclusiveClass;
    std::uint32_t order;  // its place in order_
    Handle keyPrev;       // the list of its part and key's notes still down
    Handle keyNext;
    Handle classPrev;  // the list of its part and exclusive class's hits
    Handle classNext;
    bool drum;
    bool fixedEnd;
    bool keyDown;
    bool sustained;  // held at key-up by CC64, or now by it
    bool sostenuto;  // latched by CC66
    State state;
  };
  struct List {
    Handle first = None;
    Handle last = None;
  };
  // The notes whose ends are due by to go; the look is here, the work in
  // endUpTo, as most events come with no end due.
  void advance(std::int64_t to) {
    if (firstEnd_ <= to) endUpTo(to);
  }
  void endUpTo(std::int64_t to);
  std::int64_t earliestEnd() const;
  // The slot of a moment, with what sounds on into it: a moment before the
  // next slot's start changes nothing.
  void enter(std::int64_t at) {
    if (at >= nextSlotAt_) enterSlots(at);
  }
  void enterSlots(std::int64_t at);
  void record();              // the counts now, into the slot's most
  void recordPart(int part);  // the same for one part and the total
  Handle add(std::int64_t at, const NoteStart& note);
  void remove(Handle h);
  int takeSlot();
  void cut(Handle h);
  void noteScene(int part);  // a held-note cut of part, the slot's first
  void letGo(Handle h, std::int64_t at);
  void release(Sounding& n, std::int64_t at);
  void setEnd(Handle h, std::int64_t ends);
  std::int64_t endOf(Handle h) const { return ends_[h]; }
  bool makeRoom(std::int64_t at, const NoteStart& note);
  Handle victim(std::int64_t at, int newPart, int newVoices);
  Handle oldest();
  double engineScore(const Sounding& n, std::int64_t at) const;
  void compactOrder();
  // The lists of notes by part and key (still down, in the order they
  // started) and by part and exclusive class. Keys outside 0-127 and the
  // classes past 7 are on no list: their searches scan the notes.
  static bool listed(int key) { return key >= 0 && key < Keys; }
  List& keyList(int part, int key) {
    return keys_[static_cast<std::size_t>(part) * Keys + static_cast<std::size_t>(key)];
  }
  void keyUnlink(Handle h);
  List& classList(int part, int exclusiveClass) {
    return classes_[static_cast<std::size_t>(part) * Classes +
                    static_cast<std::size_t>(exclusiveClass)];
  }
  void classUnlink(Handle h);

  ModelSettings settings_;
  std::vector<std::int64_t> slotStarts_;
  int slotLimit_ = 1;                // the slots counted: settings_.slots, or fewer starts
  std::int64_t nextSlotAt_ = Never;  // where slot_ + 1 starts
  std::vector<Sounding> notes_;      // by handle; free places are on free_
  std::vector<Handle> free_;
  // The notes that sound, in the order they started; None where a note
  // has gone (squeezed out when those outnumber the notes).
  std::vector<Handle> order_;
  std::size_t head_ = 0;  // order_ before head_ holds only None
  std::size_t live_ = 0;
  // The natural end of each note as things stand, by handle (Never: none,
  // or no note there), and a time at or before the earliest of them.
  std::vector<std::int64_t> ends_;
  std::int64_t firstEnd_ = Never;
  std::vector<List> keys_;
  std::vector<List> classes_;
  std::array<int, ModelParts> inUse_{};
  std::array<int, ModelParts> reserve_{};
  std::array<bool, ModelParts> sustainDown_{};
  std::array<int, ModelParts> rank_{};
  std::vector<bool> slotTaken_;  // the engine's voice slots
  int total_ = 0;
  std::uint64_t serial_ = 0;
  ModelResult result_;
  int slot_ = 0;
  int pendingPart_ = 0;  // the note makeRoom finds voices for
  int pendingVoices_ = 0;
};

}  // namespace zelt2
