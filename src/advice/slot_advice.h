#pragma once
// One plain sentence per slot that still cuts a held note under the
// sounding model: the measure, the part that loses notes and its tone,
// what holds the voices at that moment, and the smallest change that
// would make the slot fit.
//
// The change is the first of these that frees the voices missing:
//   - the sustain pedal holds them: lift it before the chord;
//   - notes in their release hold them: a tone with a shorter release;
//   - drum hits ringing hold them: fewer or shorter (choked) hits;
//   - the part takes two voices or more a note: a 1-voice tone;
//   - else fewer notes at once on the busiest part.
// Programs are said 1-128 as musicians read them; the numbers in
// SlotAdvice stay 0-based.

#include <cstdint>
#include <string>
#include <vector>

#include "count/voice_table.h"
#include "song/slot_grid.h"
#include "song/timed_song.h"
#include "sound/sounding_count.h"

namespace zelt2 {

// The tone a part plays at a tick: its last bank select and program change
// before it (0 before any); a rhythm part's program is its drum set.
struct PartTone {
  bool drums = false;
  int bank = 0;     // controller 0, 0-127
  int program = 0;  // 0-127
  int voices = 1;   // per note (a drum set: the voices of its hits, 1 or 2)
};

PartTone toneAt(const TimedSong& song, int part, std::uint32_t tick,
                const SoundingSettings& settings, const VoiceTable& table);

enum class AdviceChange : std::uint8_t {
  LiftPedal,
  ShorterRelease,
  FewerDrumHits,
  OneVoiceTone,
  FewerNotes
};

struct SlotAdvice {
  int slot = 0;     // 0-based
  int measure = 1;  // 1-based, as the song's measures are said
  int part = 0;     // the part that loses held notes, 0-31
  AdviceChange change = AdviceChange::FewerNotes;
  int changePart = 0;  // the part the change is for, 0-31
  std::string sentence;
};

// "channel 3" for port A, "part 19 (port B channel 3)" after it, as the
// findings of zelt2-scan name the parts.
std::string partSaid(int part);
// "bank 0, program 49, 2 voices a note" or "drum set 1".
std::string toneName(const PartTone& tone);

// The sentence of one scene; tones of the part that lost the note and of
// the part the tone change would be for.
SlotAdvice adviseScene(const CutScene& scene, int measure, const PartTone& lost,
                       const PartTone& busiest);

// Advice for every scene of a model run over the song.
std::vector<SlotAdvice> adviseSlots(const TimedSong& song, const SlotGrid& grid,
                                    const ModelResult& result, const SoundingSettings& settings,
                                    const VoiceTable& table);

}  // namespace zelt2
