// zelt2 -S on a song that sends Voice Reserve messages of its own: one
// warning on standard error names the track and the measure of the first,
// since they will undo the installed reserve; the run goes on as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardening_support.h"
#include "support/scratch_dir.h"

namespace {

using fx::Bytes;
using fx::Event;
using fx::SongBuilder;

std::vector<Event> voiceReserve() {
  return fx::exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x10, 2, 2, 2, 2,   2,
                        2,    2,    2,    2,    2,    2,    2,    0,    0, 0, 0, 0x84});
}

std::vector<Event> bars(int n) {
  std::vector<Event> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(fx::note(60, 192, 100));
    out.push_back(fx::measureEnd());
  }
  return out;
}

// Track 1 plays; track 2 sends its reserve in its third measure, by an
// exclusive message or by Roland base address and parameter events.
Bytes songWithOwnReserve(bool byExclusive) {
  const std::vector<Event> reserve =
      byExclusive ? voiceReserve()
                  : std::vector<Event>{fx::rolandBase(0x01), fx::rolandParam(0x10, 4)};
  return SongBuilder().track(0, bars(4)).track(1, fx::cat({bars(2), reserve, bars(1)})).bytes();
}

struct Outcome {
  hardening::RunResult run;
  Bytes song;
};

Outcome runOn(const Bytes& song, const std::vector<std::string>& args) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("S.RCP"), song);
  hardening::WorkingDirectory here(dir.path());
  Outcome o{hardening::runTool(args), {}};
  o.song = fx::readFile(dir.path("S.RCP"));
  return o;
}

const std::string Warning =
    "zelt2: warning: track 2 sends its own Voice Reserve (measure 3); it will undo the installed "
    "reserve\n";

TEST(OwnReserveWarning, NamesTheTrackAndTheMeasureAndTheRunGoesOn) {
  for (bool byExclusive : {true, false}) {
    SCOPED_TRACE(byExclusive ? "exclusive" : "Roland base and parameter");
    const Bytes song = songWithOwnReserve(byExclusive);
    Outcome installed = runOn(song, {"S", "-S", "-P1"});
    EXPECT_EQ(installed.run.code, zelt2::ExitOk) << installed.run.console;
    EXPECT_EQ(installed.run.warnings, Warning);
    EXPECT_NE(installed.run.console.find("Ex.Install"), std::string::npos);
    EXPECT_NE(installed.song, song);
    // Again on the song the install left: its own track still warns, the
    // reserve track it installed does not.
    Outcome again = runOn(installed.song, {"S", "-S", "-P1"});
    EXPECT_EQ(again.run.code, zelt2::ExitOk);
    EXPECT_EQ(again.run.warnings, Warning);
  }
}

TEST(OwnReserveWarning, NoneWithoutAnInstallOrWithoutTheSongsOwnReserve) {
  const Bytes own = songWithOwnReserve(true);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"S"}, {"S", "-P1"}, {"S", "-S", "-P2"}, {"S", "-S", "-N"}}) {
    EXPECT_EQ(runOn(own, args).run.warnings, "") << args.back();
  }
  const Bytes plain = SongBuilder().track(0, bars(4)).track(1, bars(3)).bytes();
  Outcome installed = runOn(plain, {"S", "-S", "-P1"});
  EXPECT_EQ(installed.run.code, zelt2::ExitOk);
  EXPECT_EQ(installed.run.warnings, "");
  // The reserve track of the first run is no reserve of the song's own.
  EXPECT_EQ(runOn(installed.song, {"S", "-S", "-P0"}).run.warnings, "");
}

}  // namespace
