#pragma once
// The Standard MIDI File, as far as this tool reads it. All numbers are
// big-endian.
//
//   chunk:   4-byte type, 4-byte length, then length bytes
//   "MThd":  length (6 or more), format (u16: 0, 1; 2 is refused),
//            track count (u16), division (u16: ticks per quarter note;
//            bit 15 set is SMPTE time, refused)
//   "MTrk":  events: a delta time (variable length), then
//              80-EF  a channel message (1 or 2 data bytes); a data byte
//                     in place of a status repeats the last one (running
//                     status, kept across exclusive and meta events as
//                     files in circulation use it)
//              F0 len data   an exclusive message (data from after F0)
//              F7 len data   a continuation or an escape
//              FF type len data   a meta event (2F end of track, 51 tempo,
//                                 58 time signature, 21 port, 20 channel
//                                 prefix, 03 track name)
//   other chunk types are skipped.
//
// A variable-length number holds 7 bits per byte, high bit set on every
// byte but the last, at most 4 bytes.
//
// RIFF MIDI ("RMID"): "RIFF", u32 little-endian length, "RMID", then RIFF
// chunks (4-byte type, u32 little-endian length, data padded to an even
// length); the chunk "data" holds the Standard MIDI File.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelt2::smf {

constexpr std::size_t ChunkHeaderSize = 8;
constexpr std::size_t HeaderDataSize = 6;
constexpr const char* HeaderChunk = "MThd";
constexpr const char* TrackChunk = "MTrk";
constexpr const char* RiffMagic = "RIFF";
constexpr const char* RmidForm = "RMID";
constexpr const char* RiffDataChunk = "data";
constexpr std::size_t RiffHeaderSize = 12;
constexpr int MaxVarLengthBytes = 4;
constexpr std::uint16_t SmpteDivision = 0x8000;
constexpr std::uint16_t MultiTrackFormat = 1;  // format 1: tracks played together

namespace meta {
constexpr std::uint8_t Status = 0xFF;
constexpr std::uint8_t Text = 0x01;
constexpr std::uint8_t TrackName = 0x03;
constexpr std::uint8_t ChannelPrefix = 0x20;
constexpr std::uint8_t Port = 0x21;
constexpr std::uint8_t EndOfTrack = 0x2F;
constexpr std::uint8_t Tempo = 0x51;
constexpr std::uint8_t TimeSignature = 0x58;
}  // namespace meta

constexpr std::uint8_t ExclusiveStatus = 0xF0;
constexpr std::uint8_t EscapeStatus = 0xF7;

inline bool isChunk(const std::uint8_t* b, const char* type) {
  return std::memcmp(b, type, 4) == 0;
}
inline std::uint32_t readU32Be(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}
inline std::uint16_t readU16Be(const std::uint8_t* b) {
  return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}
inline std::uint32_t readU32Le(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[3]) << 24 | static_cast<std::uint32_t>(b[2]) << 16 |
         static_cast<std::uint32_t>(b[1]) << 8 | b[0];
}

// The writer's side of the same numbers.
template <class Bytes>
void appendU32Be(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
template <class Bytes>
void appendU16Be(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
// The largest number a variable-length number holds (4 bytes of 7 bits).
constexpr std::uint32_t MaxVarLength = 0x0FFFFFFF;
// A variable-length number (values above MaxVarLength are written as it).
template <class Bytes>
void appendVarLength(Bytes& out, std::uint32_t v) {
  if (v > MaxVarLength) v = MaxVarLength;
  std::uint8_t groups[MaxVarLengthBytes];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

// The data bytes a channel message of status takes.
inline int dataBytes(std::uint8_t status) {
  const int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Whether the first bytes of a file are a Standard MIDI File or a RIFF
// MIDI file.
inline bool beginsWithSmf(const std::uint8_t* b, std::size_t n) {
  return n >= 4 && isChunk(b, HeaderChunk);
}
inline bool beginsWithRmid(const std::uint8_t* b, std::size_t n) {
  return n >= RiffHeaderSize && isChunk(b, RiffMagic) && isChunk(b + 8, RmidForm);
}

}  // namespace zelt2::smf
