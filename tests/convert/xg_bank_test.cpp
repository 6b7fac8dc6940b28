/*
 * Runs the first stage of the bank rewrite over songs in memory and compares the written tracks
 * with songs built by hand. The value of a controller 32 event becomes 0 and other bytes are
 * copied, whatever the track's channel byte.
 */
#include "convert/xg_bank.h"

#include <gtest/gtest.h>

#include "convert/body_runner.h"

using namespace zelt2;

using namespace fx;

namespace {

constexpr int Tracks = 18;

BodyRun convert(const Bytes& song) {
  return runBody(song, FirstTrackPosition, [](ReadStream& in, WriteStream& out, std::ostream& c) {
    return runStage(xgBankRewriteJob(Tracks, c).stages.at(0), in, out, c);
  });
}

TEST(XgBank, BankSelectLsbBecomesZeroOnEveryTrack) {
  auto song = SongBuilder()
                  .track(0, {control(32, 1, 5), control(0, 8), control(32, 2), control(32, 0)})
                  .track(9, {control(32, 0x7F), control(33, 4), control(7, 100), note(36, 1, 1)})
                  .track(0xFF, {control(32, 3)})
                  .bytes();
  auto want = SongBuilder()
                  .track(0, {control(32, 0, 5), control(0, 8), control(32, 0), control(32, 0)})
                  .track(9, {control(32, 0), control(33, 4), control(7, 100), note(36, 1, 1)})
                  .track(0xFF, {control(32, 0)})
                  .bytes();
  BodyRun run = convert(song);
  ASSERT_TRUE(run.status.isOk());
  EXPECT_EQ(hexDiff(tracksOf(want), run.out), "");
  EXPECT_EQ(run.console, "GSbankCv " + std::string(Tracks, '.') + " ok\n");
  EXPECT_EQ(hexDiff(run.out, convert(want).out), "") << "a second run changes nothing";
}

TEST(XgBank, BytesThatOnlyReadEb20AreCopied) {
  Track t;
  t.channel = 0;
  // A control event is EB, step, controller, value. The same bytes appear here as exclusive data
  // and inside a note, so the pass must go event by event and test the first byte of each.
  t.events = cat({exclusive({0xEB, 0x20, 0x05, 0xEB, 0x20}),
                  {note(0x40, 0xEB, 0x20, 0x05)},
                  {ev(0xF7, 0, 0xEB, 0x20)}});
  // The wrong size is copied and must not decide where the track ends.
  t.sizeOverride = 7;
  auto song = SongBuilder().track(t).trailer("RCFW").bytes();
  BodyRun run = convert(song);
  ASSERT_TRUE(run.status.isOk());
  EXPECT_EQ(hexDiff(tracksOf(truncated(song, song.size() - 4)), run.out), "");
  EXPECT_EQ(run.stoppedAt, song.size() - 4);
}

TEST(XgBank, SongEndingInsideATrackIsRefused) {
  auto song = SongBuilder().track(0, {control(32, 1)}).track(1, {control(32, 1)}).bytes();
  // Track 1 takes 52 bytes, so the cut falls two bytes into the first event of track 2.
  BodyRun run = convert(truncated(song, RcpHeaderSize + 52 + 46));
  EXPECT_EQ(run.status.kind(), StatusKind::Truncated);
  EXPECT_EQ(run.status.message(), "SONG.RCP ends inside track 2");
}

}  // namespace
