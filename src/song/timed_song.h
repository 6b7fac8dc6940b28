#pragma once
// A song as timed MIDI events per track: what the SMF reader reads, what
// the G36 walk unrolls its tracks into, and what the timed count, the
// sounding model and an SMF writer work on.
//
// Ticks are absolute from the song's start, in the song's own timebase.
// A part is 0-31: channel 0-15 of port A, then channel 0-15 of port B
// (parts 17-32 of a two-port module). Channel messages keep their status
// byte (0x80-0xEF, the channel in its low nibble as sent, the port in the
// part). A system exclusive message (status 0xF0) keeps its bytes from F0
// on, as far as the file gives them, in the song's exclusive pool.

#include <cstdint>
#include <string>
#include <vector>

namespace zelt2 {

constexpr int PortParts = 16;
constexpr int TwoPortParts = 32;

namespace midi {
constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t PolyPressure = 0xA0;
constexpr std::uint8_t ControlChange = 0xB0;
constexpr std::uint8_t ProgramChange = 0xC0;
constexpr std::uint8_t ChannelPressure = 0xD0;
constexpr std::uint8_t PitchBend = 0xE0;
constexpr std::uint8_t SystemExclusive = 0xF0;
constexpr std::uint8_t EndOfExclusive = 0xF7;
constexpr std::uint8_t BankSelect = 0;
constexpr std::uint8_t Sustain = 64;
}  // namespace midi

struct TimedEvent {
  std::uint32_t tick = 0;
  std::uint8_t part = 0;    // 0-31
  std::uint8_t status = 0;  // 0x80-0xEF, or 0xF0 for an exclusive message
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  // Exclusive messages: where their bytes lie in TimedSong::exclusive.
  std::uint32_t exclusiveAt = 0;
  std::uint32_t exclusiveLength = 0;
};

// The kind of a channel message: its status without the channel.
inline std::uint8_t messageKind(const TimedEvent& e) {
  return static_cast<std::uint8_t>(e.status & 0xF0);
}
// Note-on with velocity 0 is a note-off.
inline bool isNoteOn(const TimedEvent& e) {
  return messageKind(e) == midi::NoteOn && e.data2 != 0;
}
inline bool isNoteOff(const TimedEvent& e) {
  return messageKind(e) == midi::NoteOff || (messageKind(e) == midi::NoteOn && e.data2 == 0);
}
inline bool isController(const TimedEvent& e, std::uint8_t number) {
  return messageKind(e) == midi::ControlChange && e.data1 == number;
}
inline bool isProgramChange(const TimedEvent& e) {
  return messageKind(e) == midi::ProgramChange;
}
inline bool isExclusive(const TimedEvent& e) {
  return e.status == midi::SystemExclusive;
}
inline std::uint8_t noteKey(const TimedEvent& e) {
  return e.data1;
}
inline int portOf(int part) {
  return part / PortParts;
}

struct TempoChange {
  std::uint32_t tick = 0;
  std::uint32_t microsPerQuarter = 500000;
};

struct TimeSignature {
  std::uint32_t tick = 0;
  int numerator = 4;
  int denominator = 4;  // the note value of a beat: 2, 4, 8...
};

struct TimedTrack {
  std::string name;
  std::vector<TimedEvent> events;  // in time order
  std::uint32_t endTick = 0;       // where the track ends (its last event or end mark)
  // The ticks at which the track's measures end, in time order, as the
  // song's editor shows them (RCP and G36 songs; repeats unrolled).
  std::vector<std::uint32_t> measureEnds;
  bool hasNotes = false;
  // The tempo modifiers of the track (RCP and G36 event E7), in time order:
  // the header's tempo times factor / 64, at once or over ticks ticks.
  struct TempoModifier {
    std::uint32_t tick = 0;
    int factor = 64;
    int ticks = 0;
  };
  std::vector<TempoModifier> tempoModifiers;
  // The walk of this track stopped early (a loop that passes no time, or
  // the unrolled song grew past what the count can hold).
  bool walkStopped = false;
};

enum class SongFileFormat { Rcp, G36, Smf };

struct TimedSong;
// The song's tempo changes from its header's tempo (quarter notes per
// minute) and the tempo modifiers of its tracks; a gradual change moves
// tick by tick.
void applyTempoModifiers(TimedSong& song, int headerTempo);

struct TimedSong {
  SongFileFormat format = SongFileFormat::Smf;
  int ticksPerQuarter = 48;
  std::string title;
  std::vector<TimedTrack> tracks;
  std::vector<TempoChange> tempos;
  std::vector<TimeSignature> timeSignatures;  // in time order; none: 4/4
  std::vector<std::uint8_t> exclusive;
  // Tracks the file announces (header track count).
  int announcedTracks = 0;
  // The file ended inside track number cutTrack (1-based; 0: it did not).
  int cutTrack = 0;
  // Control files the header names (GSD: GS setup sent before the song),
  // blanks stripped; empty when none.
  std::vector<std::string> gsdFiles;

  const std::uint8_t* exclusiveBytes(const TimedEvent& e) const {
    return exclusive.data() + e.exclusiveAt;
  }
  std::uint32_t endTick() const {
    std::uint32_t end = 0;
    for (const TimedTrack& t : tracks) end = t.endTick > end ? t.endTick : end;
    return end;
  }
};

}  // namespace zelt2
