#pragma once
// The RCP sequence file ("RCM-PC98V2.0"), as this tool reads and writes it.
// All numbers are little-endian.
//
// File: header (1414 bytes) | 18 or 36 tracks | trailer (any bytes, maybe none)
//
// Header, 1414 bytes; only these fields are interpreted, every other byte is
// carried along unchanged:
//   0x000  magic "RCM-PC98V2.0" (12)     0x020  title (64, ends at a NUL)
//   0x194  auto setup memo line (28)     0x1E6  track count code (36: 36 tracks,
//                                                anything else: 18)
//
// Track header, 44 bytes:
//   0  size (u16: header and end event included; only the blank test reads it)
//   2  track number   4  channel (0-15, 16-31 second port, 0xFF none)
//   7  start tick (s8)   8  comment (36 bytes, blank-padded)
// then 4-byte events up to and including the first whose command is 0xFE.
// The size field never decides where a track ends.
//
// Event, 4 bytes: command, step, gate, velocity. Commands 0x00-0x7F are
// notes (the key); 0x00-0xEF advance time by the step; 0xF0-0xFF take none.

#include <array>
#include <cstdint>
#include <string>

#include "rcp/byte_stream.h"
#include "rcp/status.h"

namespace zelt2 {

constexpr std::size_t RcpHeaderSize = 1414;
constexpr std::size_t TrackHeaderSize = 44;
constexpr std::size_t EventSize = 4;
constexpr std::size_t BlankTrackSize = 48;
constexpr std::size_t MagicOffset = 0x000;
constexpr std::size_t MagicSize = 12;
constexpr std::size_t TitleOffset = 0x020;
constexpr std::size_t TitleSize = 64;
constexpr std::size_t AutoSetupLineOffset = 0x194;
constexpr std::size_t AutoSetupLineSize = 28;
constexpr std::size_t TrackCountOffset = 0x1E6;
constexpr std::size_t TrackCommentOffset = 8;
constexpr std::size_t TrackCommentSize = 36;
constexpr std::size_t TrackChannelOffset = 4;
constexpr std::size_t TrackStartTickOffset = 7;
constexpr StreamPos FirstTrackPosition = RcpHeaderSize;
constexpr const char* RcpMagic = "RCM-PC98V2.0";
constexpr const char* WinTrailer = "RCFW";

// Event commands this tool tells apart.
namespace cmd {
constexpr std::uint8_t LastNote = 0x7F;
constexpr std::uint8_t Exclusive = 0x98;
constexpr std::uint8_t RolandBase = 0xDD;
constexpr std::uint8_t RolandParam = 0xDE;
constexpr std::uint8_t BankProgram = 0xE2;
constexpr std::uint8_t Control = 0xEB;
constexpr std::uint8_t Program = 0xEC;
constexpr std::uint8_t CommentStart = 0xF6;
constexpr std::uint8_t Continuation = 0xF7;
constexpr std::uint8_t RepeatEnd = 0xF8;
constexpr std::uint8_t RepeatStart = 0xF9;
constexpr std::uint8_t SameMeasure = 0xFC;
constexpr std::uint8_t MeasureEnd = 0xFD;
constexpr std::uint8_t TrackEnd = 0xFE;
}  // namespace cmd

struct RcpEvent {
  std::uint8_t command = 0;
  std::uint8_t step = 0;
  std::uint8_t gate = 0;
  std::uint8_t velocity = 0;
};

inline bool isNote(std::uint8_t command) {
  return command <= cmd::LastNote;
}
inline bool takesTime(std::uint8_t command) {
  return command < 0xF0;
}
inline bool isTrackEnd(std::uint8_t command) {
  return command == cmd::TrackEnd;
}
inline bool isNote(const RcpEvent& e) {
  return isNote(e.command);
}
inline bool takesTime(const RcpEvent& e) {
  return takesTime(e.command);
}
inline bool isTrackEnd(const RcpEvent& e) {
  return isTrackEnd(e.command);
}

inline std::uint16_t readU16(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
inline void writeU16(std::uint8_t* b, std::uint16_t v) {
  b[0] = static_cast<std::uint8_t>(v & 0xFF);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}

// Reads one whole event; false at the end of the file (a partial event
// counts as the end).
inline bool readEvent(ReadStream& in, RcpEvent& e) {
  if (const std::uint8_t* at = in.take(EventSize)) {
    e = {at[0], at[1], at[2], at[3]};
    return true;
  }
  std::uint8_t b[EventSize];
  if (!in.read(b, EventSize)) return false;
  e = {b[0], b[1], b[2], b[3]};
  return true;
}

struct TrackHeader {
  std::array<std::uint8_t, TrackHeaderSize> bytes{};

  std::uint16_t size() const { return readU16(bytes.data()); }
  std::uint8_t trackNumber() const { return bytes[2]; }
  std::uint8_t channel() const { return bytes[TrackChannelOffset]; }
  std::int8_t startTick() const { return static_cast<std::int8_t>(bytes[TrackStartTickOffset]); }
};

// A track is blank when its size field says 48: a header and the end event.
inline bool isBlankTrack(const TrackHeader& h) {
  return h.size() == BlankTrackSize;
}

struct RcpHeader {
  std::array<std::uint8_t, RcpHeaderSize> image{};
  bool complete = false;  // all 1414 bytes were there
  bool magicMatches = false;
  int trackCount = 18;
  std::string title;  // up to the first NUL, at most 64 bytes

  std::string autoSetupLine() const {
    return std::string(reinterpret_cast<const char*>(image.data()) + AutoSetupLineOffset,
                       AutoSetupLineSize);
  }
};

// Reads the header from the start of the stream and leaves the stream at the
// first track (FirstTrackPosition). A file shorter than the header is marked
// incomplete and never matches.
RcpHeader readRcpHeader(ReadStream& in);

enum class TrackWalk { Ended, FileEnded };

// Reads a track header; false when the file ends inside it.
bool readTrackHeader(ReadStream& in, TrackHeader& header);

// Passes over one track: header, events, end event. FileEnded when the file
// ends first (the stream then stands at the end).
TrackWalk skipTrack(ReadStream& in);
// The same walk, writing every byte read (the end event included) to out.
// On FileEnded, the bytes of the partial track have been written.
TrackWalk copyTrack(ReadStream& in, WriteStream& out);
// skipTrack one event at a time through readEvent: its plain twin (skipTrack
// looks over the whole events in the stream's window at once).
TrackWalk skipTrackPlain(ReadStream& in);

// From FirstTrackPosition, passes over trackCount tracks and sets
// winVariant when the next 4 bytes are "RCFW". Missing bytes count as 0xFF.
// With tracksComplete, also tells whether every track ended before the file
// did. Returns the stream's read error, if it met one.
Status checkTrailer(ReadStream& in, int trackCount, bool& winVariant,
                    bool* tracksComplete = nullptr);
// Whether the next 4 bytes, from the stream's position, are "RCFW" (sets
// winVariant): the trailer test of checkTrailer for a stream that already
// stands after the tracks. Returns the stream's read error, if it met one.
Status trailerFollows(ReadStream& in, bool& winVariant);

}  // namespace zelt2
