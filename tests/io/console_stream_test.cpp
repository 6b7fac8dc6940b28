// The console's stream buffers (io/console_stream.h): every byte reaches the
// descriptor in order, at the moments each buffering promises, and a
// descriptor that cannot be written stops the output without harm.

#include "io/console_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>

using namespace zelt2;

namespace {

// A pipe whose reading end never blocks: what has been written so far.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    // Room for the longest output of these tests.
    ::fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeReader();
    ::close(fds_[1]);
  }
  int writer() const { return fds_[1]; }
  std::string take() {
    std::string got;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(fds_[0], chunk, sizeof chunk)) > 0)
      got.append(chunk, static_cast<size_t>(n));
    return got;
  }
  void closeReader() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

std::string text(std::size_t n) {
  std::string s(n, 'x');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(ConsoleBuffer, HoldsTheBytesUntilAFlushWhenNotLineBuffered) {
  Pipe pipe;
  std::string all;
  {
    ConsoleBuffer buffer(pipe.writer(), false);
    std::ostream out(&buffer);
    out << "TITLE:" << 42 << '\n' << "RCP : song\n";
    EXPECT_EQ(pipe.take(), "");
    out.flush();
    all += pipe.take();
    EXPECT_EQ(all, "TITLE:42\nRCP : song\n");
    out << "last line without an end";
  }
  // The buffer writes out what it holds when it goes.
  EXPECT_EQ(pipe.take(), "last line without an end");
}

TEST(ConsoleBuffer, WritesEachLineOnATerminal) {
  Pipe pipe;
  ConsoleBuffer buffer(pipe.writer(), true);
  std::ostream out(&buffer);
  out << "half";
  EXPECT_EQ(pipe.take(), "");
  out << " and the rest\nnext";
  EXPECT_EQ(pipe.take(), "half and the rest\n");
  out << 'c' << '\n';
  EXPECT_EQ(pipe.take(), "nextc\n");
}

// Writes of every size around the buffer's, one character and one string
// at a time, come out whole and in order.
TEST(ConsoleBuffer, KeepsTheOrderAcrossFullBuffers) {
  for (std::size_t n : {ConsoleBuffer::Size - 1, ConsoleBuffer::Size, ConsoleBuffer::Size + 1,
                        3 * ConsoleBuffer::Size + 17}) {
    Pipe pipe;
    const std::string s = text(n);
    {
      ConsoleBuffer buffer(pipe.writer(), false);
      std::ostream out(&buffer);
      out << "<";
      out << s;
      for (char c : s) out.put(c);
      out << ">";
    }
    EXPECT_EQ(pipe.take(), "<" + s + s + ">") << n;
  }
}

TEST(DescriptorBuffer, WritesEveryInsertionAtOnce) {
  Pipe pipe;
  DescriptorBuffer buffer(pipe.writer());
  std::ostream err(&buffer);
  err << "zelt2: warning: ";
  EXPECT_EQ(pipe.take(), "zelt2: warning: ");
  err << 'x' << 7 << "\n";
  EXPECT_EQ(pipe.take(), "x7\n");
}

// A console whose reader has gone: the stream goes bad, nothing crashes,
// and later output is dropped.
TEST(ConsoleBuffer, AFailedWriteEndsTheOutput) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  {
    Pipe pipe;
    pipe.closeReader();
    ConsoleBuffer buffer(pipe.writer(), false);
    std::ostream out(&buffer);
    out << "line\n";
    out.flush();
    EXPECT_TRUE(out.bad());
    DescriptorBuffer direct(pipe.writer());
    std::ostream err(&direct);
    err << "warning\n";
    EXPECT_TRUE(err.bad());
  }
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(DescriptorBuffer, TellsATerminalFromAPipe) {
  Pipe pipe;
  EXPECT_FALSE(DescriptorBuffer::isTerminal(pipe.writer()));
  EXPECT_FALSE(DescriptorBuffer::isTerminal(-1));
}

}  // namespace
