#include "count/rhythm_parts.h"

#include <array>
#include <cstdint>

#include "rcp/rcp_file.h"
#include "rcp/text_format.h"

namespace zelt2 {

namespace {

constexpr std::uint8_t EndOfExclusive = 0xF7;
constexpr std::uint8_t ValueMarker1 = 0x80;  // byte 2 of the 0x98 event
constexpr std::uint8_t ValueMarker2 = 0x81;  // byte 3 of the 0x98 event
constexpr std::uint8_t ChecksumStart = 0x83;
constexpr std::uint8_t RhythmPartParam = 0x15;  // address low byte
constexpr std::uint8_t PartAddressHigh = 0x40;
constexpr std::uint8_t FirstPartBlock = 0x10;  // address middle byte of block 0

constexpr std::uint8_t RolandHeader[4] = {0x41, 0x10, 0x42, 0x12};  // Roland, device, GS, DT1

bool isPartBlock(int middle) {
  return middle >= FirstPartBlock && middle < FirstPartBlock + 16;
}

struct Exclusive {
  std::array<std::uint8_t, ExclusiveCollectSize> bytes{};
  int length = 0;      // bytes kept, at most ExclusiveCollectSize
  bool ended = false;  // the closing F7 was found before the end of the file
  // An event of the message had the track end command: the message ran on
  // past the end of its track.
  bool crossedTrackEnd = false;
};

// Reads the continuation events of one message: of each, bytes 2 and 3 are
// data bytes (bytes 0 and 1 are not looked at). The first data byte F7 ends
// the message; the event that holds it is consumed whole.
void readExclusive(ReadStream& in, Exclusive& x) {
  x.length = 0;
  x.ended = false;
  RcpEvent e;
  while (readEvent(in, e)) {
    if (isTrackEnd(e)) x.crossedTrackEnd = true;
    for (std::uint8_t b : {e.gate, e.velocity}) {
      if (b == EndOfExclusive) {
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
  for (int i = 0; i < 4; ++i)
    if (b[i] != RolandHeader[i]) return false;
  int at = b[4] == ChecksumStart ? 5 : 4;
  if (x.length < at + 4) return false;
  if (b[at] != PartAddressHigh || !isPartBlock(b[at + 1]) || b[at + 2] != RhythmPartParam)
    return false;
  block = b[at + 1] - FirstPartBlock;
  value = b[at + 3];
  return true;
}

// Whether the scan acts on an event, by its command: all others it reads
// and lets go.
constexpr std::array<bool, 256> ActsOn = [] {
  std::array<bool, 256> acts{};
  for (std::uint8_t command : {cmd::TrackEnd, cmd::Exclusive, cmd::RolandBase, cmd::RolandParam})
    acts[command] = true;
  return acts;
}();

// Moves over the whole events in the stream's window whose command the scan
// does not act on, up to the first one it does.
void passOverQuietEvents(ReadStream& in) {
  std::size_t n = 0;
  const std::uint8_t* at = in.peek(n);
  std::size_t i = 0;
  while (i + EventSize <= n && !ActsOn[at[i]]) i += EventSize;
  in.skip(i);
}

// inStep: no message ran on past a track end event.
Status scan(ReadStream& in, int trackCount, RhythmPartFlags& flags, bool debug,
            std::ostream& console, bool plain, bool& inStep) {
  int base = -1;  // address middle byte of the last DD event; none yet
  Exclusive x;
  inStep = true;
  for (int track = 0; track < trackCount; ++track) {
    if (!in.skip(TrackHeaderSize)) return in.status();
    RcpEvent e;
    for (;;) {
      if (!plain) passOverQuietEvents(in);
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
          if (x.crossedTrackEnd) inStep = false;
          if (!x.ended) return in.status();
          int block;
          std::uint8_t value;
          if (matchRhythmSetting(x, block, value)) {
            if (value == ValueMarker1)
              value = e.gate;
            else if (value == ValueMarker2)
              value = e.velocity;
            flags[block] = value;
          }
          break;
        }
        case cmd::RolandBase:
          base = e.velocity;
          break;
        case cmd::RolandParam:
          if (e.gate == RhythmPartParam && isPartBlock(base))
            flags[base - FirstPartBlock] = e.velocity;
          break;
        default:
          break;
      }
    }
  }
  return in.status();
}

}  // namespace

Status scanRhythmParts(ReadStream& in, int trackCount, RhythmPartFlags& flags, bool debug,
                       std::ostream& console, bool* atTrailer) {
  bool inStep = true;
  Status status = scan(in, trackCount, flags, debug, console, false, inStep);
  if (atTrailer) *atTrailer = inStep;
  return status;
}

Status scanRhythmPartsPlain(ReadStream& in, int trackCount, RhythmPartFlags& flags, bool debug,
                            std::ostream& console, bool* atTrailer) {
  bool inStep = true;
  Status status = scan(in, trackCount, flags, debug, console, true, inStep);
  if (atTrailer) *atTrailer = inStep;
  return status;
}

void toChannelOrder(RhythmPartFlags& flags) {
  std::uint8_t channel10 = flags[0];
  for (int i = 0; i < 9; ++i) flags[i] = flags[i + 1];
  flags[9] = channel10;
}

void printDrumChannels(const RhythmPartFlags& flags, std::ostream& console) {
  std::string line = "Drum ch. ";
  for (std::uint8_t f : flags) line += formatText("%d ", static_cast<std::int8_t>(f));
  console << line << "\n";
}

}  // namespace zelt2
