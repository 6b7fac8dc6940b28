// Every phase that rewrites the song (install, cutoff, SC-88 and XG
// conversions, track expansion) under failure:
//   - each file operation of one phase's rewrite made to fail in turn, and
//     the disk made full after every few bytes (FaultyFileSystem);
//   - each file operation of whole runs made to fail in turn, every read of
//     a run among them;
//   - the real binary under a file size limit (RLIMIT_FSIZE), with SIGXFSZ
//     ignored by the caller and with its default: the program ignores it
//     itself, so the write fails (EFBIG) and the run reports it;
//   - the real binary stopped by a signal at random moments of a long run:
//     SIGKILL, and the signals a run catches (SIGINT, SIGTERM, SIGHUP,
//     SIGPIPE).
// Afterwards the song is byte-identical to the old version or to the whole
// new one, a run that fails leaves the old one, and no temporary file is
// left behind (but by SIGKILL, which cannot be caught).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/track_expansion.h"
#include "convert/xg_bank.h"
#include "count/voice_table.h"
#include "hardening_support.h"
#include "io/file_system.h"
#include "rcp/rewrite.h"
#include "reserve/reserve_install.h"
#include "support/faulty_file_system.h"
#include "support/random.h"

using namespace zelt2;

namespace {

using namespace hardening;
using fx::Bytes;

// One rewriting phase run on the song at path through fs, with TMP tmpDir.
using Phase =
    std::function<Status(const std::string& path, const std::string& tmpDir, FileSystem& fs)>;

struct NamedPhase {
  const char* name;
  Phase run;
};

std::vector<NamedPhase> phases() {
  static MeasureVoiceMap map = [] {
    MeasureVoiceMap m;
    for (int slot = 0; slot < 4; ++slot) {
      for (int channel = 0; channel < 16; ++channel)
        m.at(channel, slot) = static_cast<std::uint8_t>((slot + channel) % 5);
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
  auto withJob = [](std::function<RewriteJob()> make) {
    return [make](const std::string& path, const std::string& tmpDir, FileSystem& fs) {
      return rewriteRcpFile(path, tmpDir, make(), fs);
    };
  };
  return {
      {"install", withJob([] {
         static const ReserveSettings settings;  // the job keeps a reference
         return reserveInstallJob(6, 18, map, settings, console);
       })},
      {"cutoff", withJob([] { return cutoffRewriteJob(18, false, true, console); })},
      {"sc88", withJob([] { return sc88RewriteJob(18, table, flags, console); })},
      {"xg", withJob([] { return xgBankRewriteJob(18, console); })},
      {"expansion",
       [](const std::string& p, const std::string& t, FileSystem& fs) {
         auto source = FileSource::open(p);
         if (!source) return source.status();
         ReadStream in(std::move(*source));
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
      const std::string tmpDir = withTmp ? dir.path() + "/" : "";
      const std::string label = std::string(phase.name) + (withTmp ? ", TMP set" : ", TMP unset");

      fx::writeFile(path, song);
      FaultyFileSystem counting;
      Status clean = phase.run(path, tmpDir, counting);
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
        Status status = phase.run(path, tmpDir, fs);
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
        Status status = phase.run(path, tmpDir, fs);
        EXPECT_FALSE(status) << label << ", disk full after " << limit << " bytes";
        EXPECT_EQ(checkAfterFailure(dir, status, song, newSong), "")
            << label << ", disk full after " << limit;
        EXPECT_EQ(fx::readFile(path), song) << label << ", disk full after " << limit;
      }
    }
  }
}

// --- Whole runs, in-process --------------------------------------------------

// Option sets that reach every phase that rewrites, and every read of the
// song (counting, rhythm scan, trailer check, blank track search).
const std::vector<std::vector<std::string>> WholeRuns = {
    {"S.RCP,S.PRT,S.TXT", "-S", "-P0", "-C", "-88", "-X"},
    {"S.RCP,S.PRT,S.TXT", "-36", "-S", "-P1", "-C"},
    {"S.RCP", "-N", "-X"},
};

// Runs args on song in dir (TMP: tmp/ when withTmp) with fs.
RunResult wholeRun(const ScratchDir& dir, const Bytes& song, const std::vector<std::string>& args,
                   bool withTmp, FileSystem& fs) {
  dir.clear();
  std::filesystem::create_directory(dir / "tmp");
  fx::writeFile(dir / "S.RCP", song);
  WorkingDirectory here(dir.path());
  return runTool(args, withTmp ? std::optional<std::string>(dir / "tmp/") : std::nullopt, fs);
}

// Each file operation of a whole run fails in turn (or, with onlyReads,
// each read): a run that fails leaves the song as it was and says so with
// a message naming a file and the cause; a run that succeeds leaves the
// whole new song; no temporary file stays.
void failEachOperationOfWholeRuns(bool onlyReads) {
  const Bytes song = everyPhaseSong(18, 3);
  for (const auto& args : WholeRuns) {
    for (bool withTmp : {true, false}) {
      ScratchDir dir;
      const std::string label =
          joined(args) + (withTmp ? ", TMP set" : ", TMP unset") + (onlyReads ? ", reads" : "");
      FaultyFileSystem counting;
      if (onlyReads) counting.onlyCount("readAt");
      RunResult clean = wholeRun(dir, song, args, withTmp, counting);
      ASSERT_EQ(clean.code, ExitOk) << label << "\n" << clean.console;
      const Bytes newSong = fx::readFile(dir / "S.RCP");
      ASSERT_NE(newSong, song) << label;
      const std::uint64_t operations = counting.operations();
      // Even the shortest of these runs ("-N -X", TMP unset) makes ten.
      ASSERT_GT(operations, onlyReads ? 1u : 9u) << label;

      for (std::uint64_t n = 1; n <= operations; ++n) {
        FaultyFileSystem fs;
        if (onlyReads) fs.onlyCount("readAt");
        fs.failOperation(n, n % 2 ? EIO : ENOSPC);
        RunResult r = wholeRun(dir, song, args, withTmp, fs);
        const std::string where = label + ", operation " + std::to_string(n) + " (" +
                                  fs.failedOperation() + ") fails: exit " + std::to_string(r.code) +
                                  "\n" + r.console;
        const Bytes now = fx::readFile(dir / "S.RCP");
        // The folder's open and sync come after the rename: the run
        // succeeds with the new song and one warning. Every other failure
        // fails the run and leaves the song as it was.
        const bool afterRename =
            fs.failedOperation() == "openDirectory" || fs.failedOperation() == "syncDirectory";
        if (afterRename) {
          EXPECT_EQ(r.code, ExitOk) << where;
          EXPECT_EQ(now, newSong) << where;
          EXPECT_EQ(std::count(r.warnings.begin(), r.warnings.end(), '\n'), 1)
              << where << r.warnings;
          EXPECT_TRUE(r.warnings.starts_with("zelt2: warning: cannot ")) << where << r.warnings;
          EXPECT_NE(r.warnings.find(std::strerror(n % 2 ? EIO : ENOSPC)), std::string::npos)
              << where << r.warnings;
          EXPECT_NE(r.warnings.find("S.RCP was replaced"), std::string::npos)
              << where << r.warnings;
        } else {
          EXPECT_EQ(r.warnings, "") << where;
          EXPECT_EQ(now, r.code == ExitOk ? newSong : song) << where;
        }
        if (onlyReads) {
          EXPECT_EQ(r.code, ExitReadError) << where;
        } else if (!afterRename) {
          EXPECT_NE(r.code, ExitOk) << where;
        }
        if (r.code != ExitOk) {
          const std::string last =
              r.console.substr(r.console.rfind('\n', r.console.size() - 2) + 1);
          EXPECT_NE(last.find(std::strerror(n % 2 ? EIO : ENOSPC)), std::string::npos) << where;
          if (onlyReads) {
            EXPECT_NE(last.find("cannot read "), std::string::npos) << where;
          }
          // Nothing is written from a count that was cut short.
          if (r.console.find(" ok\n", r.console.find("DATA CHECK ")) == std::string::npos) {
            for (const char* out : {"S.PRT", "S.TXT"}) {
              EXPECT_EQ(fx::readFile(dir / out).size(), 0u) << where << out;
            }
          }
        }
        EXPECT_EQ(joined(strayFiles(dir, {"S.RCP", "S.PRT", "S.TXT", "tmp"})), "") << where;
        EXPECT_EQ(joined(dir.list("tmp")), "") << where;
      }
    }
  }
}

TEST(FaultInjection, EachFileOperationOfAWholeRunFailsInTurn) {
  failEachOperationOfWholeRuns(false);
}

// A read error is no end of the song: no phase takes it for one.
TEST(FaultInjection, EachReadOfAWholeRunFailsInTurn) {
  failEachOperationOfWholeRuns(true);
}

// --- The real binary -------------------------------------------------------

struct Child {
  pid_t pid = -1;
};

// Starts the binary in dir with TMP set to dir; limit > 0 sets RLIMIT_FSIZE,
// ignoreXfsz starts it with SIGXFSZ ignored (else with its default).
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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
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

bool isRewriteTemp(const std::string& name) {
  return name.rfind(TempFileStem, 0) == 0 || name.rfind("S.RCP.tmp", 0) == 0;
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
                                  (ignoreXfsz ? ", SIGXFSZ ignored" : ", SIGXFSZ default");
        EXPECT_EQ(code, ExitRewriteFailed) << label;
        EXPECT_EQ(strayFiles(dir, {"S.RCP"}), std::vector<std::string>{}) << label;
        EXPECT_EQ(fx::readFile(dir / "S.RCP"), song) << label;
      }
    }
  }
}

// Stopped at random moments of a long run by each signal: the song is the
// old or the whole new one; a signal that can be caught leaves no
// temporary file, SIGKILL only the run's own, which stand in no later
// run's way.
TEST(FaultInjection, StoppedBySignalsAtRandomMomentsLeavesAWholeSong) {
  const Bytes song = longSong();
  Bytes newSong;
  {
    ScratchDir dir;
    fx::writeFile(dir / "S.RCP", song);
    ASSERT_EQ(runBinary(dir, AllRewrites), 0);
    newSong = fx::readFile(dir / "S.RCP");
  }

  // How long one whole run takes here (sanitizer builds are slower).
  ScratchDir timing;
  fx::writeFile(timing / "S.RCP", song);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runBinary(timing, AllRewrites), 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  fx::Random random(20240611);
  std::uniform_int_distribution<long> delay(0, whole.count());
  for (int sig : {SIGKILL, SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    int stopped = 0;
    for (int round = 0; round < 16; ++round) {
      ScratchDir dir;
      fx::writeFile(dir / "S.RCP", song);
      const long wait = delay(random);
      Child c = startBinary(dir, AllRewrites);
      std::this_thread::sleep_for(std::chrono::microseconds(wait));
      ::kill(c.pid, sig);
      const int code = finish(c);
      const std::string label = std::string(strsignal(sig)) + " after " + std::to_string(wait) +
                                " us of " + std::to_string(whole.count()) + " (exit " +
                                std::to_string(code) + ")";
      if (code == 128 + sig) ++stopped;
      const Bytes now = fx::readFile(dir / "S.RCP");
      EXPECT_TRUE(now == song || now == newSong) << label << ": the song is no whole version";
      if (code == 0) {
        EXPECT_EQ(now, newSong) << label;
      }
      const std::vector<std::string> stray = strayFiles(dir, {"S.RCP"});
      if (sig == SIGKILL) {
        for (const std::string& name : stray) EXPECT_TRUE(isRewriteTemp(name)) << label << name;
      } else {
        EXPECT_EQ(joined(stray), "") << label;
      }
      // What a kill leaves behind does not stand in the way of the next run,
      // which leaves nothing of its own.
      EXPECT_EQ(runBinary(dir, {"S.RCP", "-X"}), 0) << label;
      EXPECT_EQ(strayFiles(dir, {"S.RCP"}), stray) << label;
    }
    RecordProperty(std::string("stopped_by_") + strsignal(sig), stopped);
  }
}

}  // namespace
