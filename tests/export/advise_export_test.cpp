// zelt2-scan --advise and zelt2-export together: the song exported with the
// plan in front, run through the sounding model with its own reserve, cuts
// as many held notes as the advice said the plan would.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/export_support.h"
#include "support/scratch_dir.h"
#include "support/smf_builder.h"
#include "support/song_builder.h"

namespace {

using nlohmann::json;

constexpr int Quarter = 96;
constexpr int Measure = 4 * Quarter;
constexpr int Piano = 0;

// Channel 1 plays short notes under the sustain pedal; channel 2 staccato
// notes whose releases ring on: a song that needs a reserve.
fx::Bytes pedalSong(int measures, int arpeggio, int staccato) {
  fx::SmfTrack t;
  t.tempo(0, 500000).program(0, 0, Piano).program(0, 1, Piano);
  for (int m = 0; m < measures; ++m) {
    const auto at = static_cast<std::uint32_t>(m * Measure);
    t.control(at, 0, 64, 127);
    for (int i = 0; i < arpeggio; ++i) {
      t.note(at + static_cast<std::uint32_t>(i * Measure / arpeggio), 0, 60 + i, 8);
    }
    t.control(at + Measure - 1, 0, 64, 0);
    for (int i = 0; i < staccato; ++i) {
      t.note(at + static_cast<std::uint32_t>(i * Measure / staccato), 1, 48 + i, 4);
    }
  }
  return fx::SmfBuilder().track(t).bytes();
}

json firstSong(const fx::RunResult& r) {
  return json::parse(r.out).at("songs").at(0);
}

TEST(AdviseExport, ThePlannedSongCutsWhatTheAdviceSaid) {
  struct Case {
    int measures, arpeggio, staccato, capacity;
  };
  for (const Case& k : {Case{4, 12, 8, 10}, Case{4, 8, 8, 8}, Case{3, 16, 8, 16}}) {
    const std::string where =
        std::to_string(k.arpeggio) + " notes, capacity " + std::to_string(k.capacity);
    SCOPED_TRACE(where);
    fx::ScratchDir dir;
    fx::writeFile(dir.path("song.mid"), pedalSong(k.measures, k.arpeggio, k.staccato));
    const std::string capacity = std::to_string(k.capacity);
    const json advised = firstSong(fx::runScan(
        dir.path(), {"--advise", "--capacity", capacity, "--format", "json", "song.mid"}));
    const json& cuts = advised.at("advice").at("cuts");
    const int plan = cuts.at("plan").get<int>();
    EXPECT_LT(plan, cuts.at("pattern0").get<int>()) << cuts;
    EXPECT_LT(plan, cuts.at("pattern1").get<int>()) << cuts;
    EXPECT_LE(plan, cuts.at("none").get<int>()) << cuts;

    const fx::RunResult exported =
        fx::runExport(dir.path(), {"--capacity", capacity, "-o", "planned.mid", "song.mid"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const json planned = firstSong(fx::runScan(
        dir.path(), {"--advise", "--capacity", capacity, "--format", "json", "planned.mid"}));
    // The exported song sends the plan as its own reserve.
    EXPECT_EQ(planned.at("advice").at("cuts").at("own"), plan) << planned.at("advice");
    int held = 0;
    const json modelled = firstSong(
        fx::runScan(dir.path(), {"--model", "sounding", "--steal", "reserve", "--capacity",
                                 capacity, "--format", "json", "planned.mid"}));
    for (const json& c : modelled.at("sounding").at("cuts")) held += c.at("held").get<int>();
    EXPECT_EQ(held, plan);
  }
}

}  // namespace
