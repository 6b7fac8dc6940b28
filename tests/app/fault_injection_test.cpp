// Every phase that rewrites the song (install, cutoff, SC-88 and XG
// conversions, track expansion) under failure:
//   - each file operation of the rewrite made to fail in turn, and the disk
//     made full after every few bytes (FaultyFileSystem);
//   - the real binary under a file size limit (RLIMIT_FSIZE), with SIGXFSZ
//     ignored (writes fail with EFBIG) and with its default (the process is
//     killed);
//   - the real binary killed with SIGKILL at random moments of a long run.
// Afterwards the song is byte-identical to the old version or to a complete
// new one, any file left over is named in the failure message (or, after a
// kill, is one of the rewrite's own temporary files), and a failed run does
// not exit with 0.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/track_expansion.h"
#include "convert/xg_bank.h"
#include "count/voice_table.h"
#include "hardening_support.h"
#include "rcp/file_system.h"
#include "rcp/rewrite.h"
#include "reserve/reserve_install.h"

using namespace zelt2;

namespace {

using namespace hardening;
using fx::Bytes;

// One rewriting phase run on the song at path through fs.
using Phase =
    std::function<Status(const std::string& path, const std::string& tempPath, FileSystem& fs)>;

struct NamedPhase {
  const char* name;
  Phase run;
};

std::vector<NamedPhase> phases() {
  static MeasureVoiceMap map = [] {
    MeasureVoiceMap m;
    for (int slot = 0; slot < 4; ++slot) {
      for (int channel = 0; channel < 16; ++channel)
        m.counts[channel * MeasureSlots + slot] = static_cast<std::uint8_t>((slot + channel) % 5);
    }
    m.lastMeasure = 3;
    return m;
  }();
  static VoiceTable table = [] {
    VoiceTable t;
    parseVoiceTable(t);
    return t;
  }();
  static std::ostringstream console;
  static const RhythmPartFlags flags = [] {
    RhythmPartFlags f{};
    f[9] = 1;
    f[10] = 2;
    return f;
  }();
  auto withJob = [](std::function<RewriteJob(const std::string&, const std::string&)> make) {
    return [make](const std::string& path, const std::string& tempPath, FileSystem& fs) {
      return rewriteRcpFile(make(path, tempPath), fs);
    };
  };
  return {
      {"install", withJob([](const std::string& p, const std::string& t) {
         static const ReserveSettings settings;  // the job keeps a reference
         return reserveInstallJob(p, t, 6, 18, map, settings, console);
       })},
      {"cutoff", withJob([](const std::string& p, const std::string& t) {
         return cutoffRewriteJob(p, t, 18, false, true, console);
       })},
      {"sc88", withJob([](const std::string& p, const std::string& t) {
         return sc88RewriteJob(p, t, 18, table, flags, console);
       })},
      {"xg", withJob([](const std::string& p, const std::string& t) {
         return xgBankRewriteJob(p, t, 18, console);
       })},
      {"expansion",
       [](const std::string& p, const std::string& t, FileSystem& fs) {
         Status status;
         auto source = FileSource::open(p, status);
         if (!source) return status;
         ReadStream in(std::move(source));
         const RcpHeader header = readRcpHeader(in);
         return expandTo36Tracks(header, p, t, fs);
       }},
  };
}

// Checks one faulty run: what it left in dir. Returns "" or what is wrong.
std::string checkAfterFailure(const ScratchDir& dir, const Status& status, const Bytes& oldSong,
                              const Bytes& newSong) {
  const Bytes now = fx::readFile(dir / "S.RCP");
  if (status) {
    if (now != newSong)
      return "reported success, but the song is not the new one:\n" + fx::hexDiff(newSong, now);
  } else if (now != oldSong && now != newSong) {
    return "the song is neither old nor new (" + status.message() + "):\n" +
           fx::hexDiff(oldSong, now);
  }
  for (const std::string& name : strayFiles(dir, {"S.RCP"})) {
    if (status || status.message().find(name) == std::string::npos) {
      return "file left behind and not named: " + name + " (" + status.message() + ")";
    }
  }
  return "";
}

TEST(FaultInjection, EachFileOperationFailsInTurn) {
  const Bytes song = everyPhaseSong(18, 3);
  for (const NamedPhase& phase : phases()) {
    for (bool withTmp : {true, false}) {
      ScratchDir dir;
      const std::string path = dir / "S.RCP";
      const std::string tempPath = withTmp ? dir / TempFileName : "";
      const std::string label = std::string(phase.name) + (withTmp ? ", TMP set" : ", TMP unset");

      fx::writeFile(path, song);
      FaultyFileSystem counting;
      Status clean = phase.run(path, tempPath, counting);
      ASSERT_TRUE(clean) << label << ": " << clean.message();
      const Bytes newSong = fx::readFile(path);
      ASSERT_NE(newSong, song) << label;
      const std::uint64_t operations = counting.operations();
      const std::uint64_t written = counting.bytesWritten();
      ASSERT_GT(operations, 4u) << label;

      int failedRuns = 0;
      for (std::uint64_t n = 1; n <= operations; ++n) {
        dir.clear();
        fx::writeFile(path, song);
        FaultyFileSystem fs;
        fs.failOperation(n, n % 2 ? EIO : ENOSPC);
        Status status = phase.run(path, tempPath, fs);
        if (!status) ++failedRuns;
        std::string wrong = checkAfterFailure(dir, status, song, newSong);
        EXPECT_EQ(wrong, "") << label << ", operation " << n << " (" << fs.failedOperation()
                             << ") fails";
      }
      // Almost every operation matters: a rewrite that shrugs off failures
      // would pass the checks above with a damaged new file.
      EXPECT_GE(failedRuns, static_cast<int>(operations) - 2) << label;

      // A full disk after every few bytes, and right at the end.
      std::vector<std::int64_t> limits;
      for (std::int64_t b = 0; b < static_cast<std::int64_t>(written); b += 211)
        limits.push_back(b);
      limits.push_back(static_cast<std::int64_t>(written) - 1);
      for (std::int64_t limit : limits) {
        dir.clear();
        fx::writeFile(path, song);
        FaultyFileSystem fs;
        fs.diskFullAfter(limit);
        Status status = phase.run(path, tempPath, fs);
        EXPECT_FALSE(status) << label << ", disk full after " << limit << " bytes";
        EXPECT_EQ(checkAfterFailure(dir, status, song, newSong), "")
            << label << ", disk full after " << limit;
        EXPECT_EQ(fx::readFile(path), song) << label << ", disk full after " << limit;
      }
    }
  }
}

// --- The real binary -------------------------------------------------------

struct Child {
  pid_t pid = -1;
};

// Starts the binary in dir with TMP set to dir; limit > 0 sets RLIMIT_FSIZE,
// ignoreXfsz makes writes beyond it fail instead of killing the process.
Child startBinary(const ScratchDir& dir, const std::vector<std::string>& args, rlim_t limit = 0,
                  bool ignoreXfsz = true) {
  std::vector<std::string> all{ZELT2_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string tmp = dir.path() + "/";
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
    ::setenv("TMP", tmp.c_str(), 1);
    if (limit > 0) {
      rlimit rl{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ::signal(SIGXFSZ, ignoreXfsz ? SIG_IGN : SIG_DFL);
    // The console is not looked at here.
    if (FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  return c;
}

// Waits for the child: its exit code, or 128 + signal.
int finish(Child c) {
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

int runBinary(const ScratchDir& dir, const std::vector<std::string>& args) {
  return finish(startBinary(dir, args));
}

// A longer song: 18 tracks of many bars, so that each rewrite takes a
// while.
Bytes longSong() {
  using namespace fx;
  std::vector<Event> bars;
  for (int i = 0; i < 400; ++i) {
    bars.insert(bars.end(), {note(60 + i % 12, 24, 20), control(32, 1), control(98, 0x20),
                             control(6, i % 128), program(i % 64), note(64, 24, 20), measureEnd()});
  }
  SongBuilder b;
  for (int t = 0; t < 16; ++t) b.track(t, bars);
  b.trailer("RCFW");
  return b.bytes();
}

const std::vector<std::string> AllRewrites = {"S.RCP", "-S", "-P0", "-C", "-88", "-X"};

// The song after each phase of AllRewrites: old, installed, cutoff, 88, xg.
std::vector<Bytes> stagesOf(const Bytes& song) {
  std::vector<Bytes> stages{song};
  const std::vector<std::vector<std::string>> runs = {{"S.RCP", "-S", "-P0"},
                                                      {"S.RCP", "-S", "-P0", "-C"},
                                                      {"S.RCP", "-S", "-P0", "-C", "-88"},
                                                      AllRewrites};
  for (const auto& args : runs) {
    ScratchDir dir;
    fx::writeFile(dir / "S.RCP", song);
    EXPECT_EQ(runBinary(dir, args), 0);
    stages.push_back(fx::readFile(dir / "S.RCP"));
  }
  return stages;
}

bool isRewriteTemp(const std::string& name) {
  return name == TempFileName || name.rfind("S.RCP.tmp", 0) == 0;
}

TEST(FaultInjection, FileSizeLimitFailsTheRunAndKeepsTheSong) {
  const Bytes song = everyPhaseSong(18, 40);
  for (bool ignoreXfsz : {true, false}) {
    for (rlim_t limit : {rlim_t{1}, rlim_t{700}, rlim_t{1414}, rlim_t{song.size() / 2},
                         rlim_t{song.size() - 1}, rlim_t{song.size() + 20}}) {
      for (const auto& args : {AllRewrites, std::vector<std::string>{"S.RCP", "-N", "-X"},
                               std::vector<std::string>{"S.RCP", "-36", "-N"}}) {
        ScratchDir dir;
        fx::writeFile(dir / "S.RCP", song);
        const int code = finish(startBinary(dir, args, limit, ignoreXfsz));
        const std::string label = std::string(args[1]) + " limit " + std::to_string(limit) +
                                  (ignoreXfsz ? ", EFBIG" : ", SIGXFSZ");
        if (ignoreXfsz) {
          EXPECT_EQ(code, ExitRewriteFailed) << label;
          EXPECT_EQ(strayFiles(dir, {"S.RCP"}), std::vector<std::string>{}) << label;
        } else {
          EXPECT_EQ(code, 128 + SIGXFSZ) << label;
        }
        EXPECT_EQ(fx::readFile(dir / "S.RCP"), song) << label;
      }
    }
  }
}

TEST(FaultInjection, KilledAtRandomMomentsLeavesAWholeSong) {
  const Bytes song = longSong();
  const std::vector<Bytes> stages = stagesOf(song);
  ASSERT_EQ(stages.size(), 5u);

  // How long one whole run takes here (sanitizer builds are slower).
  ScratchDir timing;
  fx::writeFile(timing / "S.RCP", song);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runBinary(timing, AllRewrites), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> delay(0, whole.count());
  std::vector<int> stageSeen(stages.size(), 0);
  for (int round = 0; round < 24; ++round) {
    ScratchDir dir;
    fx::writeFile(dir / "S.RCP", song);
    const long wait = delay(random);
    Child c = startBinary(dir, AllRewrites);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    ::kill(c.pid, SIGKILL);
    const int code = finish(c);
    const std::string label = "killed after " + std::to_string(wait) + " us of " +
                              std::to_string(whole.count()) + " (exit " + std::to_string(code) +
                              ")";

    const Bytes now = fx::readFile(dir / "S.RCP");
    std::size_t stage = 0;
    while (stage < stages.size() && stages[stage] != now) ++stage;
    EXPECT_LT(stage, stages.size()) << label << ": the song is no whole version";
    if (stage < stages.size()) ++stageSeen[stage];
    for (const std::string& name : strayFiles(dir, {"S.RCP"})) {
      EXPECT_TRUE(isRewriteTemp(name)) << label << ": " << name;
    }
    // What a kill leaves behind does not stand in the way of the next run.
    EXPECT_EQ(runBinary(dir, {"S.RCP", "-X"}), 0) << label;
    EXPECT_EQ(strayFiles(dir, {"S.RCP"}).size() <= 1, true)
        << label << ": " << joined(strayFiles(dir, {"S.RCP"}));
  }
  std::string seen;
  for (int n : stageSeen) seen += std::to_string(n) + " ";
  RecordProperty("stages_seen", seen);
}

}  // namespace
