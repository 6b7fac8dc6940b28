#pragma once
// Reads a Standard MIDI File (format 0 or 1, ticks per quarter note), bare
// or in a RIFF MIDI wrapper, into a TimedSong. Every read goes through the
// ReadStream and stops at the end of the file and of each chunk.
//
// Refused, with a status of kind Refused and one message naming the file: no MThd chunk, format 2,
// SMPTE division, a division of 0. Counted as far as it goes, with song.cutTrack set: a chunk
// length past the end of the file, a track without its end-of-track event, an event cut off by the
// end of its chunk, a data byte with no status before it (the track ends there), fewer tracks than
// the header announces. An exclusive message cut by the end of its chunk or
// of the file keeps the bytes that are there.
//
// The song's title is the first track's name (FF 03), the sequence name
// of format 0 and 1 files.
//
// Ports: a port meta event (FF 21) of 01 puts the track's later channel
// messages on port B (parts 16-31); 00 on port A. Other port numbers count
// with port A. The channel prefix (FF 20) selects no port.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/byte_stream.h"
#include "io/result.h"
#include "io/status.h"
#include "smf/smf_format.h"
#include "song/timed_song.h"

namespace zelt2 {

// What the reader met that the song's events do not show.
struct SmfNotes {
  // A data byte with no status before it, in track (1-based) at offset.
  int noStatusTrack = 0;
  std::uint64_t noStatusOffset = 0;
  int secondPortTracks = 0;
};

struct SmfSong {
  TimedSong song;
  SmfNotes notes;
};

Result<SmfSong> readSmf(ReadStream& in);

// Ticks from here on end a track: no count reaches them, and the sums of
// hostile delta times stay far from overflowing.
constexpr std::uint64_t MaxTrackTick = std::uint64_t{1} << 31;

// How the decoding of a track ended (Going: it goes on).
enum class SmfTrackEnd { Going, Ended, Cut, NoStatus };

// One event of a track as SmfTrackCursor decodes it: a channel message
// (part 0-31 from its channel and the track's port), an exclusive message
// (F0 or F7, its data bytes as far as the chunk goes) or a meta event.
struct SmfEvent {
  enum Kind : std::uint8_t { Channel, Exclusive, Meta };
  Kind kind = Channel;
  std::uint32_t tick = 0;
  std::uint8_t part = 0;
  std::uint8_t status = 0;  // a channel message's status, F0 / F7, or the meta type
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  const std::uint8_t* data = nullptr;  // exclusive and meta: the data bytes
  std::size_t length = 0;
};

// Decodes one track chunk's bytes, event by event, by the rules of
// smf/smf_format.h: running status (kept across exclusive and meta
// events), the port meta, the end of track. Every read stops at end.
class SmfTrackCursor {
 public:
  SmfTrackCursor(const std::uint8_t* begin, const std::uint8_t* end, StreamPos offset)
      : begin_(begin), p_(begin), end_(end), offset_(offset) {}

  // The next event into e, or how the track ends (then again on each call).
  SmfTrackEnd next(SmfEvent& e);
  // The tick of the last event begun (the track's end tick).
  std::uint32_t endTick() const { return endTick_; }
  int port() const { return port_; }
  // The file offset of the next byte.
  StreamPos position() const { return offset_ + static_cast<StreamPos>(p_ - begin_); }

 private:
  SmfTrackEnd stop(SmfTrackEnd why) {
    ended_ = why;
    return why;
  }
  bool varLength(std::uint32_t& value);

  const std::uint8_t* begin_;
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  StreamPos offset_;
  std::uint64_t tick_ = 0;
  std::uint32_t endTick_ = 0;
  std::uint8_t running_ = 0;  // 0: no status yet
  int port_ = 0;
  SmfTrackEnd ended_ = SmfTrackEnd::Going;
};

// The cursor is on the path of every event a reader takes: inline.
inline bool SmfTrackCursor::varLength(std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < smf::MaxVarLengthBytes; ++i) {
    if (p_ == end_) return false;
    const std::uint8_t b = *p_++;
    value = value << 7 | static_cast<std::uint32_t>(b & 0x7F);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

inline SmfTrackEnd SmfTrackCursor::next(SmfEvent& e) {
  for (;;) {
    if (ended_ != SmfTrackEnd::Going) return ended_;
    std::uint32_t delta = 0;
    if (!varLength(delta)) return stop(SmfTrackEnd::Cut);
    tick_ += delta;
    if (tick_ >= MaxTrackTick) return stop(SmfTrackEnd::Cut);
    endTick_ = static_cast<std::uint32_t>(tick_);
    if (p_ == end_) return stop(SmfTrackEnd::Cut);
    const std::uint8_t first = *p_++;
    e.tick = endTick_;
    if (first < smf::ExclusiveStatus) {
      // A channel message: the most of a track. A data byte in place of a
      // status repeats the last one.
      const std::uint8_t* d = p_;
      std::uint8_t status = running_;
      if (first & 0x80) {
        status = first;
        running_ = first;
      } else if (running_ == 0) {
        return stop(SmfTrackEnd::NoStatus);
      } else {
        --d;  // the data byte read as first
      }
      const auto data = static_cast<std::ptrdiff_t>(smf::dataBytes(status));
      if (end_ - d < data) {
        p_ = end_;
        return stop(SmfTrackEnd::Cut);
      }
      e.kind = SmfEvent::Channel;
      e.part = static_cast<std::uint8_t>(port_ * PortParts + (status & 0x0F));
      e.status = status;
      e.data1 = static_cast<std::uint8_t>(d[0] & 0x7F);
      e.data2 = data == 2 ? static_cast<std::uint8_t>(d[1] & 0x7F) : 0;
      p_ = d + data;
      return SmfTrackEnd::Going;
    }
    if (first == smf::meta::Status) {
      if (p_ == end_) return stop(SmfTrackEnd::Cut);
      const std::uint8_t type = *p_++;
      std::uint32_t length = 0;
      if (!varLength(length) || static_cast<std::size_t>(end_ - p_) < length) {
        p_ = end_;
        return stop(SmfTrackEnd::Cut);
      }
      e.kind = SmfEvent::Meta;
      e.status = type;
      e.data = p_;
      e.length = length;
      p_ += length;
      if (type == smf::meta::EndOfTrack) return stop(SmfTrackEnd::Ended);
      if (type == smf::meta::Port && length != 0) port_ = e.data[0] == 1 ? 1 : 0;
      return SmfTrackEnd::Going;
    }
    if (first == smf::ExclusiveStatus || first == smf::EscapeStatus) {
      std::uint32_t length = 0;
      if (!varLength(length)) return stop(SmfTrackEnd::Cut);
      const std::size_t left = static_cast<std::size_t>(end_ - p_);
      e.kind = SmfEvent::Exclusive;
      e.part = static_cast<std::uint8_t>(port_ * PortParts);
      e.status = first;
      e.data = p_;
      e.length = std::min<std::size_t>(length, left);
      p_ += e.length;
      // Cut by the chunk's end: the message as far as it goes, then the end.
      if (e.length < length) ended_ = SmfTrackEnd::Cut;
      return SmfTrackEnd::Going;
    }
    // System common and real-time bytes have no place in a file; the track
    // cannot be read on.
    return stop(SmfTrackEnd::NoStatus);
  }
}

}  // namespace zelt2
