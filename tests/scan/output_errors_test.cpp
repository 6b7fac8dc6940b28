// zelt2-scan when standard output fails: a full disk, a closed output, a
// reader that goes away early; and the statuses of several failures.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "scan/descriptor_output.h"
#include "scan/scan_run.h"
#include "scan_support.h"

namespace {

using fx::Bytes;
using fx::SongBuilder;

Bytes smallSong() {
  return SongBuilder().title("SMALL").track(0, {fx::note(60, 48, 40), fx::measureEnd()}).bytes();
}

// Runs a shell line in dir with $0 the scan program.
fx::RunResult shell(const std::string& dir, const std::string& line) {
  return fx::runProgram("/bin/sh", dir, {"-c", line, ZELT2_SCAN_BINARY});
}

bool haveDevFull() {
  return ::access("/dev/full", W_OK) == 0;
}

TEST(ScanOutputErrors, FullDiskGivesOneMessageAndStatusFive) {
  if (!haveDevFull()) GTEST_SKIP() << "no /dev/full on this system";
  fx::ScratchDir dir;
  fx::writeFile(dir.path("song.rcp"), smallSong());
  std::filesystem::create_directory(dir.path("many"));
  for (int k = 0; k < 300; ++k)
    fx::writeFile(dir.path("many/s" + std::to_string(k) + ".rcp"), smallSong());
  // Each format, a single song and enough songs to fill any buffer, and
  // the usage text.
  for (const std::string args :
       {"song.rcp", "--format csv song.rcp", "--format json song.rcp", "--format jsonl song.rcp",
        "--format csv -j1 many", "--format json -j4 many", "--format jsonl many", "many", "--help",
        "--version"}) {
    SCOPED_TRACE(args);
    fx::RunResult r = shell(dir.path(), "exec \"$0\" " + args + " > /dev/full");
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.err, "zelt2-scan: cannot write the results: No space left on device\n");
  }
}

TEST(ScanOutputErrors, ClosedStandardOutput) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("song.rcp"), smallSong());
  fx::RunResult r = shell(dir.path(), "exec \"$0\" --format csv song.rcp >&-");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.err, "zelt2-scan: cannot write the results: Bad file descriptor\n");
}

TEST(ScanOutputErrors, StatusesTogether) {
  if (!haveDevFull()) GTEST_SKIP() << "no /dev/full on this system";
  fx::ScratchDir dir;
  fx::writeFile(dir.path("song.rcp"), smallSong());
  fx::writeFile(dir.path("notes.txt"), Bytes{'h', 'i'});
  // A file refused (2) and the output failing (5) give 5; a command line
  // refused gives 3, whatever output there is.
  fx::RunResult r = shell(dir.path(), "exec \"$0\" -j1 song.rcp notes.txt missing.rcp > /dev/full");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("cannot write the results"), std::string::npos) << r.err;
  r = shell(dir.path(), "exec \"$0\" --bogus song.rcp > /dev/full");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err.find("cannot write the results"), std::string::npos) << r.err;
}

TEST(ScanOutputErrors, ReaderThatClosesThePipeEarlyEndsTheScanQuietly) {
  fx::ScratchDir dir;
  std::filesystem::create_directory(dir.path("many"));
  for (int k = 0; k < 400; ++k)
    fx::writeFile(dir.path("many/s" + std::to_string(k) + ".rcp"), smallSong());
  // SIGPIPE as a filter gets it, and SIGPIPE ignored (EPIPE): no message
  // either way; with EPIPE the status is 5.
  fx::RunResult r = shell(dir.path(), "\"$0\" --format jsonl -j1 many | head -c 10 > /dev/null");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  r = shell(dir.path(),
            "trap '' PIPE; { \"$0\" --format jsonl -j1 many; echo $? > status; } | head -c 10 "
            "> /dev/null");
  EXPECT_EQ(r.err, "");
  Bytes status = fx::readFile(dir.path("status"));
  EXPECT_EQ(std::string(status.begin(), status.end()), "5\n");
}

TEST(ScanOutputErrors, DescriptorOutputKeepsTheFirstCause) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // Writes to a pipe without a reader fail with EPIPE once SIGPIPE is
  // ignored.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  {
    zelt2::DescriptorOutput buffer(fds[1]);
    std::ostream out(&buffer);
    out << "a line\n";
    EXPECT_TRUE(out);
    EXPECT_EQ(buffer.error(), 0);
    out.flush();
    EXPECT_FALSE(out);
    EXPECT_EQ(buffer.error(), EPIPE);
    out.clear();
    out << std::string(200000, 'x') << std::flush;
    EXPECT_FALSE(out);
    EXPECT_EQ(buffer.error(), EPIPE);
  }
  ::sigaction(SIGPIPE, &before, nullptr);
  ::close(fds[1]);
}

// Takes the first `room` bytes, then fails every write.
class ShortBuffer : public std::streambuf {
 public:
  explicit ShortBuffer(std::size_t room) : room_(room) {}
  std::string taken;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (taken.size() == room_) return traits_type::eof();
    taken += traits_type::to_char_type(c);
    return c;
  }

 private:
  std::size_t room_;
};

TEST(ScanOutputErrors, ScanStopsAtTheFirstFailedWrite) {
  fx::ScratchDir dir;
  for (int k = 0; k < 50; ++k)
    fx::writeFile(dir.path("s" + std::to_string(k) + ".rcp"), smallSong());
  for (int jobs : {1, 3}) {
    ShortBuffer buffer(10);
    std::ostream sink(&buffer);
    std::ostringstream err;
    zelt2::ScanOptions options;
    options.format = zelt2::ScanFormat::Jsonl;
    options.jobs = jobs;
    options.quiet = true;
    options.paths = {dir.path()};
    zelt2::ScanConsole console{sink, err};
    EXPECT_EQ(zelt2::runScan(options, console), zelt2::ScanOutputFailed);
    // No cause known from a plain stream.
    EXPECT_EQ(err.str(), "zelt2-scan: cannot write the results: Input/output error\n");
    EXPECT_EQ(buffer.taken.size(), 10U);
  }
}

TEST(ScanCommandLineRefusals, EmptyHtmlFolder) {
  fx::ScratchDir dir;
  fx::writeFile(dir.path("song.rcp"), smallSong());
  fx::RunResult r = fx::runScan(dir.path(), {"--html", "", "song.rcp"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--html: the folder name is empty"), std::string::npos) << r.err;
  r = fx::runScan(dir.path(), {"song.rcp", "--html="});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.rcp"});
}

}  // namespace
