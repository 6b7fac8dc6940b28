// The converters' stages pass over the events they copy as they are a
// window at a time; their plain twins (tests/reference) read and write
// every event on its own. On random songs, long ones whose events straddle
// the stream's windows and cut ones that end inside a track among them, both
// give the same bytes, console, result and end position.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "convert/body_runner.h"
#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/xg_bank.h"
#include "count/voice_table.h"
#include "reference/plain_twins.h"
#include "support/random.h"

using namespace zelt2;

using namespace fx;

namespace {

constexpr int Tracks = 18;

// Events that the converters act on, among notes and others they copy.
Event randomEvent(Random& rng, int measures) {
  switch (rng.below(14)) {
    case 0:
      return control(98, rng.chance(50) ? 0x20 : rng.below(128));
    case 1:
      return control(100, rng.below(128));
    case 2:
      return control(6, rng.below(128), rng.below(4));
    case 3:
      return control(32, rng.below(128));
    case 4:
      return control(0, rng.below(130), rng.below(3));
    case 5:
      return bankProgram(rng.below(256), rng.below(130));
    case 6:
      return program(rng.below(256));
    case 7:
      return measureEnd();
    case 8:
      return sameMeasure(rng.below(measures), rng.below(0x400));
    case 9:
      // Bytes that read like the events acted on, behind other commands.
      return ev(0xF7, 0, 0xEB, 0x20);
    case 10:
      // Any command, a track end in the middle of a track among them.
      return ev(rng.below(256), rng.below(256), rng.below(256), rng.below(256));
    default:
      return note(rng.below(128), rng.below(48), rng.below(96), rng.below(128));
  }
}

Bytes randomSong(Random& rng, int round) {
  SongBuilder song;
  // Every fourth song is long enough that its events straddle the windows.
  const int most = round % 4 == 0 ? 9000 : 300;
  for (int t = 0; t < Tracks; ++t) {
    std::vector<Event> events;
    const int n = rng.below(most);
    const int measures = 1 + rng.below(60);
    for (int i = 0; i < n; ++i) events.push_back(randomEvent(rng, measures));
    song.track(rng.below(40), events);
  }
  Bytes bytes = song.bytes();
  // Some songs end inside a track.
  if (rng.chance(20)) bytes.resize(RcpHeaderSize + rng.below(static_cast<int>(bytes.size())));
  return bytes;
}

void expectSameRun(const BodyRun& fast, const BodyRun& plain, const std::string& what) {
  EXPECT_EQ(fast.status.kind(), plain.status.kind()) << what;
  EXPECT_EQ(fast.status.message(), plain.status.message()) << what;
  EXPECT_EQ(hexDiff(plain.out, fast.out), "") << what;
  EXPECT_EQ(fast.stoppedAt, plain.stoppedAt) << what;
  EXPECT_EQ(fast.console, plain.console) << what;
}

// Stage k of the job that make(console) gives, header copied, on bytes.
template <class MakeJob>
BodyRun runJobStage(const Bytes& bytes, std::size_t k, MakeJob make) {
  return runBody(bytes, 0, [&](ReadStream& in, WriteStream& out, std::ostream& console) {
    const RewriteJob job = make(console);
    return runStage(job.stages.at(k), in, out, console, true);
  });
}

TEST(ConverterPlainTwins, EveryStageGivesThePlainTwinsBytes) {
  Random rng(2503);
  const VoiceTable& table = builtInVoiceTable();
  for (int round = 0; round < 120; ++round) {
    const Bytes bytes = randomSong(rng, round);
    RhythmPartFlags flags{};
    for (auto& f : flags) f = static_cast<std::uint8_t>(rng.chance(30) ? rng.below(256) : 0);
    const bool quiet = rng.chance(30);
    const bool debug = rng.chance(30);
    const std::string at = "round " + std::to_string(round);

    expectSameRun(
        runJobStage(bytes, 0, [](std::ostream& c) { return xgBankRewriteJob(Tracks, c); }),
        runJobStage(bytes, 0,
                    [](std::ostream& c) { return reference::xgBankRewriteJobPlain(Tracks, c); }),
        "XG bank, " + at);
    expectSameRun(
        runJobStage(bytes, 0,
                    [&](std::ostream& c) { return sc88RewriteJob(Tracks, table, flags, c); }),
        runJobStage(bytes, 0,
                    [&](std::ostream& c) {
                      return reference::sc88RewriteJobPlain(Tracks, table, flags, c);
                    }),
        "SC-88 programs, " + at);
    for (std::size_t stage = 0; stage < 2; ++stage) {
      expectSameRun(
          runJobStage(bytes, stage,
                      [&](std::ostream& c) { return cutoffRewriteJob(Tracks, quiet, debug, c); }),
          runJobStage(bytes, stage,
                      [&](std::ostream& c) {
                        return reference::cutoffRewriteJobPlain(Tracks, quiet, debug, c);
                      }),
          "cutoff stage " + std::to_string(stage + 1) + ", " + at);
    }
    if (HasFailure()) return;
  }
}

}  // namespace
