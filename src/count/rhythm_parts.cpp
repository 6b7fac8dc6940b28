#include "count/rhythm_parts.h"

#include <array>
#include <cstdint>

#include "rcp/channels.h"
#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "rcp/track.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

constexpr std::uint8_t RhythmPartParam = 0x15;  // address low byte

struct Exclusive {
  std::array<std::uint8_t, ExclusiveCollectSize> bytes{};
  int length = 0;      // bytes kept, at most ExclusiveCollectSize
  bool ended = false;  // the closing F7 was found before the end of the file
};

// Reads the continuation events of one message: of each, bytes 2 and 3 are
// data bytes (bytes 0 and 1 are not looked at). The first data byte F7 ends
// the message; the event that holds it is consumed whole.
void readExclusive(ReadStream& in, Exclusive& x) {
  x.length = 0;
  x.ended = false;
  RcpEvent e;
  while (readEvent(in, e)) {
    for (std::uint8_t b : {e.gate, e.velocity}) {
      if (b == gs::EndOfExclusive) {
        x.ended = true;
        return;
      }
      if (x.length < ExclusiveCollectSize) x.bytes[x.length++] = b;
    }
  }
}

// The block and value byte of a GS rhythm part setting, in either form.
bool matchRhythmSetting(const Exclusive& x, int& block, std::uint8_t& value) {
  const std::uint8_t* b = x.bytes.data();
  if (x.length < 5) return false;
  for (std::size_t i = 0; i < gs::DataSetHeader.size(); ++i)
    if (b[i] != gs::DataSetHeader[i]) return false;
  int at = b[4] == gs::ChecksumStart ? 5 : 4;
  if (x.length < at + 4) return false;
  const int partBlock = blockFromGsPartAddress(b[at + 1]);
  if (b[at] != gs::ParameterAddress || partBlock < 0 || b[at + 2] != RhythmPartParam) return false;
  block = partBlock;
  value = b[at + 3];
  return true;
}

}  // namespace

Status scanRhythmParts(ReadStream& in, int trackCount, RhythmPartFlags& flags, bool debug,
                       std::ostream& console) {
  int base = -1;  // address middle byte of the last DD event; none yet
  Exclusive x;
  for (int track = 0; track < trackCount; ++track) {
    if (!in.skip(TrackHeaderSize)) return in.status();
    RcpEvent e;
    for (;;) {
      if (!readEvent(in, e)) return in.status();
      if (isTrackEnd(e)) break;
      switch (e.command) {
        case cmd::Exclusive: {
          readExclusive(in, x);
          if (debug) {
            std::string line;
            for (int i = 0; i < x.length; ++i) line += formatText("%x ", x.bytes[i]);
            console << line << "\n";
          }
          if (!x.ended) return in.status();
          int block;
          std::uint8_t value;
          if (matchRhythmSetting(x, block, value)) {
            if (value == gs::Value1Marker)
              value = e.gate;
            else if (value == gs::Value2Marker)
              value = e.velocity;
            flags[block] = value;
          }
          break;
        }
        case cmd::RolandBase:
          base = e.velocity;
          break;
        case cmd::RolandParam:
          if (e.gate == RhythmPartParam && blockFromGsPartAddress(base) >= 0)
            flags[blockFromGsPartAddress(base)] = e.velocity;
          break;
        default:
          break;
      }
    }
  }
  return in.status();
}

void toChannelOrder(RhythmPartFlags& flags) {
  const RhythmPartFlags byBlock = flags;
  for (int c = 0; c < ChannelCount; ++c) flags[c] = byBlock[blockFromChannel(c)];
}

void printDrumChannels(const RhythmPartFlags& flags, std::ostream& console) {
  std::string line = "Drum ch. ";
  for (std::uint8_t f : flags) line += formatText("%d ", static_cast<std::int8_t>(f));
  console << line << "\n";
}

}  // namespace zelt2
