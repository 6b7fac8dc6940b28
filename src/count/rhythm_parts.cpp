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

// Whether the scan acts on an event, by its command: all others it reads
// and lets go.
constexpr std::array<std::uint8_t, 4> ActedOn = {cmd::TrackEnd, cmd::Exclusive, cmd::RolandBase,
                                                 cmd::RolandParam};
constexpr std::array<bool, 256> ActsOn = [] {
  std::array<bool, 256> acts{};
  for (std::uint8_t command : ActedOn) acts[command] = true;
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
            std::ostream& console, bool& inStep, TrackMap* tracks) {
  int base = -1;  // address middle byte of the last DD event; none yet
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
          readExclusive(in, x);
          if (debug) {
            std::string line;
            for (int i = 0; i < x.length; ++i) line += formatText("%x ", x.bytes[i]);
            console << line << "\n";
          }
          if (x.crossedTrackEnd) inStep = false;
          if (!x.ended) return cut();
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

}  // namespace

Status scanRhythmParts(ReadStream& in, int trackCount, RhythmPartFlags& flags, bool debug,
                       std::ostream& console, bool* atTrailer, TrackMap* tracks) {
  bool inStep = true;
  Status status = scan(in, trackCount, flags, debug, console, inStep, tracks);
  if (atTrailer) *atTrailer = inStep;
  return status;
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
