// Songs built to make the tool work as hard as it can: each is run through
// every phase, in a child process under a watchdog, so that a walk that
// does not end fails the test instead of hanging it. Each must end with a
// clear exit code and leave no file behind but its own three.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hardening_support.h"

using namespace zelt2;

namespace {

using namespace hardening;
using namespace fx;

constexpr unsigned WatchdogSeconds = 120;

std::vector<Event> times(int n, const std::vector<Event>& part) {
  std::vector<Event> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Repeats without time, nested inside repeats with time: the walk meets a
// long stretch without time before every tick.
std::vector<Event> stalledRepeats() {
  std::vector<Event> e = {repeatStart(), repeatStart(), repeatStart(), repeatStart(),
                          repeatStart()};
  for (int i = 0; i < 15; ++i) e.push_back(ev(0xF5));
  e.insert(e.end(), {repeatEnd(255), repeatEnd(255), rest(1), repeatEnd(255), repeatEnd(255),
                     repeatEnd(255), measureEnd()});
  return e;
}

struct Case {
  const char* name;
  Bytes song;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back(
      {"10000 long notes with step 0",
       SongBuilder().track(0, cat({times(10000, {note(60, 0, 255)}), {rest(10)}})).bytes()});
  c.push_back(
      {"10000 drum notes with step 0",
       SongBuilder().track(9, cat({times(10000, {note(36, 0, 255)}), {rest(10)}})).bytes()});
  {
    std::vector<Event> e;
    for (int i = 0; i < 8; ++i) e.push_back(repeatStart());
    e.push_back(note(60, 0, 200));
    for (int i = 0; i < 8; ++i) e.push_back(repeatEnd(255));
    e.push_back(measureEnd());
    c.push_back({"eight nested repeats without time", SongBuilder().track(0, e).bytes()});
  }
  c.push_back({"stalls between ticks, 36 tracks", [] {
                 SongBuilder b;
                 b.trackCountCode(36);
                 for (int t = 0; t < 36; ++t) b.track(t % 16, stalledRepeats());
                 return b.bytes();
               }()});
  {
    std::vector<Event> e = {note(60, 0, 100), measureEnd()};
    for (int m = 0; m < 1000; ++m) e.insert(e.end(), {sameMeasure(m), measureEnd()});
    c.push_back({"same-measure chain of 1000 measures", SongBuilder().track(0, e).bytes()});
  }
  c.push_back({"same-measure loop",
               SongBuilder()
                   .track(0, {sameMeasure(1), measureEnd(), sameMeasure(0), measureEnd()})
                   .bytes()});
  c.push_back(
      {"repeat inside a referenced measure, no time",
       SongBuilder()
           .track(0, {repeatStart(), note(60, 0, 10), measureEnd(), sameMeasure(0), measureEnd()})
           .bytes()});
  c.push_back({"past the measure limit on every channel", [] {
                 SongBuilder b;
                 for (int t = 0; t < 16; ++t)
                   b.track(t, times(2100, {note(60, 192, 250), measureEnd()}));
                 return b.bytes();
               }()});
  return c;
}

// Runs the tool in a child in dir; the exit code, or -1 when the watchdog
// or a signal ended it.
int runWatched(const ScratchDir& dir, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(WatchdogSeconds);
    WorkingDirectory here(dir.path());
    ::_exit(runTool(args, dir.path() + "/").code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AdversarialSongs, EveryPhaseEnds) {
  const std::vector<std::vector<std::string>> optionSets = {
      {"S.RCP,S.PRT,S.TXT", "-S", "-P0", "-C", "-88", "-X", "-I1"},
      {"S.RCP,S.PRT,S.TXT", "-36", "-S", "-P1", "-I512"},
  };
  for (const Case& c : cases()) {
    for (const auto& args : optionSets) {
      ScratchDir dir;
      writeFile(dir / "S.RCP", c.song);
      const int code = runWatched(dir, args);
      // 5: a part file too long for its length field; 6: a converted track
      // too long for its size field. Both are refusals with a message.
      EXPECT_TRUE(code == ExitOk || code == ExitOutputFile || code == ExitRewriteFailed)
          << c.name << ", " << args[2] << ": exit " << code;
      EXPECT_EQ(joined(strayFiles(dir, {"S.RCP", "S.PRT", "S.TXT"})), "") << c.name;
    }
  }
}

}  // namespace
