#include "count/count_engine.h"

#include "count/track_walk.h"
#include "rcp/rcp_file.h"

namespace zelt2 {

namespace {

// Passes over the events of a track, from any event inside it, up to and
// including its end event. false when the file ends first.
bool passOverEvents(ReadStream& in) {
  RcpEvent e;
  while (readEvent(in, e)) {
    if (isTrackEnd(e)) return true;
  }
  return false;
}

void countChannel(ReadStream& in, int channel, const CountSettings& settings,
                  const VoiceTable& table, CountWork& work, MeasureVoiceMap& map,
                  std::ostream& console) {
  const TrackMap& tracks = work.trackMap;
  for (int index = 0; index < tracks.tracks; ++index) {
    if (channelFromTrackByte(tracks.channel[index]) != channel) continue;
    if (index + 1 == settings.passOverTrack) continue;
    // The walk reads its own track only: the stream need not read the
    // bytes of the tracks around it.
    in.keepToRange(tracks.start[index],
                   index + 1 < tracks.tracks ? tracks.start[index + 1] : ~StreamPos{0});
    in.seek(tracks.start[index]);
    TrackHeader header;
    if (!readTrackHeader(in, header)) return;
    work.buffer.clear();
    work.walk.reset();
    // The start tick is a signed byte: 0xF6 starts ten ticks early.
    work.walk.tick = header.startTick();  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
    work.walk.trackStart = in.position();
    work.walk.trackIndex = index;
    map.currentMeasure = 0;
    const WalkEnd end = CountWalk(in, channel, settings, table, work, map, console).run();
    // A walk cut short by a loop that passes no time (or far too little)
    // would otherwise leave a silently short count.
    if (end == WalkEnd::Stalled) printLine(console, "Loop stop  %d ch\n", channel + 1);
    if (end == WalkEnd::Stalled || end == WalkEnd::Limit) {
      work.notes.addStop(index, channel, map.currentMeasure, end);
    }
    if (settings.debug) printLine(console, "Meas : %d\n", map.currentMeasure);
    if (end == WalkEnd::FileEnded) return;
    if (!settings.allTracksPerChannel) return;
  }
}

}  // namespace

void mapTracks(ReadStream& in, int trackCount, TrackMap& map) {
  map = TrackMap{};
  in.seek(FirstTrackPosition);
  for (int index = 0; index < trackCount && index < TrackMap::MaxTracks; ++index) {
    const StreamPos start = in.position();
    TrackHeader header;
    if (!readTrackHeader(in, header)) return;
    map.start[index] = start;
    map.channel[index] = header.channel();
    map.tracks = index + 1;
    if (!passOverEvents(in)) {
      map.lastIsCut = true;
      return;
    }
  }
}

Status countVoices(ReadStream& in, int trackCount, const CountSettings& settings,
                   const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console,
                   CountWork& work, const TrackMap* tracks) {
  // The walks keep the stream to their tracks; what reads it after them
  // does not.
  struct ClearRange {
    ReadStream& in;
    ~ClearRange() { in.clearRange(); }
  } clearRange{in};
  // Remembered stretches are positions of one file.
  work.lookAhead.reset();
  work.notes = WalkNotes{};
  if (tracks) {
    work.trackMap = *tracks;
  } else {
    mapTracks(in, trackCount, work.trackMap);
  }
  console << "DATA CHECK ";
  // A read error is no end of the song: the count stops there.
  if (!in.status()) {
    console << "\n";
    return in.status();
  }
  for (int k = 0; k < ChannelCount; ++k) {
    const int channel = settings.priority[k];
    // An entry that names no channel counts nothing and is not muted.
    const bool named = channel >= 0 && channel < ChannelCount;
    const bool muted = named && settings.mute[channel];
    map.currentMeasure = 0;
    if (named && !muted) countChannel(in, channel, settings, table, work, map, console);
    if (!in.status()) {
      console << "\n";
      return in.status();
    }
    console << (muted ? "P" : ".");
    if (settings.debug) printLine(console, "--------Ch.%d END----------\n", channel + 1);
  }
  console << " ok\n";
  return Status::ok();
}

}  // namespace zelt2
