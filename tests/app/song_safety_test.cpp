// End to end: what a run promises about the song. It is replaced once, at
// the end of a run that went through, and never by a run that fails; runs
// sharing TMP never meet; runs on one song take turns; songs that are
// read-only, reached through a link, no regular files or far too large are
// handled as the user expects.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/run.h"
#include "app/run_e2e.h"
#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/xg_bank.h"
#include "reserve/reserve_install.h"
#include "support/faulty_file_system.h"

using namespace zelt2;

using namespace fx;
using namespace e2e;

namespace {

// The last line of the console.
std::string lastLine(const std::string& out) {
  return out.substr(out.rfind('\n', out.size() - 2) + 1);
}

std::size_t count(const Bytes& song, const std::string& text) {
  std::size_t n = 0;
  const std::string s = e2e::text(song);
  for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A song of some length, different for each n.
Bytes songNumber(int n) {
  std::vector<Event> bars;
  for (int i = 0; i < 300; ++i) {
    bars.insert(bars.end(), {note(40 + (i + n) % 40, 24, 20), control(32, 1), control(98, 0x20),
                             control(6, (i * n) % 128), program(n % 64), measureEnd()});
  }
  SongBuilder b;
  for (int t = 0; t < 12; ++t) b.track(t, bars);
  return b.title("SONG " + std::to_string(n)).bytes();
}

const std::vector<std::string> Rewrites = {"-S", "-P0", "-C", "-88", "-X", "-T"};

TEST(SongSafety, EightRunsSharingTmpAllSucceed) {
  constexpr int Runs = 8;
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("tmp"));
  // What each song becomes when it runs alone.
  std::vector<Bytes> alone;
  for (int n = 0; n < Runs; ++n) {
    ScratchDir solo;
    writeFile(solo.path("S.RCP"), songNumber(n));
    std::vector<std::string> args{"S.RCP"};
    args.insert(args.end(), Rewrites.begin(), Rewrites.end());
    ASSERT_EQ(runBinary(solo.path(), args).exitCode, 0);
    alone.push_back(readFile(solo.path("S.RCP")));
  }
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < Runs; ++n)
      writeFile(dir.path("S" + std::to_string(n) + ".RCP"), songNumber(n));
    std::vector<RunResult> results(Runs);
    std::vector<std::thread> threads;
    for (int n = 0; n < Runs; ++n) {
      threads.emplace_back([&, n] {
        std::vector<std::string> args{"S" + std::to_string(n) + ".RCP"};
        args.insert(args.end(), Rewrites.begin(), Rewrites.end());
        results[n] = runBinary(dir.path(), args, {{"TMP", dir.path("tmp")}});
      });
    }
    for (std::thread& t : threads) t.join();
    for (int n = 0; n < Runs; ++n) {
      EXPECT_EQ(results[n].exitCode, 0) << "round " << round << ", run " << n << "\n"
                                        << results[n].out;
      EXPECT_EQ(readFile(dir.path("S" + std::to_string(n) + ".RCP")), alone[n])
          << "round " << round << ", run " << n;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("tmp")));
  }
}

// Each run reads the song the run before it left: no run's work is lost,
// and none finds the song changed under it.
TEST(SongSafety, RunsOnOneSongTakeTurns) {
  ScratchDir dir;
  writeFile(dir.path("S.RCP"), fullSong());
  // Widened first: the expansion drops the trailer, and the markers in it.
  ASSERT_EQ(runBinary(dir.path(), {"S.RCP", "-36", "-N"}).exitCode, 0);
  // Both installs ran (two markers); the later one replaced the earlier
  // one's reserve track instead of taking another blank track.
  const std::vector<std::vector<std::string>> runs = {
      {"S.RCP", "-S", "-P0", "-T"}, {"S.RCP", "-X", "-T"},  {"S.RCP", "-C", "-T"},
      {"S.RCP", "-X", "-T"},        {"S.RCP", "-88", "-T"}, {"S.RCP", "-S", "-P1", "-T"},
      {"S.RCP", "-X", "-T"}};
  std::vector<RunResult> results(runs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = runBinary(dir.path(), runs[i]); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(results[i].exitCode, 0) << runs[i][1] << "\n" << results[i].out;
  }
  const Bytes song = readFile(dir.path("S.RCP"));
  EXPECT_EQ(song[0x1E6], 36);
  EXPECT_EQ(count(song, XgBankMarker), 3u);
  EXPECT_EQ(count(song, CutoffMarker), 1u);
  EXPECT_EQ(count(song, Program88Marker), 1u);
  EXPECT_EQ(count(song, InstallMarker), 2u);
  EXPECT_EQ(count(song, ReserveTrackComment), 1u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"S.RCP"});
}

// A run that fails after some phase has changed the song in its chain
// leaves the song as it was.
TEST(SongSafety, AFailingRunLeavesTheSongAsItWas) {
  // Track 1's cutoff data would make it longer than its 16-bit size field.
  std::vector<Event> huge = {control(98, 32)};
  for (int i = 0; i < 2100; ++i) huge.push_back(control(6, 1));
  const Bytes tooLong = SongBuilder().track(0, huge).bytes();
  struct Case {
    const char* what;
    Bytes song;
    std::vector<std::string> args;
    int exitCode;
    std::string lastStart, lastEnd;
  };
  const Case cases[] = {
      {"-36 then a track beyond 36",
       smallSong(),
       {"SONG", "-36", "-S40", "-T"},
       3,
       "tr.40 not exist.\n",
       ""},
      {"the install, then a cutoff conversion that does not fit",
       tooLong,
       {"SONG", "-S", "-C", "-T"},
       6,
       "cutoff conversion: cannot convert the cutoff data of SONG.RCP.tmp",
       ": track 1 would be 67280 bytes long, more than its size field can hold (65535)\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path("SONG.RCP"), c.song);
    RunResult r = runBinary(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
    EXPECT_TRUE(lastLine(r.out).starts_with(c.lastStart)) << c.what << "\n" << r.out;
    EXPECT_TRUE(lastLine(r.out).ends_with(c.lastEnd)) << c.what << "\n" << r.out;
    EXPECT_EQ(readFile(dir.path("SONG.RCP")), c.song) << c.what;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"}) << c.what;
  }
}

TEST(SongSafety, ReadOnlySongIsNotRewritten) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), smallSong());
  ::chmod(dir.path("SONG.RCP").c_str(), 0444);
  RunResult r = runBinary(dir.path(), {"SONG", "-X", "-T"});
  EXPECT_EQ(r.exitCode, 6) << r.out;
  EXPECT_EQ(lastLine(r.out), "cannot rewrite SONG.RCP: the file is read-only\n");
  EXPECT_EQ(readFile(dir.path("SONG.RCP")), smallSong());
  EXPECT_EQ(modeOf(dir.path("SONG.RCP")), 0444u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"});
  // Reading it is fine.
  EXPECT_EQ(runBinary(dir.path(), {"SONG", "-T"}).exitCode, 0);
}

TEST(SongSafety, RewrittenSongKeepsItsPermissionsAndItsLink) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("songs"));
  writeFile(dir.path("songs/SONG.RCP"), smallSong());
  ::chmod(dir.path("songs/SONG.RCP").c_str(), 0640);
  std::filesystem::create_symlink("songs/SONG.RCP", dir.path("LINK.RCP"));
  for (const Environment& env : {Environment{}, Environment{{"TMP", dir.path("")}}}) {
    RunResult r = runBinary(dir.path(), {"LINK", "-X", "-T"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("LINK.RCP")));
    EXPECT_EQ(modeOf(dir.path("songs/SONG.RCP")), 0640u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"LINK.RCP", "songs"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("songs")),
                            std::filesystem::directory_iterator()),
              1);
  }
  EXPECT_EQ(text(readFile(dir.path("songs/SONG.RCP"))),
            text(smallSong()) + XgBankMarker + XgBankMarker);
}

TEST(SongSafety, NamesThatAreNoRegularFiles) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.path("PIPE.RCP").c_str(), 0600), 0);  // no writer: a read would hang
  std::filesystem::create_directory(dir.path("DIR.RCP"));
  std::filesystem::create_symlink("/dev/zero", dir.path("ZERO.RCP"));
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"PIPE.RCP", "file not found.\nPIPE.RCP is not a regular file\n"},
      {"PIPE", "file not found.\nPIPE.RCP is not a regular file\n"},
      {"DIR.RCP", "file not found.\nDIR.RCP is not a regular file\n"},
      {"ZERO.RCP", "file not found.\nZERO.RCP is not a regular file\n"},
  };
  for (const Case& c : cases) {
    RunResult r = runBinary(dir.path(), {c.name, "-S", "-C"}, {}, 20);
    EXPECT_FALSE(r.timedOut) << c.name;
    EXPECT_EQ(r.out, banner() + c.message) << c.name;
    EXPECT_EQ(r.exitCode, 1) << c.name;
  }
}

// Permission denied (as root only a file system can refuse): still "file
// not found.", and the cause on a second line.
TEST(SongSafety, SongThatCannotBeOpened) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), smallSong());
  FaultyFileSystem fs;
  fs.onlyCount("openSong");
  fs.failOperation(1, EACCES);
  std::ostringstream console;
  const std::string song = dir.path("SONG.RCP");
  int code = runPhases(Arguments{"zelt2", ".", song}, {std::nullopt, fs, console});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(console.str(), "file not found.\ncannot open " + song + ": Permission denied\n");

  if (::geteuid() != 0) {
    ::chmod(song.c_str(), 0200);
    RunResult r = runBinary(dir.path(), {"SONG", "-N"});
    EXPECT_EQ(r.out, banner() + "file not found.\ncannot open SONG.RCP: Permission denied\n");
    EXPECT_EQ(r.exitCode, 1);
  }
}

TEST(SongSafety, FileFarTooLargeIsRefusedAtOnce) {
  ScratchDir dir;
  const std::string path = dir.path("HUGE.RCP");
  writeFile(path, fullSong());
  // Sparse: 4 GiB of zeros behind a valid header and tracks.
  ASSERT_EQ(::truncate(path.c_str(), off_t{4} << 30), 0);
  const auto start = std::chrono::steady_clock::now();
  RunResult r = runBinary(dir.path(), {"HUGE", "-S", "-C", "-T"}, {{"TMP", dir.path("")}}, 30);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_EQ(lastLine(r.out),
            "HUGE.RCP is too large for an RCPfile: 4294967296 bytes (at most 67108864).\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"HUGE.RCP"});
}

// The program ignores SIGXFSZ: a file size limit makes a write fail, which
// the run reports like any other failure.
TEST(SongSafety, FileSizeLimitGivesAMessage) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), songNumber(1));
  RunResult r =
      runProgram("/bin/sh", dir.path(),
                 {"-c", std::string("ulimit -f 4 && exec ") + ZELT2_BINARY + " SONG -X -T"});
  EXPECT_EQ(r.exitCode, 6) << r.out;
  const std::string last = lastLine(r.out);
  EXPECT_EQ(last.rfind("XG bank conversion: cannot write SONG.RCP.tmp", 0), 0u) << last;
  EXPECT_TRUE(last.ends_with(": File too large\n")) << last;
  EXPECT_EQ(readFile(dir.path("SONG.RCP")), songNumber(1));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"});
}

// TMP on another file system than the song: the rename from there fails,
// and the new song is copied beside the old one and renamed in one step.
TEST(SongSafety, TmpOnAnotherFileSystem) {
  ScratchDir dir(ScratchDir::Place::Disk);
  struct stat here {};
  struct stat shm {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  char pattern[] = "/dev/shm/zelt2-tmp-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string tmp = pattern;
  writeFile(dir.path("SONG.RCP"), smallSong());
  ::chmod(dir.path("SONG.RCP").c_str(), 0604);
  RunResult r = runBinary(dir.path(), {"SONG", "-X", "-T"}, {{"TMP", tmp}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(text(readFile(dir.path("SONG.RCP"))), text(smallSong()) + XgBankMarker);
  EXPECT_EQ(modeOf(dir.path("SONG.RCP")), 0604u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SONG.RCP"});
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  std::filesystem::remove_all(tmp);
}

// The temporary files have names of their own: a part or text file may have
// any name, that of the old fixed temporary file included.
TEST(SongSafety, OutputFilesMayHaveAnyName) {
  ScratchDir dir;
  writeFile(dir.path("SONG.RCP"), smallSong());
  RunResult r =
      runBinary(dir.path(), {"SONG,ZELTTMP.TMP,LIST.TXT", "-S", "-C", "-T"}, {{"TMP", "./"}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(text(readFile(dir.path("ZELTTMP.TMP"))).substr(0, 5), "RCPPR");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"LIST.TXT", "SONG.RCP", "ZELTTMP.TMP"}));
}

}  // namespace
