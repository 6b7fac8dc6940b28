// zelt2-scan --advise and zelt2-export together: the song exported with the
// plan in front, run through the sounding model with its own reserve, cuts
// as many held notes as the advice said the plan would.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/export_support.h"
#include "support/pedal_song.h"
#include "support/scratch_dir.h"
#include "support/smf_builder.h"
#include "support/song_builder.h"

namespace {

using nlohmann::json;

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
    fx::writeFile(dir.path("song.mid"), fx::pedalSong(k.measures, k.arpeggio, k.staccato));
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
