// The SMF reader as first written: every byte through the ReadStream (see
// plain_twins.h).
#include <algorithm>
#include <limits>

#include "plain_twins.h"
#include "smf/smf_format.h"
#include "smf/smf_reader.h"
#include "text/text_format.h"

namespace zelt2::reference {

namespace {

// Ticks beyond this end a track: no count reaches them, and the sums of
// hostile delta times stay far from overflowing.
constexpr std::uint64_t MaxTick = std::uint64_t{1} << 31;

// Reads the bytes of one chunk: every read stops at the chunk's end and at
// the end of the file.
class ChunkReader {
 public:
  ChunkReader(ReadStream& in, StreamPos end) : in_(in), end_(end) {}

  // The next byte, or -1 at the end of the chunk or of the file.
  int next() {
    if (in_.position() >= end_) return -1;
    return in_.get();
  }
  // A variable-length number; false when the chunk ends inside it or it
  // runs past four bytes.
  bool varLength(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < smf::MaxVarLengthBytes; ++i) {
      const int b = next();
      if (b < 0) return false;
      value = value << 7 | static_cast<std::uint32_t>(b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  // Reads n bytes into out (appended); false when the chunk ends first.
  bool bytes(std::uint32_t n, std::vector<std::uint8_t>& out) {
    const std::uint64_t left = end_ - std::min<StreamPos>(in_.position(), end_);
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
    const std::size_t at = out.size();
    const StreamPos from = in_.position();
    out.resize(at + take);
    if (take != 0 && !in_.read(out.data() + at, take)) {
      // The file ended first: the bytes it gave stay.
      out.resize(at + static_cast<std::size_t>(in_.position() - from));
      return false;
    }
    return take == n;
  }
  bool skip(std::uint32_t n) {
    const std::uint64_t left = end_ - std::min<StreamPos>(in_.position(), end_);
    if (n > left) {
      in_.skip(static_cast<std::size_t>(left));
      return false;
    }
    return in_.skip(n);
  }
  StreamPos position() const { return in_.position(); }

 private:
  ReadStream& in_;
  StreamPos end_;
};

// Going: the track reads on; Ended: its end-of-track event.
enum class TrackRead { Going, Ended, Cut, NoStatus };

struct TrackReader {
  ChunkReader& chunk;
  TimedSong& song;
  TimedTrack& track;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;  // 0: no status yet
  int port = 0;
  std::vector<std::uint8_t> scratch;

  TrackRead meta() {
    const int type = chunk.next();
    std::uint32_t length = 0;
    if (type < 0 || !chunk.varLength(length)) return TrackRead::Cut;
    scratch.clear();
    if (!chunk.bytes(length, scratch)) return TrackRead::Cut;
    const auto at = static_cast<std::uint32_t>(tick);
    switch (type) {
      case smf::meta::EndOfTrack:
        return TrackRead::Ended;
      case smf::meta::Tempo:
        if (scratch.size() >= 3) {
          song.tempos.push_back(
              {at, static_cast<std::uint32_t>(scratch[0] << 16 | scratch[1] << 8 | scratch[2])});
        }
        break;
      case smf::meta::TimeSignature:
        // The denominator is a power of two; beats of less than a 64th
        // are none a sequencer writes.
        if (scratch.size() >= 2 && scratch[0] != 0 && scratch[1] <= 6) {
          song.timeSignatures.push_back({at, scratch[0], 1 << scratch[1]});
        }
        break;
      case smf::meta::Port:
        if (!scratch.empty()) port = scratch[0] == 1 ? 1 : 0;
        break;
      case smf::meta::TrackName:
        if (track.name.empty()) track.name.assign(scratch.begin(), scratch.end());
        break;
      default:
        break;
    }
    return TrackRead::Going;
  }

  TrackRead exclusive(std::uint8_t status) {
    std::uint32_t length = 0;
    if (!chunk.varLength(length)) return TrackRead::Cut;
    TimedEvent e;
    e.tick = static_cast<std::uint32_t>(tick);
    e.part = static_cast<std::uint8_t>(port * PortParts);
    e.status = status;
    e.exclusiveAt = static_cast<std::uint32_t>(song.exclusive.size());
    // An exclusive message keeps its F0; a continuation or escape only
    // its bytes.
    if (status == smf::ExclusiveStatus) song.exclusive.push_back(smf::ExclusiveStatus);
    const bool whole = chunk.bytes(length, song.exclusive);
    e.exclusiveLength = static_cast<std::uint32_t>(song.exclusive.size() - e.exclusiveAt);
    track.events.push_back(e);
    return whole ? TrackRead::Going : TrackRead::Cut;
  }

  TrackRead channelMessage(int first) {
    std::uint8_t status = 0;
    int data1 = 0;
    if (first & 0x80) {
      status = static_cast<std::uint8_t>(first);
      running = status;
      data1 = chunk.next();
    } else {
      if (running == 0) return TrackRead::NoStatus;
      status = running;
      data1 = first;
    }
    int data2 = 0;
    if (smf::dataBytes(status) == 2) data2 = chunk.next();
    if (data1 < 0 || data2 < 0) return TrackRead::Cut;
    TimedEvent e;
    e.tick = static_cast<std::uint32_t>(tick);
    e.part = static_cast<std::uint8_t>(port * PortParts + (status & 0x0F));
    e.status = status;
    e.data1 = static_cast<std::uint8_t>(data1 & 0x7F);
    e.data2 = static_cast<std::uint8_t>(data2 & 0x7F);
    if (isNoteOn(e)) track.hasNotes = true;
    track.events.push_back(e);
    return TrackRead::Going;
  }

  TrackRead run() {
    for (;;) {
      std::uint32_t delta = 0;
      if (!chunk.varLength(delta)) return TrackRead::Cut;
      tick += delta;
      if (tick >= MaxTick) return TrackRead::Cut;
      track.endTick = static_cast<std::uint32_t>(tick);
      const int first = chunk.next();
      if (first < 0) return TrackRead::Cut;
      TrackRead r = TrackRead::Going;
      if (first == smf::meta::Status) {
        r = meta();
      } else if (first == smf::ExclusiveStatus || first == smf::EscapeStatus) {
        r = exclusive(static_cast<std::uint8_t>(first));
      } else if (first > 0xF0) {
        // System common and real-time bytes have no place in a file; the
        // track cannot be read on.
        return TrackRead::NoStatus;
      } else {
        r = channelMessage(first);
      }
      if (r != TrackRead::Going) return r;
    }
  }
};

Status refusal(const std::string& name, const std::string& why) {
  return Status::error(StatusKind::Refused, name + ": " + why);
}

}  // namespace

Result<SmfSong> readSmfPlain(ReadStream& in) {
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
    ChunkReader reader(in, end);
    TrackReader walk{reader, song, track, 0, 0, 0, {}};
    const TrackRead r = walk.run();
    if (walk.port == 1 || std::any_of(track.events.begin(), track.events.end(),
                                      [](const TimedEvent& e) { return e.part >= PortParts; })) {
      ++notes.secondPortTracks;
    }
    if (!in.status()) return in.status();
    const int number = static_cast<int>(song.tracks.size());
    if (r == TrackRead::NoStatus) {
      notes.noStatusTrack = number;
      notes.noStatusOffset = reader.position() - 1;
    } else if (r == TrackRead::Cut && song.cutTrack == 0) {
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

}  // namespace zelt2::reference
