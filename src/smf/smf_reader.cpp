#include "smf/smf_reader.h"

#include <algorithm>
#include <limits>

#include "smf/smf_format.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

// Reads the bytes of a track chunk at the stream's position, as far as the
// chunk (length bytes, up to limit) and the file go, appended to out; false
// when the source fails.
bool loadChunk(ReadStream& in, std::uint32_t length, StreamPos limit,
               std::vector<std::uint8_t>& out) {
  const StreamPos from = in.position();
  const std::uint64_t want = std::min<std::uint64_t>(length, limit > from ? limit - from : 0);
  const std::size_t base = out.size();
  // In pieces, so that a length far past the file's end allocates only
  // what the file holds.
  constexpr std::size_t Piece = std::size_t{64} * 1024;
  while (out.size() - base < want) {
    const std::size_t at = out.size();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(want - (at - base), Piece));
    out.resize(at + n);
    if (!in.read(out.data() + at, n)) {
      out.resize(base + static_cast<std::size_t>(in.position() - from));
      break;
    }
  }
  return static_cast<bool>(in.status());
}

// Reads one track's events from its cursor into track.
struct TrackRead {
  SmfTrackEnd end = SmfTrackEnd::Going;
  std::uint32_t parts = 0;  // bit p: a channel message of part p
  bool secondPort = false;  // an event on port B, or the port meta's 01 at the end
};

TrackRead readTrack(SmfTrackCursor& cursor, TimedSong& song, TimedTrack& track) {
  TrackRead read;
  unsigned notes = 0;
  SmfEvent e;
  for (;;) {
    const SmfTrackEnd r = cursor.next(e);
    if (r != SmfTrackEnd::Going) {
      read.end = r;
      break;
    }
    switch (e.kind) {
      case SmfEvent::Channel: {
        // Made in place: an event made aside and copied in would be written
        // in small pieces and read back whole, which the processor cannot
        // pass on from its stores, on every event.
        TimedEvent& t = track.events.emplace_back();
        t.tick = e.tick;
        t.part = e.part;
        t.status = e.status;
        t.data1 = e.data1;
        t.data2 = e.data2;
        read.parts |= std::uint32_t{1} << e.part;
        // Note-ons and note-offs alternate as the music goes: no branch on
        // which this one is.
        notes |= static_cast<unsigned>(isNoteOn(t));
        break;
      }
      case SmfEvent::Exclusive: {
        TimedEvent t;
        t.tick = e.tick;
        t.part = e.part;
        t.status = e.status;
        t.exclusiveAt = static_cast<std::uint32_t>(song.exclusive.size());
        // An exclusive message keeps its F0; a continuation or escape only
        // its bytes.
        if (e.status == smf::ExclusiveStatus) song.exclusive.push_back(smf::ExclusiveStatus);
        song.exclusive.insert(song.exclusive.end(), e.data, e.data + e.length);
        t.exclusiveLength = static_cast<std::uint32_t>(song.exclusive.size() - t.exclusiveAt);
        read.secondPort = read.secondPort || e.part >= PortParts;
        track.events.push_back(t);
        break;
      }
      case SmfEvent::Meta:
        switch (e.status) {
          case smf::meta::Tempo:
            if (e.length >= 3) {
              song.tempos.push_back({e.tick, static_cast<std::uint32_t>(
                                                 e.data[0] << 16 | e.data[1] << 8 | e.data[2])});
            }
            break;
          case smf::meta::TimeSignature:
            // The denominator is a power of two; beats of less than a 64th
            // are none a sequencer writes.
            if (e.length >= 2 && e.data[0] != 0 && e.data[1] <= 6) {
              song.timeSignatures.push_back({e.tick, e.data[0], 1 << e.data[1]});
            }
            break;
          case smf::meta::TrackName:
            if (track.name.empty()) track.name.assign(e.data, e.data + e.length);
            break;
          default:
            break;
        }
        break;
    }
  }
  track.endTick = cursor.endTick();
  if (notes != 0) track.hasNotes = true;
  read.secondPort = read.secondPort || (read.parts >> PortParts) != 0 || cursor.port() == 1;
  return read;
}

Status refusal(const std::string& name, const std::string& why) {
  return Status::error(StatusKind::Refused, name + ": " + why);
}

}  // namespace

Result<SmfSong> readSmf(ReadStream& in) {
  SmfSong read;
  TimedSong& song = read.song;
  SmfNotes& notes = read.notes;
  song.format = SongFileFormat::Smf;
  std::uint8_t head[smf::RiffHeaderSize];
  in.seek(0);
  if (!in.read(head, sizeof head)) {
    if (!in.status()) return in.status();
  }
  StreamPos start = 0;
  StreamPos limit = std::numeric_limits<StreamPos>::max();
  if (smf::beginsWithRmid(head, sizeof head)) {
    // The RIFF chunks: find "data".
    StreamPos at = smf::RiffHeaderSize;
    for (;;) {
      std::uint8_t chunk[smf::ChunkHeaderSize];
      in.seek(at);
      if (!in.read(chunk, sizeof chunk)) {
        if (!in.status()) return in.status();
        return refusal(in.name(), "RIFF MIDI file without a data chunk");
      }
      const std::uint32_t length = smf::readU32Le(chunk + 4);
      if (smf::isChunk(chunk, smf::RiffDataChunk)) {
        start = at + smf::ChunkHeaderSize;
        limit = start + length;
        break;
      }
      at += smf::ChunkHeaderSize + length + (length & 1);
    }
  }
  in.seek(start);
  std::uint8_t header[smf::ChunkHeaderSize + smf::HeaderDataSize];
  if (!in.read(header, sizeof header) || !smf::isChunk(header, smf::HeaderChunk)) {
    if (!in.status()) return in.status();
    return refusal(in.name(), "not a Standard MIDI File (no complete MThd header)");
  }
  const std::uint32_t headerLength = smf::readU32Be(header + 4);
  const int format = smf::readU16Be(header + 8);
  const int trackCount = smf::readU16Be(header + 10);
  const std::uint16_t division = smf::readU16Be(header + 12);
  if (headerLength < smf::HeaderDataSize) {
    return refusal(in.name(), formatText("MThd header of %u bytes, shorter than 6", headerLength));
  }
  if (format == 2) {
    return refusal(in.name(),
                   "Standard MIDI File format 2 (independent patterns) is not supported");
  }
  if (format > 2)
    return refusal(in.name(), formatText("unknown Standard MIDI File format %d", format));
  if (division & smf::SmpteDivision) {
    return refusal(in.name(), "SMPTE time division is not supported (only ticks per quarter note)");
  }
  if (division == 0) return refusal(in.name(), "division of 0 ticks per quarter note");
  song.ticksPerQuarter = division;
  song.announcedTracks = trackCount;

  StreamPos at = start + smf::ChunkHeaderSize + headerLength;
  std::vector<std::uint8_t> bytes;  // the chunk being read
  while (static_cast<int>(song.tracks.size()) < trackCount) {
    std::uint8_t chunk[smf::ChunkHeaderSize];
    in.seek(at);
    if (at >= limit || !in.read(chunk, sizeof chunk)) break;
    const std::uint32_t length = smf::readU32Be(chunk + 4);
    const StreamPos dataAt = at + smf::ChunkHeaderSize;
    const StreamPos end = std::min<StreamPos>(dataAt + length, limit);
    at = dataAt + length;
    if (!smf::isChunk(chunk, smf::TrackChunk)) continue;
    song.tracks.emplace_back();
    TimedTrack& track = song.tracks.back();
    in.seek(dataAt);
    bytes.clear();
    if (!loadChunk(in, length, end, bytes)) return in.status();
    // Most events take three bytes or more.
    track.events.reserve(std::min<std::size_t>(bytes.size() / 3 + 1, std::size_t{1} << 20));
    SmfTrackCursor cursor(bytes.data(), bytes.data() + bytes.size(), dataAt);
    const TrackRead r = readTrack(cursor, song, track);
    if (r.secondPort) ++notes.secondPortTracks;
    if (!in.status()) return in.status();
    const int number = static_cast<int>(song.tracks.size());
    if (r.end == SmfTrackEnd::NoStatus) {
      notes.noStatusTrack = number;
      notes.noStatusOffset = cursor.position() - 1;
    } else if (r.end == SmfTrackEnd::Cut && song.cutTrack == 0) {
      song.cutTrack = number;
    }
    // A length that runs past the end of the file: the track ended there,
    // whatever it held.
    if (length != 0) {
      in.seek(at - 1);
      if (at > limit || in.get() < 0) {
        if (!in.status()) return in.status();
        if (song.cutTrack == 0) song.cutTrack = number;
        break;
      }
    }
  }
  if (!in.status()) return in.status();
  // Delta times keep each track in time order; the signatures and tempos
  // of several tracks are merged.
  auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  std::stable_sort(song.tempos.begin(), song.tempos.end(), byTick);
  std::stable_sort(song.timeSignatures.begin(), song.timeSignatures.end(), byTick);
  // The sequence's name: the first track's name (in format 0 and 1 files).
  if (!song.tracks.empty()) song.title = song.tracks.front().name;
  return read;
}

}  // namespace zelt2
