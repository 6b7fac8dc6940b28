#include "g36/g36_reader.h"

#include <algorithm>
#include <array>

#include "g36/g36_file.h"
#include "rcp/event.h"
#include "song/sequence_walk.h"

namespace zelt2 {

namespace {

// Ticks a walk may reach: far past any map, far from overflowing.
constexpr std::uint32_t MaxWalkTick = std::uint32_t{1} << 30;
// Events reserved at most ahead of reading them (a length may lie).
constexpr std::size_t MaxReserve = std::size_t{1} << 16;

std::string fileName(const std::uint8_t* b) {
  std::string name(reinterpret_cast<const char*>(b), g36::FileNameSize);
  name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
  const std::size_t end = name.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

// Decodes the event at b into e, a new event in place: an event made aside
// and copied in would be written in small pieces and read back whole, which
// the processor cannot pass on from its stores, on every event.
void decode(const std::uint8_t* b, SequenceEvent& e) {
  e.command = b[0];
  e.velocity = b[1];
  e.step = readU16(b + 2);
  e.gate = readU16(b + 4);
  if (e.command == cmd::Continuation) {
    std::copy(b + 1, b + 1 + g36::ContinuationBytes, e.data.begin());
    e.dataCount = g36::ContinuationBytes;
  }
  // Same measure: the target's first event by index; commands from F0 on
  // take no time, so the step field is free for the measure number.
  if (e.command == cmd::SameMeasure) {
    e.target = e.gate >= g36::FirstEventIndex ? e.gate - g36::FirstEventIndex : -1;
    e.step = 0;
  }
}

}  // namespace

Result<G36Song> readG36(ReadStream& in) {
  G36Song read;
  TimedSong& song = read.song;
  song.format = SongFileFormat::G36;
  std::array<std::uint8_t, g36::HeaderSize> header{};
  in.seek(0);
  if (!in.read(header.data(), header.size())) {
    if (!in.status()) return in.status();
    return Status::error(StatusKind::Truncated,
                         in.name() + ": RCP3.0 song shorter than its 3224-byte header");
  }
  const std::uint8_t* h = header.data();
  std::string title(reinterpret_cast<const char*>(h + g36::TitleOffset), g36::TitleSize);
  title.erase(std::find(title.begin(), title.end(), '\0'), title.end());
  // Editors fill the title with blanks.
  title.erase(title.find_last_not_of(' ') + 1);
  song.title = title;
  song.ticksPerQuarter = std::max<int>(1, readU16(h + g36::TimebaseOffset));
  const int count = readU16(h + g36::TrackCountOffset);
  const int tracks = count == g36::MaxTracks ? g36::MaxTracks : 18;
  song.announcedTracks = tracks;
  const int numerator = h[g36::BeatNumeratorOffset];
  const int denominator = h[g36::BeatDenominatorOffset];
  if (numerator > 0 && denominator > 0 && (denominator & (denominator - 1)) == 0) {
    read.beat = {0, numerator, denominator};
  }
  for (std::size_t at : {g36::GsdPortAOffset, g36::GsdPortBOffset}) {
    std::string name = fileName(h + at);
    if (!name.empty()) song.gsdFiles.push_back(name);
  }

  for (int t = 0; t < tracks; ++t) {
    std::uint8_t th[g36::TrackHeaderSize];
    if (!in.read(th, sizeof th)) {
      if (!in.status()) return in.status();
      if (song.cutTrack == 0 && in.position() > 0 && t < tracks) song.cutTrack = t + 1;
      break;
    }
    SequenceTrack track;
    const std::uint8_t channel = th[g36::TrackChannelOffset];
    track.part = channel < TwoPortParts ? channel : -1;
    track.tickOffset = signedByte(th[g36::TrackTickOffsetOffset]);
    track.transpose = trackTranspose(th[g36::TrackKeyOffset], h[g36::PlayBiasOffset]);
    track.muted = th[g36::TrackMuteOffset] == 1;
    track.ended = false;
    // The track's length (header included) tells how many events to expect.
    const std::uint32_t length =
        static_cast<std::uint32_t>(readU16(th)) | static_cast<std::uint32_t>(readU16(th + 2)) << 16;
    if (length > g36::TrackHeaderSize) {
      track.events.reserve(
          std::min<std::size_t>((length - g36::TrackHeaderSize) / g36::EventSize, MaxReserve));
    }
    std::uint8_t b[g36::EventSize];
    while (in.read(b, sizeof b)) {
      if (isTrackEnd(b[0])) {
        track.ended = true;
        break;
      }
      decode(b, track.events.emplace_back());
    }
    if (!in.status()) return in.status();
    const std::size_t room = timedSongRoom(song);
    song.tracks.emplace_back();
    TimedTrack& out = song.tracks.back();
    out.name.assign(reinterpret_cast<const char*>(th + g36::TrackNameOffset), g36::TrackNameSize);
    walkSequenceTrack(track, MaxWalkTick, room, out, song.exclusive);
    if (!track.ended) {
      song.cutTrack = t + 1;
      break;
    }
  }
  applyTempoModifiers(song, readU16(h + g36::TempoOffset));
  return read;
}

}  // namespace zelt2
