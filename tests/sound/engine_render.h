#pragma once
// A real synthesizer engine for the proofs of the sounding model: a song's
// channel messages played through libfluidsynth offline (samples rendered
// into a buffer, no audio device) at a chosen polyphony, with every voice's
// start and end recorded by looking at the voice list every block of 64
// samples (1.45 ms at 44.1 kHz). The events of a block go in before it is
// rendered, and the look comes between them and the render: a voice is in
// use from the block its note-on goes in to the end of the block in which
// it ends by itself (it is rendered in that block, and counts for the
// polyphony at that block's events), or to the start of the block whose
// events stop it. Within a block's events the voices are looked at again
// before them and after each note-on, to tell which note-on stopped a voice
// (and so what still held it then) from a voice ending by itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelt2::engine {

constexpr int SampleRate = 44100;
constexpr int Block = 64;
// Channels 16-31 are port B's (a two-port module's parts 17-32).
constexpr int EngineChannels = 32;
constexpr int PortChannels = 16;

// A channel message at a time in microseconds; status is the MIDI status
// byte (8n note-off, 9n note-on, Bn control change, Cn program change).
struct MidiMessage {
  std::int64_t atUs = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint8_t port = 0;                // 1: port B, the engine's channels 16-31
  std::vector<std::uint8_t> exclusive;  // status F0: the message from F0 on
};

// One voice as the engine played it; times in blocks from the start, end
// the first block in which it is no longer in use.
struct VoiceLife {
  unsigned note = 0;  // shared by the voices of one note
  int channel = 0;
  int key = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  // The messages sent when it was found ended: a voice stopped to make room
  // is found after the note-on that stopped it, within the block's events
  // (stopped); one that ended by itself in the render before its end block,
  // ahead of that block's events.
  std::size_t endMessages = 0;
  bool stopped = false;
  double attenuationCb = 0;
};

struct EngineRun {
  std::vector<VoiceLife> voices;  // in the order they started
  std::vector<int> sounding;      // voices in use, block by block
};

// The SoundFonts of Debian's fluid-soundfont-gm and fluid-soundfont-gs, the
// second over the first; empty when they are not installed.
std::vector<std::string> defaultSoundFonts();

// Plays the messages (in time order) at the polyphony; the run lasts until
// the last voice has ended.
EngineRun render(const std::vector<MidiMessage>& messages, int polyphony,
                 const std::vector<std::string>& soundFonts);

// The block an event at atUs goes in before: the block boundary nearest to
// it, so that the engine plays the events neither early nor late on the
// whole.
inline std::int64_t blockOf(std::int64_t atUs) {
  return (atUs * SampleRate / 1000000 + Block / 2) / Block;
}
inline std::int64_t usOfBlock(std::int64_t block) {
  return block * Block * 1000000 / SampleRate;
}

}  // namespace zelt2::engine
