/*
 * Turns each scene of a model run into one sentence of advice. adviseSlots walks the scenes, works
 * out the tick and measure of each, has toneAt replay the song's bank and program changes for the
 * losing part and the busiest part, and passes both tones to adviseScene, which picks one change
 * and words it with the text helpers. Nothing is kept from one scene to the next, so the advice
 * comes out in scene order, one entry per scene.
 */
#include "advice/slot_advice.h"

#include <algorithm>

#include "count/note_voices.h"

namespace zelt2 {

namespace {

std::string voicesText(int n) {
  return std::to_string(n) + (n == 1 ? " voice" : " voices");
}

int held(const CutScene& s, VoiceHold h) {
  return s.byState[static_cast<std::size_t>(h)];
}

// Negative when no part is named for this hold; holdsText then leaves out the "most on" note.
int mostPart(const CutScene& s, VoiceHold h) {
  return s.mostPart[static_cast<std::size_t>(h)];
}

// What holds the voices, the largest share first: "9 held by the sustain
// pedal on channel 1, 4 by notes still held, 3 in their release".
std::string holdsText(const CutScene& s) {
  struct Piece {
    VoiceHold hold;
    const char* what;
  };
  static constexpr Piece pieces[] = {{VoiceHold::Pedal, "held by the sustain pedal"},
                                     {VoiceHold::Key, "by notes still held"},
                                     {VoiceHold::Release, "by notes in their release"},
                                     {VoiceHold::Ringing, "by drum hits ringing"}};
  std::vector<Piece> order(std::begin(pieces), std::end(pieces));
  // Stable, so equal counts keep the order of the table above. Pedal 4, key 9, release 4, ringing
  // 0 gives the key piece first, then pedal, then release, and the ringing piece is skipped.
  std::stable_sort(order.begin(), order.end(), [&](const Piece& a, const Piece& b) {
    return held(s, a.hold) > held(s, b.hold);
  });
  std::string out;
  for (const Piece& p : order) {
    const int n = held(s, p.hold);
    if (n == 0) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + p.what;
    const int part = mostPart(s, p.hold);
    if (part >= 0) out += " (most on " + partSaid(part) + ")";
  }
  return out.empty() ? "nothing else" : out;
}

}  // namespace

// Scans the song from its start on each call and keeps the latest bank and program separately,
// since they may sit on different tracks.
PartTone toneAt(const TimedSong& song, int part, std::uint32_t tick,
                const SoundingSettings& settings, const VoiceTable& table) {
  PartTone tone;
  std::uint32_t bankAt = 0;
  std::uint32_t programAt = 0;
  bool drums = false;
  for (const TimedTrack& t : song.tracks) {
    for (const TimedEvent& e : t.events) {
      // Relies on each track's events being in tick order. An event exactly at the tick still
      // counts.
      if (e.tick > tick) break;
      // Unless the settings count both ports, port B's events fold onto port A: part 18 is read as
      // part 2.
      const int p = settings.parts == TwoPortParts ? e.part : e.part % PortParts;
      if (p != part || isExclusive(e)) continue;
      // With >= the later event read wins a tie, and one at tick 0 is accepted although bankAt
      // starts at 0.
      if (isController(e, midi::BankSelect) && e.tick >= bankAt) {
        tone.bank = e.data2;
        bankAt = e.tick;
      } else if (isProgramChange(e) && e.tick >= programAt) {
        tone.program = e.data1;
        programAt = e.tick;
      }
    }
  }
  // The range test comes first, so the rhythm flags are read for port A's parts only; a port B
  // part is looked up as a melodic tone.
  drums = part < PortParts && settings.rhythm[static_cast<std::size_t>(part)] != 0;
  tone.drums = drums;
  if (drums) {
    // A set has no single count, so its costliest key stands for it, and at least 1.
    int most = 1;
    for (int key = 0; key < 128; ++key)
      most = std::max<int>(most, rhythmKitVoices(static_cast<std::uint8_t>(tone.program),
                                                 static_cast<std::uint8_t>(key)));
    tone.voices = most;
  } else {
    tone.voices =
        lookupVoices(table, static_cast<std::uint8_t>(tone.bank),
                     static_cast<std::uint8_t>(tone.program), settings.unknownProgramVoices);
  }
  return tone;
}

std::string partSaid(int part) {
  if (part >= PortParts) {
    return "part " + std::to_string(part + 1) + " (port B channel " +
           std::to_string(part - PortParts + 1) + ")";
  }
  return "channel " + std::to_string(part + 1);
}

std::string toneName(const PartTone& tone) {
  if (tone.drums) return "drum set " + std::to_string(tone.program + 1);
  return "bank " + std::to_string(tone.bank) + ", program " + std::to_string(tone.program + 1) +
         ", " + voicesText(tone.voices) + " a note";
}

SlotAdvice adviseScene(const CutScene& scene, int measure, const PartTone& lost,
                       const PartTone& busiest) {
  SlotAdvice a;
  a.slot = scene.slot;
  a.measure = measure;
  a.part = scene.part;
  // At least 1, so that a hold with no voices can't pass the tests below.
  const int missing = std::max(scene.shortBy, 1);
  std::string change;
  // Must choose the same part as adviseSlots does, because the busiest tone passed in was looked
  // up for that part.
  const int busiestPart =
      mostPart(scene, VoiceHold::Key) >= 0 ? mostPart(scene, VoiceHold::Key) : scene.newPart;
  // Each hold must cover the shortage alone; they are not added up. With 3 missing, 2 on the pedal
  // and 4 in release, the release is chosen. The order of the tests decides, not the size: pedal 3
  // and release 9 still gives the pedal.
  if (held(scene, VoiceHold::Pedal) >= missing) {
    a.change = AdviceChange::LiftPedal;
    a.changePart = mostPart(scene, VoiceHold::Pedal);
    change = "lift the sustain pedal on " + partSaid(a.changePart) + " before the chord";
  } else if (held(scene, VoiceHold::Release) >= missing) {
    a.change = AdviceChange::ShorterRelease;
    a.changePart = mostPart(scene, VoiceHold::Release);
    change =
        "give " + partSaid(a.changePart) + " a shorter release (its notes ring on after they end)";
  } else if (held(scene, VoiceHold::Ringing) >= missing) {
    a.change = AdviceChange::FewerDrumHits;
    a.changePart = mostPart(scene, VoiceHold::Ringing);
    change = "thin out or choke the drum hits on " + partSaid(a.changePart) + " just before";
  } else if (busiest.voices >= 2 && !busiest.drums) {
    a.change = AdviceChange::OneVoiceTone;
    a.changePart = busiestPart;
    change = "move " + partSaid(a.changePart) + " to a 1-voice tone";
  } else {
    a.change = AdviceChange::FewerNotes;
    a.changePart = busiestPart;
    change = "play " + std::to_string(missing) + " fewer " + (missing == 1 ? "note" : "notes") +
             " at once on " + partSaid(a.changePart);
  }
  // The tone named is that of the part losing notes, while the change may be for another part.
  a.sentence = "Measure " + std::to_string(measure) + ": " + partSaid(scene.part) +
               " loses held notes (" + toneName(lost) + "); of the " + voicesText(scene.capacity) +
               ", " + holdsText(scene) + ", " + voicesText(missing) + " short. To fit: " + change +
               ".";
  return a;
}

std::vector<SlotAdvice> adviseSlots(const TimedSong& song, const SlotGrid& grid,
                                    const ModelResult& result, const SoundingSettings& settings,
                                    const VoiceTable& table) {
  std::vector<SlotAdvice> out;
  for (const CutScene& scene : result.scenes) {
    const std::size_t slot = static_cast<std::size_t>(std::max(scene.slot, 0));
    // The tone in force by the slot's last tick.
    const std::uint32_t end = slot < grid.start.size() ? grid.slotEnd(scene.slot) : grid.end;
    // The slot's end is exclusive: an end of 1920 gives tick 1919, so a program change on the next
    // slot's first tick is left out. The test for 0 keeps the unsigned subtraction from wrapping.
    const std::uint32_t tick = end > 0 ? end - 1 : 0;
    // Past the grid's measures the slot number stands in, so slot 7 is said as measure 8.
    const int measure = slot < grid.measure.size() ? grid.measure[slot] : scene.slot + 1;
    const int busiestPart = scene.mostPart[static_cast<std::size_t>(VoiceHold::Key)] >= 0
                                ? scene.mostPart[static_cast<std::size_t>(VoiceHold::Key)]
                                : scene.newPart;
    out.push_back(adviseScene(scene, measure, toneAt(song, scene.part, tick, settings, table),
                              toneAt(song, busiestPart, tick, settings, table)));
  }
  return out;
}

}  // namespace zelt2
