#pragma once
// The RCP track: a 44-byte header, then 4-byte events up to and including
// the first whose command is 0xFE (the track end). The size field never
// decides where a track ends.
//
// Track header, 44 bytes:
//   0  size (u16: header and end event included; only the blank test reads it)
//   2  track number   3  00   4  channel (rcp/channels.h)   5  00 00
//   7  start tick (s8)   8  comment (36 bytes, blank-padded)

#include <array>
#include <cstddef>
#include <cstdint>

#include "io/byte_stream.h"
#include "rcp/channels.h"
#include "rcp/event.h"

namespace zelt2 {

constexpr std::size_t TrackHeaderSize = 44;
constexpr std::size_t TrackNumberOffset = 2;
constexpr std::size_t TrackChannelOffset = 4;
constexpr std::size_t TrackKeyOffset = 5;  // transposition; 80-FF: a rhythm track
constexpr std::size_t TrackStartTickOffset = 7;
constexpr std::size_t TrackCommentOffset = 8;
constexpr std::size_t TrackCommentSize = 36;
// A blank track: a header and the end event, nothing between them.
constexpr std::size_t BlankTrackSize = TrackHeaderSize + EventSize;
// The channel byte of a track on no channel.
constexpr std::uint8_t NoTrackChannel = 0xFF;
// Track sizes and offsets into a track are 16-bit fields.
constexpr std::size_t MaxTrackSize = MaxU16Field;

struct TrackHeader {
  std::array<std::uint8_t, TrackHeaderSize> bytes{};

  std::uint16_t size() const { return readU16(bytes.data()); }
  std::uint8_t trackNumber() const { return bytes[TrackNumberOffset]; }
  std::uint8_t channel() const { return bytes[TrackChannelOffset]; }
  // The channel index the channel byte names, or -1.
  int channelIndex() const { return channelFromTrackByte(channel()); }
  std::int8_t startTick() const { return static_cast<std::int8_t>(bytes[TrackStartTickOffset]); }
};

// A track is blank when its size field says 48: a header and the end event.
inline bool isBlankTrack(const TrackHeader& h) {
  return h.size() == BlankTrackSize;
}

// The end event as this tool writes it: FE FE FE FE.
constexpr RcpEvent TrackEndEvent{cmd::TrackEnd, cmd::TrackEnd, cmd::TrackEnd, cmd::TrackEnd};

enum class TrackWalk { Ended, FileEnded };

// Reads a track header; false when the file ends inside it.
bool readTrackHeader(ReadStream& in, TrackHeader& header);

// Copies the whole events that stand in the stream's window from its
// position on to `out`, in one write, up to the first that is the track end
// or that pick(bytes) picks (given its four bytes); that one is left
// unread. Returns the bytes copied: 0 when the position stands at such an
// event or outside the window, or when an event straddles the window's
// end. The rewrites pass over the events they copy unchanged this way and
// read the next event with readEvent, acting on it as on any other: pick
// must pick every event that is not copied as it is.
template <class Pick>
std::size_t copyEventsUntil(ReadStream& in, WriteStream& out, Pick pick) {
  std::size_t n = 0;
  const std::uint8_t* at = in.peek(n);
  const std::size_t whole = n - n % EventSize;
  std::size_t i = 0;
  while (i < whole && !isTrackEnd(at[i]) && !pick(at + i)) i += EventSize;
  if (i != 0) {
    out.write(at, i);
    in.skip(i);
  }
  return i;
}

// Passes over the events of a track whose header has been read, through
// its end event, as skipTrack does.
TrackWalk skipEvents(ReadStream& in);

// Passes over one track: header, events, end event. FileEnded when the file
// ends first (the stream then stands at the end). Looks over the whole
// events in the stream's window at once (the test library's skipTrackPlain
// reads them one at a time, for the comparison).
TrackWalk skipTrack(ReadStream& in);
// The same walk, writing every byte read (the end event included) to out.
// On FileEnded, the bytes of the partial track have been written.
TrackWalk copyTrack(ReadStream& in, WriteStream& out);

}  // namespace zelt2
