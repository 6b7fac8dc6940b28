// Songs that once kept the counting from ending. Each is counted in a child
// process under a watchdog: a song that takes well under a second when the
// walk is bounded fails the test instead of hanging it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "count/count_engine.h"
#include "count/voice_table.h"
#include "io/byte_stream.h"
#include "rcp/rcp_file.h"
#include "support/song_builder.h"

using namespace zelt2;

namespace {

using namespace fx;

constexpr unsigned WatchdogSeconds = 60;

// Counts song in a child; true when the child finished the count.
bool countEnds(const Bytes& song, int interval) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(WatchdogSeconds);
    auto work = std::make_unique<CountWork>();
    auto map = std::make_unique<MeasureVoiceMap>();
    auto table = std::make_unique<VoiceTable>();
    parseVoiceTable(*table);
    CountSettings settings;
    settings.interval = interval;
    ReadStream in(std::make_unique<MemorySource>(song));
    std::ostringstream console;
    countVoices(in, 18, settings, *table, *map, console, *work);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Repeats nested 5 deep, the inner two holding only events that take no
// time, the outer three a rest of one tick: every tick of the song costs
// 255 * 255 * 15 events, and the measure limit comes after a million ticks.
Bytes zeroTimeRepeatsInsideTimedRepeats() {
  std::vector<Event> e;
  for (int i = 0; i < 3; ++i) e.push_back(repeatStart());
  e.push_back(repeatStart());
  e.push_back(repeatStart());
  for (int i = 0; i < 15; ++i) e.push_back(ev(0xF5));
  e.push_back(repeatEnd(255));
  e.push_back(repeatEnd(255));
  e.push_back(rest(1));
  for (int i = 0; i < 3; ++i) e.push_back(repeatEnd(255));
  e.push_back(measureEnd());
  return SongBuilder().track(0, e).bytes();
}

TEST(CountFuzzRegression, WalkWithLongStallsBetweenTicksEnds) {
  EXPECT_TRUE(countEnds(zeroTimeRepeatsInsideTimedRepeats(), 512));
}

}  // namespace
