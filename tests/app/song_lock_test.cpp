// The lock by which runs that rewrite a song take turns, against another
// process that holds it: a run that only reads the song never waits for
// it; a rewriting run says once that it waits, and gives up after
// ZELT2_LOCK_WAIT seconds, leaving the song as it was.

#include <gtest/gtest.h>
#include <sys/file.h>

#include <thread>

#include "app/run_e2e.h"
#include "io/file_lock.h"
#include "support/lock_holder.h"

using namespace fx;
using namespace e2e;

namespace {

const std::string WaitNotice = "waiting for another run on SONG.RCP to finish (at most 1 s)\n";

TEST(SongLock, RunThatOnlyReadsTakesNoLock) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), fullSong());
  const RunResult free = runBinary(dir.path(), {"SONG,SONG,SONG.TXT"});
  ASSERT_EQ(free.exitCode, 0) << free.out;
  for (int kind : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(kind);
    LockHolder other(dir.path("SONG.RCP"), kind);
    // With the lock held for ever and no wait allowed: the counting run,
    // with its part file and text file, goes through as if it were free.
    const RunResult r = runBinary(dir.path(), {"SONG,SONG,SONG.TXT"}, {{"ZELT2_LOCK_WAIT", "0"}});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, free.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(SongLock, RewritingRunGivesUpAfterTheSetTime) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), fullSong());
  // A reader's shared lock is enough to hold back a rewrite.
  LockHolder other(dir.path("SONG.RCP"), LOCK_SH);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"SONG", "-X"}, {"SONG", "-C"}, {"SONG", "-36", "-N"}}) {
    SCOPED_TRACE(args[1]);
    const RunResult r = runBinary(dir.path(), args, {{"ZELT2_LOCK_WAIT", "1"}});
    EXPECT_EQ(r.exitCode, 6) << r.out;
    EXPECT_EQ(r.err, WaitNotice);
    EXPECT_TRUE(endsWith(Bytes(r.out.begin(), r.out.end()),
                         "cannot rewrite SONG.RCP: another run has held it for 1 s\n"))
        << r.out;
    EXPECT_EQ(readFile(dir.path("SONG.RCP")), fullSong());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"});
  }
}

TEST(SongLock, MemoThatAsksForARewriteWaitsToo) {
  ScratchDir dir;
  // Auto setup: the cutoff conversion on (position 9).
  writeFile(
      dir.path("SONG.RCP"),
      SongBuilder().memoLine("@V2 000021").track(0, {note(60, 48, 40), measureEnd()}).bytes());
  const Bytes before = readFile(dir.path("SONG.RCP"));
  LockHolder other(dir.path("SONG.RCP"), LOCK_EX);
  const RunResult r = runBinary(dir.path(), {"SONG"}, {{"ZELT2_LOCK_WAIT", "0"}});
  EXPECT_EQ(r.exitCode, 6) << r.out;
  // No wait asked for: no notice either.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("cannot rewrite SONG.RCP: another run has held it for 0 s\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(dir.path("SONG.RCP")), before);
  // With -A the memo is not read, and nothing asks for a rewrite.
  EXPECT_EQ(runBinary(dir.path(), {"SONG", "-A"}, {{"ZELT2_LOCK_WAIT", "0"}}).exitCode, 0);
}

TEST(SongLock, RewritingRunWaitsForTheOtherToFinish) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), smallSong());
  auto other = std::make_unique<LockHolder>(dir.path("SONG.RCP"), LOCK_EX);
  // The other run lets go a little later; this one waits for it (the
  // default wait, 30 s, is far more than it needs).
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other->release();
  });
  const RunResult r = runBinary(dir.path(), {"SONG", "-X"});
  later.join();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.err, "waiting for another run on SONG.RCP to finish (at most 30 s)\n");
  EXPECT_TRUE(endsWith(readFile(dir.path("SONG.RCP")), "ZELT2 GS control32 converted   "));
}

TEST(SongLock, FrontEndCallWaitsWithoutAWord) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), fullSong());
  LockHolder other(dir.path("SONG.RCP"), LOCK_EX);
  const RunResult r = runBinary(dir.path(), {".", "SONG.RCP"}, {{"ZELT2_LOCK_WAIT", "1"}});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "cannot rewrite SONG.RCP: another run has held it for 1 s\n");
  EXPECT_EQ(readFile(dir.path("SONG.RCP")), fullSong());
}

TEST(SongLock, WaitFromTheEnvironment) {
  struct Case {
    const char* value;
    long seconds;
  };
  const std::vector<Case> cases = {{nullptr, 30},
                                   {"", 30},
                                   {"0", 0},
                                   {"5", 5},
                                   {"86400", 86400},
                                   {"86401", 30},
                                   {"-1", 30},
                                   {"1.5", 30},
                                   {"2s", 30},
                                   {" 3", 30},
                                   {"99999999999999999999", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    EXPECT_EQ(zelt2::lockWaitFrom(c.value).count(), c.seconds);
  }
}

}  // namespace
