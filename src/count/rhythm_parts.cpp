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

// One exclusive message as the scan reads it (ExclusiveEnd::FirstF7).
struct Exclusive {
  std::array<std::uint8_t, ExclusiveCollectSize> bytes{};
  TrackExclusive read;
};

// The block and value byte of a GS rhythm part setting (device 10 only),
// with or without the checksum start.
bool matchRhythmSetting(const Exclusive& x, int& block, std::uint8_t& value) {
  GsAddress a;
  int dataAt = 0;
  if (!readGsDataSet(x.bytes.data(), x.read.length, GsDevice::Default, a, dataAt)) return false;
  if (dataAt >= x.read.length) return false;
  const int partBlock = blockFromGsPartAddress(a.middle);
  if (a.high != gs::ParameterAddress || partBlock < 0 || a.low != RhythmPartParam) return false;
  block = partBlock;
  value = x.bytes[static_cast<std::size_t>(dataAt)];
  return true;
}

// Whether the scan acts on an event, by its command: all others it reads
// and lets go.
constexpr std::array<std::uint8_t, 4> ActedOn = {cmd::TrackEnd, cmd::Exclusive, cmd::RolandBase,
                                                 cmd::RolandParam};
constexpr std::array<std::uint8_t, 256> ActsOn = [] {
  std::array<std::uint8_t, 256> acts{};
  for (std::uint8_t command : ActedOn) acts[command] = 1;
  return acts;
}();

// Moves over the whole events in the stream's window whose command the scan
// does not act on, up to the first one it does.
// Four events are looked at together: most events are none the scan acts on.
void passOverQuietEvents(ReadStream& in) {
  std::size_t n = 0;
  const std::uint8_t* at = in.peek(n);
  std::size_t i = 0;
  constexpr std::size_t Four = 4 * EventSize;
  while (i + Four <= n && (ActsOn[at[i]] | ActsOn[at[i + EventSize]] |
                           ActsOn[at[i + 2 * EventSize]] | ActsOn[at[i + 3 * EventSize]]) == 0) {
    i += Four;
  }
  while (i + EventSize <= n && ActsOn[at[i]] == 0) i += EventSize;
  in.skip(i);
}

// inStep: no message ran on past a track end event.
Status scan(ReadStream& in, int trackCount, RhythmPartFlags& flags, bool debug,
            std::ostream& console, bool& inStep, TrackMap* tracks) {
  // The block of a DE event is that of the base's middle byte, whatever its
  // high byte.
  RolandBaseAddress base;
  Exclusive x;
  inStep = true;
  if (tracks) *tracks = TrackMap{};
  for (int track = 0; track < trackCount; ++track) {
    const StreamPos start = in.position();
    if (!in.skip(TrackHeaderSize)) return in.status();
    if (tracks && track < TrackMap::MaxTracks) {
      // A short step back inside the header just passed over.
      in.seek(start + TrackChannelOffset);
      const int channel = in.get();
      in.seek(start + TrackHeaderSize);
      tracks->start[track] = start;
      tracks->channel[track] = static_cast<std::uint8_t>(channel);
      tracks->tracks = track + 1;
    }
    // The file ends inside this track: in step, the map's last track is cut.
    auto cut = [&] {
      if (tracks && track < TrackMap::MaxTracks) tracks->lastIsCut = true;
      return in.status();
    };
    RcpEvent e;
    for (;;) {
      passOverQuietEvents(in);
      if (!readEvent(in, e)) return cut();
      if (isTrackEnd(e)) break;
      switch (e.command) {
        case cmd::Exclusive: {
          readTrackExclusive(in, ExclusiveEnd::FirstF7, x.bytes.data(), ExclusiveCollectSize,
                             x.read);
          if (debug) {
            std::string line;
            for (int i = 0; i < x.read.length; ++i) line += formatText("%x ", x.bytes[i]);
            console << line << "\n";
          }
          if (x.read.crossedTrackEnd) inStep = false;
          if (!x.read.ended) return cut();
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
          base.take(e);
          break;
        case cmd::RolandParam: {
          const GsAddress a = base.of(e);
          const int block = blockFromGsPartAddress(a.middle);
          if (base.set && a.low == RhythmPartParam && block >= 0) flags[block] = e.velocity;
          break;
        }
        default:
          break;
      }
    }
  }
  return in.status();
}

}  // namespace

Result<bool> scanRhythmParts(ReadStream& in, int trackCount, RhythmPartFlags& flags, bool debug,
                             std::ostream& console, TrackMap* tracks) {
  bool inStep = true;
  Status status = scan(in, trackCount, flags, debug, console, inStep, tracks);
  if (!status) return status;
  return inStep;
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
