// calibrate_sounding measures how long the tones of a SoundFont sound and
// writes the sounding model's tables (src/sound/sounding_table_data.cpp):
//   ./build/tools/calibrate_sounding src/sound/sounding_table_data.cpp
//   ./build/tools/calibrate_sounding --check src/sound/sounding_table_data.cpp
//   ./build/tools/calibrate_sounding --soundfont A.sf2 --soundfont B.sf2 OUT
// Each tone is played alone through libfluidsynth, offline, at one key per
// band of keys, velocity 100:
//   - held: the key stays down until its voices end by themselves (a sample
//     that does not loop runs out), at most HoldLimitMs;
//   - released: the key goes up after ShortHoldMs, and the time its voices
//     live after that is its release, at most ReleaseLimitMs.
// Each drum key of each drum set is struck alone, its note-off one tick of
// 48 at 120 bpm later, and rings until its last voice ends.
// SoundFonts load in the order given, a later one over an earlier one, as
// the synthesizer stacks them; the default is FluidR3_GM with FluidR3_GS
// on top. --check compares the file with a fresh measurement (exit 1 when
// they differ, 77 when a SoundFont is missing).

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int SampleRate = 44100;
constexpr int Block = 64;  // samples between two looks at the voice list
constexpr int Velocity = 100;
constexpr int HoldLimitMs = 4000;
constexpr int ShortHoldMs = 500;
constexpr int ReleaseLimitMs = 10000;
constexpr int DrumGateMs = 10;
constexpr int RingLimitMs = 8000;
constexpr int MelodicChannel = 0;
constexpr int DrumChannel = 9;
constexpr std::uint16_t Sustains = 0xFFFF;

// Bands of keys, each measured at its middle key.
struct Band {
  int low;
  int high;
  int key;
};
constexpr std::array<Band, 7> Bands{{{0, 29, 24},
                                     {30, 41, 36},
                                     {42, 53, 48},
                                     {54, 65, 60},
                                     {66, 77, 72},
                                     {78, 89, 84},
                                     {90, 127, 96}}};

class Synth {
 public:
  explicit Synth(const std::vector<std::string>& soundFonts) {
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", SampleRate);
    fluid_settings_setint(settings_, "synth.polyphony", 1024);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    synth_ = new_fluid_synth(settings_);
    for (const std::string& path : soundFonts) {
      const int id = fluid_synth_sfload(synth_, path.c_str(), 1);
      if (id == FLUID_FAILED) {
        failed_ = path;
        return;
      }
      ids_.push_back(id);
    }
  }
  ~Synth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  const std::string& failed() const { return failed_; }

  // Every bank and program some SoundFont holds.
  std::set<std::pair<int, int>> presets() const {
    std::set<std::pair<int, int>> all;
    for (int id : ids_) {
      fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth_, id);
      fluid_sfont_iteration_start(font);
      while (fluid_preset_t* preset = fluid_sfont_iteration_next(font))
        all.emplace(fluid_preset_get_banknum(preset), fluid_preset_get_num(preset));
    }
    return all;
  }

  void select(int channel, int bank, int program) {
    fluid_synth_bank_select(synth_, channel, bank);
    fluid_synth_program_change(synth_, channel, program);
  }

  // Plays one note; returns the milliseconds from note-on to the end of its
  // last voice (limitMs when it still sounds then), or 0 when it makes no
  // voice. offMs < 0 holds the key.
  int play(int channel, int key, int offMs, int limitMs) {
    fluid_synth_noteon(synth_, channel, key, Velocity);
    const long offAt = offMs < 0 ? -1 : static_cast<long>(offMs) * SampleRate / 1000;
    const long limit = static_cast<long>(limitMs) * SampleRate / 1000;
    long lastAlive = -1;
    bool off = false;
    for (long at = 0; at < limit; at += Block) {
      if (!off && offAt >= 0 && at >= offAt) {
        fluid_synth_noteoff(synth_, channel, key);
        off = true;
      }
      fluid_synth_write_float(synth_, Block, left_.data(), 0, 1, right_.data(), 0, 1);
      if (sounding() == 0) break;
      lastAlive = at + Block;
    }
    if (!off) fluid_synth_noteoff(synth_, channel, key);
    silence();
    if (lastAlive < 0) return 0;
    return static_cast<int>(lastAlive * 1000 / SampleRate);
  }

 private:
  int sounding() {
    std::array<fluid_voice_t*, 256> voices{};
    fluid_synth_get_voicelist(synth_, voices.data(), static_cast<int>(voices.size()), -1);
    int n = 0;
    for (fluid_voice_t* v : voices) {
      if (v == nullptr) break;
      if (fluid_voice_is_playing(v) != 0) ++n;
    }
    return n;
  }
  // Ends whatever still sounds, so that the next note starts alone.
  void silence() {
    fluid_synth_all_sounds_off(synth_, -1);
    for (int i = 0; i < 8; ++i)
      fluid_synth_write_float(synth_, Block, left_.data(), 0, 1, right_.data(), 0, 1);
  }

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  std::vector<int> ids_;
  std::string failed_;
  std::array<float, Block> left_{};
  std::array<float, Block> right_{};
};

std::string measure(Synth& synth, const std::vector<std::string>& soundFonts) {
  std::ostringstream tones;
  std::ostringstream drums;
  int toneCount = 0;
  int drumCount = 0;
  for (const auto& [bank, program] : synth.presets()) {
    if (bank == 128) {
      synth.select(DrumChannel, 128, program);
      for (int key = 0; key < 128; ++key) {
        const int ring = synth.play(DrumChannel, key, DrumGateMs, RingLimitMs);
        if (ring == 0) continue;
        drums << "    {" << program << ", " << key << ", " << ring << "},\n";
        ++drumCount;
      }
      continue;
    }
    if (bank > 127) continue;
    synth.select(MelodicChannel, bank, program);
    for (const Band& band : Bands) {
      const int held = synth.play(MelodicChannel, band.key, -1, HoldLimitMs);
      if (held == 0) continue;
      const int life =
          synth.play(MelodicChannel, band.key, ShortHoldMs, ShortHoldMs + ReleaseLimitMs);
      const int release = std::max(0, life - ShortHoldMs);
      const int hold = held >= HoldLimitMs ? Sustains : held;
      tones << "    {" << bank << ", " << program << ", " << band.low << ", " << band.high << ", "
            << hold << ", " << release << "},\n";
      ++toneCount;
    }
  }
  std::ostringstream out;
  out << "// Generated by tools/calibrate_sounding; do not edit. Measured with libfluidsynth on:\n";
  for (const std::string& path : soundFonts) {
    const std::size_t slash = path.find_last_of('/');
    out << "//   " << (slash == std::string::npos ? path : path.substr(slash + 1)) << "\n";
  }
  out << "// Tones: bank, program, keys, life held (ms, " << Sustains
      << ": sustains), release (ms).\n"
      << "// Drums: set, key, ring of a short hit (ms).\n\n"
      << "#include \"sound/sounding_tables.h\"\n\n"
      << "namespace zelt2 {\n\nnamespace {\n\n"
      << "// clang-format off\n"
      << "constexpr ToneLife ToneLives[] = {\n"
      << tones.str() << "};\n\n"
      << "constexpr DrumRing DrumRings[] = {\n"
      << drums.str() << "};\n"
      << "// clang-format on\n\n"
      << "}  // namespace\n\n"
      << "std::span<const ToneLife> toneLives() {\n  return ToneLives;\n}\n"
      << "std::span<const DrumRing> drumRings() {\n  return DrumRings;\n}\n\n"
      << "}  // namespace zelt2\n";
  std::cerr << toneCount << " tone bands, " << drumCount << " drum keys\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> soundFonts;
  bool check = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (arg == "--soundfont" && i + 1 < argc) {
      soundFonts.emplace_back(argv[++i]);
    } else {
      path = arg;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: calibrate_sounding [--check] [--soundfont SF2]... FILE\n";
    return 2;
  }
  if (soundFonts.empty())
    soundFonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/FluidR3_GS.sf2"};
  for (const std::string& font : soundFonts) {
    if (!std::ifstream(font)) {
      std::cerr << "no SoundFont " << font << " (Debian: fluid-soundfont-gs)\n";
      return 77;
    }
  }
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  Synth synth(soundFonts);
  if (!synth.failed().empty()) {
    std::cerr << "cannot load " << synth.failed() << "\n";
    return 2;
  }
  const std::string text = measure(synth, soundFonts);
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream was;
    was << in.rdbuf();
    if (was.str() != text) {
      std::cerr << path << " differs from a fresh measurement: remake it with calibrate_sounding\n";
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    return 2;
  }
  return 0;
}
