#pragma once
// The RCP3.0 song ("G36"). All multi-byte numbers are little-endian.
//
// Header, 0xC98 bytes:
//   000  magic "COME ON MUSIC RECOMPOSER RCP3.0" and a NUL (32)
//   020  title (128)            0A0  memo: 12 lines of 30 bytes
//   208  track count (u16: 18 or 36)   20A  ticks per quarter note (u16)
//   20C  tempo (u16)            20E  beat numerator   20F  beat denominator
//   210  key signature          211  play bias
//   298  GSD file, port A (16)  2A8  GSD file, port B (16)   2B8  CM6 file (16)
//   318  rhythm definitions (128 x 16)   B18  user exclusive messages (8 x 48)
//   C98  the first track
//
// Track header, 46 bytes:
//   0  length (u32, header included)   4  track number   5  rhythm mode
//   6  channel (00-0F port A, 10-1F port B, FF none)   7  key
//   8  tick offset (s8)   9  mute (01: muted)   10  name (36)
//
// Event, 6 bytes: 0 command or key, 1 velocity / second parameter,
// 2 step (u16), 4 gate / first parameter (u16). The commands are those of
// RCP 2.0 (rcp/event.h), with two differences: a same-measure event (FC)
// holds the measure number in its step and the index of the target
// measure's first event in its gate (0x30 is the track's first event), and
// a continuation (F7) carries 5 data bytes (bytes 1 to 5). The track ends
// at its first event with command FE.

#include <cstddef>
#include <cstdint>

#include "rcp/header.h"

namespace zelt2::g36 {

// The magic is rcp/header.h's Rcp3Magic (beginsWithRcp3Magic tells it).
constexpr std::size_t HeaderSize = 0xC98;
constexpr std::size_t TitleOffset = 0x020;
constexpr std::size_t TitleSize = 128;
constexpr std::size_t TrackCountOffset = 0x208;
constexpr std::size_t TimebaseOffset = 0x20A;
constexpr std::size_t TempoOffset = 0x20C;  // quarter notes per minute, 16 bits
constexpr std::size_t BeatNumeratorOffset = 0x20E;
constexpr std::size_t BeatDenominatorOffset = 0x20F;
constexpr std::size_t PlayBiasOffset = 0x211;
constexpr std::size_t GsdPortAOffset = 0x298;
constexpr std::size_t GsdPortBOffset = 0x2A8;
constexpr std::size_t FileNameSize = 16;

constexpr std::size_t TrackHeaderSize = 46;
constexpr std::size_t TrackChannelOffset = 6;
constexpr std::size_t TrackKeyOffset = 7;
constexpr std::size_t TrackTickOffsetOffset = 8;
constexpr std::size_t TrackMuteOffset = 9;
constexpr std::size_t TrackNameOffset = 10;
constexpr std::size_t TrackNameSize = 36;
constexpr std::size_t EventSize = 6;
constexpr int ContinuationBytes = 5;
constexpr int FirstEventIndex = 0x30;
constexpr int MaxTracks = 36;

inline bool beginsWithG36(const std::uint8_t* b, std::size_t n) {
  return beginsWithRcp3Magic(b, n);
}

}  // namespace zelt2::g36
