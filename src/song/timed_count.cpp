#include "song/timed_count.h"

#include "song/gs_sysex.h"
#include "song/timed_count_walk.h"

namespace zelt2 {

namespace {

// The events of a TimedSong's tracks.
struct SongSource {
  const TimedSong& song;

  template <typename F>
  void forEach(std::uint32_t track, F f) const {
    for (const TimedEvent& e : song.tracks[track].events) {
      if (e.status < midi::SystemExclusive) f(e);
    }
  }
  class Cursor {
   public:
    explicit Cursor(const std::vector<TimedEvent>& events)
        : at_(events.data()), end_(events.data() + events.size()) {}
    bool done() const { return at_ == end_; }
    const TimedEvent& event() const { return *at_; }
    void advance() { ++at_; }

   private:
    const TimedEvent* at_;
    const TimedEvent* end_;
  };
  Cursor cursor(std::uint32_t track) const { return Cursor(song.tracks[track].events); }
};

// A GS rhythm part assignment among the song's messages: sets its flag.
void takeRhythmAssignment(const TimedSong& song, const TimedEvent& e, PartRhythmFlags& flags) {
  int block = 0;
  std::uint8_t value = 0;
  if (rhythmPartAssignment(song.exclusiveBytes(e), e.exclusiveLength, block, value)) {
    flags[portOf(e.part) * PortParts + channelFromBlock(block)] = value;
  }
}

PartRhythmFlags defaultRhythm(const RhythmPartFlags& portA) {
  PartRhythmFlags flags{};
  std::copy(portA.begin(), portA.end(), flags.begin());
  flags[PortParts + 9] = 1;
  return flags;
}

}  // namespace

PartRhythmFlags songRhythmParts(const TimedSong& song, const RhythmPartFlags& portA) {
  PartRhythmFlags flags = defaultRhythm(portA);
  for (const TimedTrack& track : song.tracks) {
    for (const TimedEvent& e : track.events) {
      if (isExclusive(e)) takeRhythmAssignment(song, e, flags);
    }
  }
  return flags;
}

PartVoiceMap countTimedSong(const TimedSong& song, const SlotGrid& grid,
                            const TimedCountSettings& settings, const VoiceTable& table,
                            TimedCountNotes& notes) {
  notes = TimedCountNotes{};
  // One pass before the walk: the rhythm flags (the song's own assignments)
  // and the parts each track plays.
  notes.rhythm = defaultRhythm(settings.rhythm);
  // The parts of every channel message, the muted ones taken out once per
  // track, not looked up per event.
  const std::uint32_t muted = timedcount::mutedParts(settings);
  std::vector<std::uint32_t> trackParts(song.tracks.size(), 0);
  for (std::uint32_t t = 0; t < song.tracks.size(); ++t) {
    std::uint32_t parts = 0;
    for (const TimedEvent& e : song.tracks[t].events) {
      const bool channel = e.status < midi::SystemExclusive;
      parts |= static_cast<std::uint32_t>(channel) << e.part;
      if (isExclusive(e)) takeRhythmAssignment(song, e, notes.rhythm);
    }
    trackParts[t] = parts & ~muted;
  }
  return timedcount::countWalk(SongSource{song}, song, grid, settings, table, trackParts, notes);
}

}  // namespace zelt2
