#pragma once
// Writes a Standard MIDI File (smf/smf_format.h): format 1, ticks per
// quarter note, one MTrk chunk per track. A track is built event by event
// in time order; each event is written with its own status byte (no
// running status), so that any reader takes it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelt2 {

class SmfTrackWriter {
 public:
  // Events must come in time order; an earlier tick is written at the
  // last one.
  void channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  // A system exclusive message from its F0 on; an F7 is added when the
  // bytes do not end with one.
  void exclusive(std::uint32_t tick, const std::uint8_t* message, std::size_t length);
  void meta(std::uint32_t tick, std::uint8_t type, const std::uint8_t* data, std::size_t length);
  void text(std::uint32_t tick, std::uint8_t type, const std::string& text);
  void tempo(std::uint32_t tick, std::uint32_t microsPerQuarter);
  // denominator: the note value of a beat (2, 4, 8...).
  void timeSignature(std::uint32_t tick, int numerator, int denominator);
  // FF 21: the port (0 is port A, 1 port B) of the track's messages.
  void port(std::uint32_t tick, std::uint8_t port);
  // The track's bytes with the end-of-track event at endTick (or at the
  // last event, when that is later).
  std::vector<std::uint8_t> finish(std::uint32_t endTick);

  std::uint32_t lastTick() const { return last_; }

 private:
  void delta(std::uint32_t tick);

  std::vector<std::uint8_t> bytes_;
  std::uint32_t last_ = 0;
};

// The file: the header chunk and one MTrk chunk per finished track.
std::vector<std::uint8_t> smfFile(int ticksPerQuarter,
                                  const std::vector<std::vector<std::uint8_t>>& tracks);

}  // namespace zelt2
