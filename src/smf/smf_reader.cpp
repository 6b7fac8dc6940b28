#include "smf/smf_reader.h"

#include <algorithm>
#include <limits>

#include "smf/smf_format.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

// Ticks beyond this end a track: no count reaches them, and the sums of
// hostile delta times stay far from overflowing.
constexpr std::uint64_t MaxTick = std::uint64_t{1} << 31;

// The bytes of one track chunk, read at once (as far as the chunk and the
// file go), and a cursor over them: every read stops at their end.
class ChunkBytes {
 public:
  // Reads the chunk of length bytes at the stream's position (up to
  // limit); false when the source fails.
  bool load(ReadStream& in, std::uint32_t length, StreamPos limit) {
    const StreamPos from = in.position();
    const std::uint64_t want = std::min<std::uint64_t>(length, limit > from ? limit - from : 0);
    bytes_.clear();
    // In pieces, so that a length far past the file's end allocates only
    // what the file holds.
    constexpr std::size_t Piece = std::size_t{64} * 1024;
    while (bytes_.size() < want) {
      const std::size_t at = bytes_.size();
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(want - at, Piece));
      bytes_.resize(at + n);
      if (!in.read(bytes_.data() + at, n)) {
        bytes_.resize(static_cast<std::size_t>(in.position() - from));
        break;
      }
    }
    from_ = from;
    p_ = bytes_.data();
    end_ = p_ + bytes_.size();
    return static_cast<bool>(in.status());
  }

  // The next byte, or -1 at the end of the chunk or of the file.
  int next() { return p_ < end_ ? *p_++ : -1; }
  // A variable-length number; false when the chunk ends inside it or it
  // runs past four bytes.
  bool varLength(std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < smf::MaxVarLengthBytes; ++i) {
      if (p_ == end_) return false;
      const std::uint8_t b = *p_++;
      value = value << 7 | static_cast<std::uint32_t>(b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  // The next n bytes (as many as there are); false when the chunk ends
  // first.
  bool bytes(std::uint32_t n, const std::uint8_t*& at, std::size_t& got) {
    const auto left = static_cast<std::size_t>(end_ - p_);
    got = std::min<std::size_t>(n, left);
    at = p_;
    p_ += got;
    return got == n;
  }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  const std::uint8_t* here() const { return p_; }
  void moveTo(const std::uint8_t* p) { p_ = p; }
  // The file offset of the cursor.
  StreamPos position() const { return from_ + static_cast<StreamPos>(p_ - bytes_.data()); }

 private:
  std::vector<std::uint8_t> bytes_;
  StreamPos from_ = 0;
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

// Going: the track reads on; Ended: its end-of-track event.
enum class TrackRead { Going, Ended, Cut, NoStatus };

struct TrackReader {
  ChunkBytes& chunk;
  TimedSong& song;
  TimedTrack& track;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;  // 0: no status yet
  int port = 0;

  TrackRead meta() {
    const int type = chunk.next();
    std::uint32_t length = 0;
    if (type < 0 || !chunk.varLength(length)) return TrackRead::Cut;
    const std::uint8_t* data = nullptr;
    std::size_t n = 0;
    if (!chunk.bytes(length, data, n)) return TrackRead::Cut;
    const auto at = static_cast<std::uint32_t>(tick);
    switch (type) {
      case smf::meta::EndOfTrack:
        return TrackRead::Ended;
      case smf::meta::Tempo:
        if (n >= 3) {
          song.tempos.push_back(
              {at, static_cast<std::uint32_t>(data[0] << 16 | data[1] << 8 | data[2])});
        }
        break;
      case smf::meta::TimeSignature:
        // The denominator is a power of two; beats of less than a 64th
        // are none a sequencer writes.
        if (n >= 2 && data[0] != 0 && data[1] <= 6) {
          song.timeSignatures.push_back({at, data[0], 1 << data[1]});
        }
        break;
      case smf::meta::Port:
        if (n != 0) port = data[0] == 1 ? 1 : 0;
        break;
      case smf::meta::TrackName:
        if (track.name.empty()) track.name.assign(data, data + n);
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
    const std::uint8_t* data = nullptr;
    std::size_t n = 0;
    const bool whole = chunk.bytes(length, data, n);
    song.exclusive.insert(song.exclusive.end(), data, data + n);
    e.exclusiveLength = static_cast<std::uint32_t>(song.exclusive.size() - e.exclusiveAt);
    track.events.push_back(e);
    return whole ? TrackRead::Going : TrackRead::Cut;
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
      if (first < smf::ExclusiveStatus) {
        // A channel message: the most of a track, read here inline. A
        // data byte in place of a status repeats the last one.
        std::uint8_t status = running;
        const std::uint8_t* p = chunk.here();
        if (first & 0x80) {
          status = static_cast<std::uint8_t>(first);
          running = status;
        } else if (running == 0) {
          return TrackRead::NoStatus;
        } else {
          --p;  // the data byte read as first
        }
        const std::size_t data = static_cast<std::size_t>(smf::dataBytes(status));
        const std::size_t left = chunk.left() + (p < chunk.here() ? 1 : 0);
        if (left < data) return TrackRead::Cut;
        TimedEvent e;
        e.tick = static_cast<std::uint32_t>(tick);
        e.part = static_cast<std::uint8_t>(port * PortParts + (status & 0x0F));
        e.status = status;
        e.data1 = static_cast<std::uint8_t>(p[0] & 0x7F);
        e.data2 = data == 2 ? static_cast<std::uint8_t>(p[1] & 0x7F) : 0;
        chunk.moveTo(p + data);
        if (isNoteOn(e)) track.hasNotes = true;
        track.events.push_back(e);
        continue;
      }
      TrackRead r = TrackRead::Going;
      if (first == smf::meta::Status) {
        r = meta();
      } else if (first == smf::ExclusiveStatus || first == smf::EscapeStatus) {
        r = exclusive(static_cast<std::uint8_t>(first));
      } else {
        // System common and real-time bytes have no place in a file; the
        // track cannot be read on.
        return TrackRead::NoStatus;
      }
      if (r != TrackRead::Going) return r;
    }
  }
};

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
  ChunkBytes bytes;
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
    if (!bytes.load(in, length, end)) return in.status();
    // Most events take three bytes or more.
    track.events.reserve(std::min<std::size_t>(bytes.left() / 3 + 1, std::size_t{1} << 20));
    TrackReader walk{bytes, song, track, 0, 0, 0};
    const TrackRead r = walk.run();
    if (walk.port == 1 || std::any_of(track.events.begin(), track.events.end(),
                                      [](const TimedEvent& e) { return e.part >= PortParts; })) {
      ++notes.secondPortTracks;
    }
    if (!in.status()) return in.status();
    const int number = static_cast<int>(song.tracks.size());
    if (r == TrackRead::NoStatus) {
      notes.noStatusTrack = number;
      notes.noStatusOffset = bytes.position() - 1;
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

}  // namespace zelt2
