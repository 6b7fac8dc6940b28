#pragma once
// Channels, and the one map between channels, the channel bytes of track
// headers and the part blocks of GS messages. Channel index c (0-15) is MIDI
// channel c + 1.
//
// GS part blocks: block 0 is channel 10, blocks 1-9 are channels 1-9,
// blocks 10-15 are channels 11-16. The part parameters of block b lie at
// address 40 (10 + b) xx, its controller parameters at 40 (20 + b) xx. The
// channel notation of the command line and the memo is one character per
// channel and follows the block numbers: "0" is channel 10, "1"-"9"
// channels 1-9, "A"-"F" / "a"-"f" channels 11-16.
//
// A track's channel byte: 0-15 a channel, 16-31 the same channels on a
// second output, anything above (0xFF: no channel) no channel at all.

#include <array>
#include <cstdint>

namespace zelt2 {

constexpr int ChannelCount = 16;
// A PriorityOrder entry that names no channel (the memo writes it).
constexpr std::uint8_t NoChannel = 99;

// Entry k: the channel index counted and served k-th.
using PriorityOrder = std::array<std::uint8_t, ChannelCount>;
// true: the channel is not counted.
using MuteSet = std::array<bool, ChannelCount>;
// 0 melodic, 1 or 2 rhythm part with drum map 1 or 2 (any byte can come from
// a song). In GS block order until toChannelOrder, channel order after it.
using RhythmPartFlags = std::array<std::uint8_t, ChannelCount>;

inline PriorityOrder defaultPriorityOrder() {
  PriorityOrder p{};
  for (int i = 0; i < ChannelCount; ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

// Channel 10 (block 0) is a rhythm part; in block order.
inline RhythmPartFlags defaultRhythmPartFlags() {
  RhythmPartFlags f{};
  f[0] = 1;
  return f;
}

// The channel index of a GS block: block 0 is channel index 9.
inline int channelFromBlock(int block) {
  if (block == 0) return 9;
  if (block <= 9) return block - 1;
  return block;
}

// The GS block of a channel index: channel index 9 is block 0.
inline int blockFromChannel(int channel) {
  if (channel == 9) return 0;
  if (channel <= 8) return channel + 1;
  return channel;
}

// The GS block a notation character names, or -1.
inline int blockFromNotation(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The channel index a notation character names, or -1.
inline int channelFromNotation(char c) {
  int b = blockFromNotation(c);
  return b < 0 ? -1 : channelFromBlock(b);
}

// The channel index a track's channel byte names, or -1 for none.
inline int channelFromTrackByte(std::uint8_t channelByte) {
  if (channelByte < ChannelCount) return channelByte;
  if (channelByte < 2 * ChannelCount) return channelByte - ChannelCount;
  return -1;
}

// Whether a track's channel byte names a channel on the second output.
inline bool onSecondOutput(std::uint8_t channelByte) {
  return channelByte >= ChannelCount && channelByte < 2 * ChannelCount;
}

// Address middle bytes of a GS block's part and controller parameters.
inline std::uint8_t gsPartAddress(int block) {
  return static_cast<std::uint8_t>(0x10 + block);
}
inline std::uint8_t gsControllerAddress(int block) {
  return static_cast<std::uint8_t>(0x20 + block);
}
// The block of a part parameter address middle byte, or -1.
inline int blockFromGsPartAddress(int middle) {
  return middle >= 0x10 && middle < 0x10 + ChannelCount ? middle - 0x10 : -1;
}

}  // namespace zelt2
