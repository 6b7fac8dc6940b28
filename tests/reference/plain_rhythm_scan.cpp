/*
 * Walks a song's tracks and stores the latest rhythm setting of each part in the caller's flags. A
 * setting arrives either as an exclusive message, gathered by readMessage and matched by
 * rhythmSetting, or as a base address event followed by a parameter event. Flags without a setting
 * are left as they were, so the caller must fill them first. The result turns false once a message
 * runs across a track end.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "count/rhythm_parts.h"
#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "reference/plain_twins.h"
#include "text/text_format.h"

namespace zelt2::reference {

namespace {

constexpr std::uint8_t RhythmPartParam = 0x15;

// One exclusive message: bytes 2 and 3 of each continuation event, up to
// the first F7 (the event that holds it is read whole).
struct Message {
  std::vector<std::uint8_t> data;  // at most ExclusiveCollectSize bytes kept
  bool ended = false;
  bool crossedTrackEnd = false;
};

// Only F7 or the end of input stops the reading, not a track end. Bytes beyond the size limit are
// dropped but still searched for F7.
Message readMessage(ReadStream& in) {
  Message m;
  RcpEvent e;
  while (!m.ended && readEvent(in, e)) {
    if (isTrackEnd(e)) m.crossedTrackEnd = true;
    for (std::uint8_t b : {e.gate, e.velocity}) {
      if (b == gs::EndOfExclusive) {
        m.ended = true;
        break;
      }
      if (m.data.size() < ExclusiveCollectSize) m.data.push_back(b);
    }
  }
  return m;
}

// 41 10 42 12 [83] 40 1x 15 vv: the block and the value byte.
bool rhythmSetting(const std::vector<std::uint8_t>& d, int& block, std::uint8_t& value) {
  if (d.size() < 5) return false;
  for (std::size_t i = 0; i < gs::DataSetHeader.size(); ++i)
    if (d[i] != gs::DataSetHeader[i]) return false;
  // With the 83 the address starts at index 5 and nine bytes are needed, without it at index 4 and
  // eight.
  const std::size_t at = d[4] == gs::ChecksumStart ? 5 : 4;
  if (d.size() < at + 4) return false;
  if (d[at] != gs::ParameterAddress || d[at + 2] != RhythmPartParam) return false;
  block = blockFromGsPartAddress(d[at + 1]);
  value = d[at + 3];
  return block >= 0;
}

}  // namespace

Result<bool> scanRhythmPartsPlain(ReadStream& in, int trackCount, RhythmPartFlags& flags,
                                  bool debug, std::ostream& console, TrackMap* tracks) {
  // Middle address byte of the latest base event, -1 before the first; it carries over from track
  // to track.
  int base = -1;
  bool inStep = true;
  if (tracks) *tracks = TrackMap{};
  // A stream error outranks the result, but a song that merely ends early still returns what was
  // found.
  auto finish = [&]() -> Result<bool> {
    if (!in.status()) return in.status();
    return inStep;
  };
  for (int track = 0; track < trackCount; ++track) {
    const StreamPos start = in.position();
    TrackHeader header;
    if (!readTrackHeader(in, header)) return finish();
    const bool mapped = tracks && track < TrackMap::MaxTracks;
    if (mapped) {
      tracks->start[track] = start;
      tracks->channel[track] = header.bytes[TrackChannelOffset];
      tracks->tracks = track + 1;
    }
    for (;;) {
      RcpEvent e;
      if (!readEvent(in, e)) {
        if (mapped) tracks->lastIsCut = true;
        return finish();
      }
      if (isTrackEnd(e)) break;
      if (e.command == cmd::Exclusive) {
        const Message m = readMessage(in);
        if (debug) {
          std::string line;
          for (std::uint8_t b : m.data) line += formatText("%x ", b);
          console << line << "\n";
        }
        // The message swallowed a track end, so from here the loop's track numbers no longer match
        // the song's.
        if (m.crossedTrackEnd) inStep = false;
        if (!m.ended) {
          if (mapped) tracks->lastIsCut = true;
          return finish();
        }
        int block = 0;
        std::uint8_t value = 0;
        if (rhythmSetting(m.data, block, value)) {
          // A marker in the value byte stands for the exclusive event's own gate or velocity.
          if (value == gs::Value1Marker) {
            value = e.gate;
          } else if (value == gs::Value2Marker) {
            value = e.velocity;
          }
          flags[block] = value;
        }
      } else if (e.command == cmd::RolandBase) {
        base = e.velocity;
      } else if (e.command == cmd::RolandParam && e.gate == RhythmPartParam &&
                 blockFromGsPartAddress(base) >= 0) {
        flags[blockFromGsPartAddress(base)] = e.velocity;
      }
    }
  }
  return finish();
}

}  // namespace zelt2::reference
