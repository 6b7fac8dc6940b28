// The files zelt2-export writes play in libfluidsynth: its player loads
// each one and plays it to the end, rendered offline, with the FluidR3 GS
// SoundFont when it is installed.

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export_support.h"
#include "support/song_builder.h"

namespace {

constexpr int Block = 64;
constexpr double SampleRate = 44100;
// Far past the demo song's length: a player that does not finish fails.
constexpr double MaxSeconds = 600;

struct Played {
  bool loaded = false;
  bool finished = false;
  int totalTicks = 0;
  double seconds = 0;
};

Played play(const std::vector<std::uint8_t>& file, const std::string& soundFont) {
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", SampleRate);
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_settings_setint(settings, "synth.lock-memory", 0);
  fluid_settings_setint(settings, "synth.midi-channels", 32);
  fluid_settings_setint(settings, "synth.device-id", 0x10);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!soundFont.empty()) fluid_synth_sfload(synth, soundFont.c_str(), 1);
  fluid_player_t* player = new_fluid_player(synth);
  Played p;
  p.loaded = fluid_player_add_mem(player, file.data(), file.size()) == FLUID_OK &&
             fluid_player_play(player) == FLUID_OK;
  std::vector<float> left(Block);
  std::vector<float> right(Block);
  while (p.loaded && p.seconds < MaxSeconds) {
    fluid_synth_write_float(synth, Block, left.data(), 0, 1, right.data(), 0, 1);
    p.seconds += Block / SampleRate;
    if (fluid_player_get_status(player) == FLUID_PLAYER_DONE) {
      p.finished = true;
      break;
    }
  }
  p.totalTicks = fluid_player_get_total_ticks(player);
  delete_fluid_player(player);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return p;
}

std::string soundFont() {
  const std::string gs = "/usr/share/sounds/sf2/FluidR3_GS.sf2";
  return std::ifstream(gs) ? gs : std::string();
}

TEST(ExportPlays, FluidSynthsPlayerPlaysTheExportedFilesToTheEnd) {
  fx::ScratchDir dir;
  std::filesystem::copy_file(ZELT2_DEMO_SONG, dir.path("demo.rcp"));
  // A song on both ports, for the port meta event.
  fx::SongBuilder two;
  two.track(0, {fx::note(60, 48, 40), fx::note(64, 48, 40), fx::measureEnd()});
  two.track(16 + 3, {fx::note(67, 96, 90), fx::measureEnd()});
  fx::writeFile(dir.path("two.rcp"), two.bytes());
  const std::vector<std::vector<std::string>> runs = {
      {"-o", "plan.mid", "demo.rcp"},
      {"-o", "pattern1.mid", "--reserve", "pattern1", "demo.rcp"},
      {"-o", "bare.mid", "--reserve", "none", "--reset", "none", "demo.rcp"},
      {"-o", "two.mid", "--module", "sc88", "two.rcp"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[1]);
    const fx::RunResult r = fx::runExport(dir.path(), args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Played p = play(fx::readBytes(dir.path(args[1])), soundFont());
    EXPECT_TRUE(p.loaded);
    EXPECT_TRUE(p.finished) << "played " << p.seconds << " s";
    EXPECT_GT(p.totalTicks, 0);
    // The demo song lasts some seconds; the player ran through them.
    EXPECT_GT(p.seconds, 1.0);
  }
}

}  // namespace
