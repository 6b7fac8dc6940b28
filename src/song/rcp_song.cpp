#include "song/rcp_song.h"

#include <algorithm>

#include "rcp/event.h"
#include "rcp/header.h"
#include "rcp/track.h"
#include "song/sequence_walk.h"

namespace zelt2 {

namespace {

constexpr std::size_t TrackTickOffsetByte = 6;
constexpr std::size_t TrackMuteByte = 7;
constexpr std::uint32_t MaxWalkTick = std::uint32_t{1} << 30;

// The first event of each measure, by the rule of rcp/measure_index.h.
std::vector<int> measureStarts(const std::vector<SequenceEvent>& events) {
  std::vector<int> starts{0};
  bool hasEvents = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::uint8_t c = events[i].command;
    if (c == cmd::MeasureEnd) {
      starts.push_back(static_cast<int>(i) + 1);
      hasEvents = false;
    } else if (c == cmd::SameMeasure) {
      // After events, it first ends their measure: it starts one of its own.
      if (hasEvents) starts.push_back(static_cast<int>(i));
      starts.push_back(static_cast<int>(i) + 1);
      hasEvents = false;
    } else {
      hasEvents = true;
    }
  }
  return starts;
}

}  // namespace

Result<RcpTimedSong> readRcpTimed(ReadStream& in) {
  RcpTimedSong read;
  TimedSong& song = read.song;
  song.format = SongFileFormat::Rcp;
  const RcpHeader header = readRcpHeader(in);
  if (!in.status()) return in.status();
  song.ticksPerQuarter = header.timebase();
  song.announcedTracks = header.trackCount;
  song.title.assign(reinterpret_cast<const char*>(header.image.data()) + TitleOffset, TitleSize);
  song.title.erase(std::find(song.title.begin(), song.title.end(), '\0'), song.title.end());
  song.title.erase(song.title.find_last_not_of(' ') + 1);
  const int numerator = header.image[BeatNumeratorOffset];
  const int denominator = header.image[BeatDenominatorOffset];
  if (numerator > 0 && denominator > 0 && (denominator & (denominator - 1)) == 0) {
    read.beat = {0, numerator, denominator};
  }
  if (const std::string gsd = header.gsdFile(); !gsd.empty()) song.gsdFiles.push_back(gsd);
  in.seek(FirstTrackPosition);
  for (int t = 0; t < header.trackCount; ++t) {
    TrackHeader th;
    if (!readTrackHeader(in, th)) break;
    SequenceTrack track;
    const int channel = th.channel();
    track.part = channel < TwoPortParts ? channel : -1;
    track.tickOffset = signedByte(th.bytes[TrackTickOffsetByte]);
    track.transpose = trackTranspose(th.bytes[TrackKeyOffset], header.image[PlayBiasOffset]);
    track.muted = th.bytes[TrackMuteByte] == 1;
    track.ended = false;
    RcpEvent e;
    while (readEvent(in, e)) {
      if (isTrackEnd(e)) {
        track.ended = true;
        break;
      }
      SequenceEvent s;
      s.command = e.command;
      s.step = takesTime(e) || e.command == cmd::RepeatEnd ? e.step : 0;
      s.gate = e.gate;
      s.velocity = e.velocity;
      if (e.command == cmd::Continuation) {
        s.data[0] = e.gate;
        s.data[1] = e.velocity;
        s.dataCount = 2;
      }
      // The measure number for now; its first event's index below.
      if (e.command == cmd::SameMeasure) s.target = sameMeasureTarget(e);
      track.events.push_back(s);
    }
    if (!in.status()) return in.status();
    const std::vector<int> starts = measureStarts(track.events);
    for (SequenceEvent& m : track.events) {
      if (m.command != cmd::SameMeasure) continue;
      m.target = m.target < static_cast<int>(starts.size()) ? starts[m.target] : 0;
    }
    const std::size_t room = timedSongRoom(song);
    song.tracks.emplace_back();
    walkSequenceTrack(track, MaxWalkTick, room, song.tracks.back(), song.exclusive);
    if (!track.ended) {
      song.cutTrack = t + 1;
      break;
    }
  }
  applyTempoModifiers(song, header.image[TempoOffset]);
  return read;
}

}  // namespace zelt2
