#include "sound/engine_render.h"

#include <fluidsynth.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <utility>

namespace zelt2::engine {

namespace {

constexpr std::int64_t MaxTailUs = 30000000;

// The attenuation the engine gives a voice, for its volume term: the voice's
// attenuation generator as the voice gives it (scaled by a further 0.4, the
// allocator's runs agree with the engine's far less), and its default
// modulators of velocity, of CC7 and of CC11 (960 cB each over the concave
// curve, which comes to 400 log10(127 / value)), with the channel's
// controllers as they are when the voice starts.
double attenuationOf(fluid_synth_t* synth, fluid_voice_t* v) {
  const auto curve = [](int value) { return 400.0 * std::log10(127.0 / std::max(1, value)); };
  int volume = 100;
  int expression = 127;
  fluid_synth_get_cc(synth, fluid_voice_get_channel(v), 7, &volume);
  fluid_synth_get_cc(synth, fluid_voice_get_channel(v), 11, &expression);
  return fluid_voice_gen_get(v, GEN_ATTENUATION) + curve(fluid_voice_get_actual_velocity(v)) +
         curve(volume) + curve(expression);
}

void send(fluid_synth_t* synth, const MidiMessage& m) {
  const int channel = (m.status & 0x0F) + PortChannels * m.port;
  switch (m.status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, m.data1);
      break;
    case 0x90:
      if (m.data2 == 0) {
        fluid_synth_noteoff(synth, channel, m.data1);
      } else {
        fluid_synth_noteon(synth, channel, m.data1, m.data2);
      }
      break;
    case 0xB0:
      fluid_synth_cc(synth, channel, m.data1, m.data2);
      break;
    case 0xC0:
      fluid_synth_program_change(synth, channel, m.data1);
      break;
    case 0xF0:
      // The engine takes the message without F0 and F7.
      if (m.exclusive.size() > 2)
        fluid_synth_sysex(synth, reinterpret_cast<const char*>(m.exclusive.data()) + 1,
                          static_cast<int>(m.exclusive.size()) - 2, nullptr, nullptr, nullptr, 0);
      break;
    default:
      break;
  }
}

}  // namespace

std::vector<std::string> defaultSoundFonts() {
  const std::vector<std::string> fonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                          "/usr/share/sounds/sf2/FluidR3_GS.sf2"};
  for (const std::string& f : fonts) {
    if (!std::ifstream(f)) return {};
  }
  return fonts;
}

EngineRun render(const std::vector<MidiMessage>& messages, int polyphony,
                 const std::vector<std::string>& soundFonts) {
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", SampleRate);
  fluid_settings_setint(settings, "synth.polyphony", polyphony);
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setint(settings, "synth.chorus.active", 0);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  fluid_settings_setint(settings, "synth.device-id", 0x10);
  fluid_settings_setint(settings, "synth.midi-channels", EngineChannels);
  fluid_synth_t* synth = new_fluid_synth(settings);
  for (const std::string& f : soundFonts) fluid_synth_sfload(synth, f.c_str(), 1);

  EngineRun run;
  std::array<float, Block> left{};
  std::array<float, Block> right{};
  std::vector<fluid_voice_t*> list(static_cast<std::size_t>(polyphony) + 1);
  // The voices alive at the last look, by slot and note, with their index.
  std::map<std::pair<fluid_voice_t*, unsigned>, std::size_t> alive;
  std::size_t next = 0;
  // A look at the voices playing in the block: those gone end in it (and
  // were stopped, when stopping), and (when start) the new ones start in
  // it, their attenuation taken with the controllers as the block's events
  // leave them; the count of those playing.
  const auto look = [&](std::int64_t block, bool start, bool stopping) {
    std::fill(list.begin(), list.end(), nullptr);
    fluid_synth_get_voicelist(synth, list.data(), static_cast<int>(list.size()), -1);
    std::map<std::pair<fluid_voice_t*, unsigned>, std::size_t> now;
    int count = 0;
    for (fluid_voice_t* v : list) {
      if (v == nullptr) break;
      if (fluid_voice_is_playing(v) == 0) continue;
      ++count;
      const auto key = std::make_pair(v, fluid_voice_get_id(v));
      const auto it = alive.find(key);
      if (it != alive.end()) {
        now.emplace(key, it->second);
        continue;
      }
      if (!start) continue;
      run.voices.push_back(VoiceLife{fluid_voice_get_id(v), fluid_voice_get_channel(v),
                                     fluid_voice_get_key(v), block, block, 0, false,
                                     attenuationOf(synth, v)});
      now.emplace(key, run.voices.size() - 1);
    }
    for (const auto& [key, index] : alive) {
      if (now.find(key) == now.end()) {
        run.voices[index].end = block;
        run.voices[index].endMessages = next;
        run.voices[index].stopped = stopping;
      }
    }
    alive = std::move(now);
    return count;
  };
  for (std::int64_t block = 0;; ++block) {
    // The voices that ended by themselves in the last render, before the
    // block's events can stop others.
    if (next < messages.size() && blockOf(messages[next].atUs) <= block) look(block, false, false);
    while (next < messages.size() && blockOf(messages[next].atUs) <= block) {
      const MidiMessage& m = messages[next++];
      send(synth, m);
      // Past the polyphony a note-on stops voices to make room: a look
      // after it tells which, before the block's later events (a note-off
      // of the same tick among them) change what held them.
      if ((m.status & 0xF0) == 0x90 && m.data2 != 0) look(block, false, true);
    }
    // The voices in use in this block: those playing once its events are
    // in, before it is rendered (a voice that ends in the block is rendered
    // in it; one the events stopped is not).
    const int count = look(block, true, false);
    run.sounding.push_back(count);
    if (next >= messages.size() && count == 0) break;
    fluid_synth_write_float(synth, Block, left.data(), 0, 1, right.data(), 0, 1);
    // A note never let go of a tone that loops would sound for ever.
    if (next >= messages.size() && block > blockOf(messages.back().atUs + MaxTailUs)) break;
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return run;
}

}  // namespace zelt2::engine
