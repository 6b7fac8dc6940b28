#include "smf/smf_count.h"

#include "song/timed_count_walk.h"

namespace zelt2 {

namespace {

// The channel messages of a track as its cursor decodes them.
TimedEvent timedEvent(const SmfEvent& e) {
  TimedEvent t;
  t.tick = e.tick;
  t.part = e.part;
  t.status = e.status;
  t.data1 = e.data1;
  t.data2 = e.data2;
  return t;
}

// The tracks' bytes as a source of the count's walk.
struct BytesSource {
  const SmfBytes& bytes;

  SmfTrackCursor trackCursor(std::uint32_t track) const {
    const SmfTrackBytes& t = bytes.tracks[track];
    return SmfTrackCursor(bytes.bytes.data() + t.begin, bytes.bytes.data() + t.end, t.offset);
  }
  template <typename F>
  void forEach(std::uint32_t track, F f) const {
    SmfTrackCursor c = trackCursor(track);
    SmfEvent e;
    while (c.next(e) == SmfTrackEnd::Going) {
      if (e.kind == SmfEvent::Channel) f(timedEvent(e));
    }
  }
  class Cursor {
   public:
    explicit Cursor(SmfTrackCursor c) : cursor_(c) { advance(); }
    bool done() const { return done_; }
    const TimedEvent& event() const { return event_; }
    void advance() {
      SmfEvent e;
      while (cursor_.next(e) == SmfTrackEnd::Going) {
        if (e.kind != SmfEvent::Channel) continue;
        event_ = timedEvent(e);
        return;
      }
      done_ = true;
    }

   private:
    SmfTrackCursor cursor_;
    TimedEvent event_;
    bool done_ = false;
  };
  Cursor cursor(std::uint32_t track) const { return Cursor(trackCursor(track)); }
};

}  // namespace

PartVoiceMap countSmf(const TimedSong& outline, const SmfBytes& bytes, const SlotGrid& grid,
                      const TimedCountSettings& settings, const VoiceTable& table,
                      TimedCountNotes& notes) {
  notes = TimedCountNotes{};
  // The outline keeps every exclusive message: the rhythm flags come from
  // it, the parts each track plays from the reader.
  notes.rhythm = songRhythmParts(outline, settings.rhythm);
  const std::uint32_t muted = timedcount::mutedParts(settings);
  std::vector<std::uint32_t> trackParts;
  trackParts.reserve(bytes.tracks.size());
  for (const SmfTrackBytes& t : bytes.tracks) trackParts.push_back(t.parts & ~muted);
  return timedcount::countWalk(BytesSource{bytes}, outline, grid, settings, table, trackParts,
                               notes);
}

}  // namespace zelt2
