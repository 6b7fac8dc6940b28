// The output files of the real file system (createOutput): one that is there
// is written over, not emptied when it opens, and must end up holding the
// bytes written and no others, however the writing ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "io/byte_stream.h"
#include "io/file_system.h"
#include "support/scratch_dir.h"
#include "support/song_builder.h"

using namespace zelt2;
using fx::Bytes;
using fx::readFile;
using fx::ScratchDir;
using fx::writeFile;

namespace {

Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
  return b;
}

std::unique_ptr<WriteStream> createOutput(const std::string& path) {
  Result<std::unique_ptr<ByteSink>> sink = realFileSystem().createOutput(path);
  EXPECT_TRUE(sink) << sink.status().message();
  return sink ? std::make_unique<WriteStream>(std::move(*sink)) : nullptr;
}

// What the file held before (nothing: no file), what is written, and how the
// stream ends: closed, or destroyed without a close (a run that fails).
TEST(OutputFile, HoldsTheBytesWrittenAndNoOldOnes) {
  const std::size_t big = 3 * WriteStream::BufferSize + 5;
  struct Case {
    const char* label;
    bool existed;
    std::size_t oldSize;
    std::size_t newSize;
    bool closed;
  };
  const Case cases[] = {
      {"new file", false, 0, 300, true},
      {"old file longer", true, 5000, 300, true},
      {"old file shorter", true, 100, 300, true},
      {"old file as long", true, 300, 300, true},
      {"old file of several buffers, new one short", true, big, 17, true},
      {"old file short, new one of several buffers", true, 17, big, true},
      {"old empty file", true, 0, 300, true},
      {"nothing written, closed", true, 5000, 0, true},
      {"nothing written, stream dropped", true, 5000, 0, false},
      {"stream dropped after writing", true, 5000, 300, false},
      {"stream dropped after several buffers", true, big + 9000, big, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir / "OUT.TXT";
    if (c.existed) writeFile(path, pattern(c.oldSize, 1));
    const Bytes written = pattern(c.newSize, 2);
    {
      auto out = createOutput(path);
      ASSERT_TRUE(out) << c.label;
      out->write(written.data(), written.size());
      if (c.closed) {
        EXPECT_TRUE(out->close().isOk()) << c.label;
      }
    }
    EXPECT_EQ(readFile(path), written) << c.label;
  }
}

// A length field patched after the bytes behind it, as the part file does,
// and a seek on past the bytes written: the gap reads as zeros, as in a file
// emptied when it opened.
TEST(OutputFile, PatchesAndGapsOverAnOldFile) {
  ScratchDir dir;
  const std::string path = dir / "OUT.PRT";
  writeFile(path, Bytes(4 * WriteStream::BufferSize, 0xEE));
  Bytes expected = pattern(200, 3);
  {
    auto out = createOutput(path);
    ASSERT_TRUE(out);
    out->write(expected.data(), expected.size());
    ASSERT_TRUE(out->flush().isOk());
    out->seek(10);
    out->put(0x42);
    out->seek(WriteStream::BufferSize + 100);
    out->put(0x43);
    ASSERT_TRUE(out->close().isOk());
  }
  expected[10] = 0x42;
  expected.resize(WriteStream::BufferSize + 100, 0);
  expected.push_back(0x43);
  EXPECT_EQ(readFile(path), expected);
}

// A run stopped by a signal it catches leaves the file cut to the bytes
// written so far.
TEST(OutputFile, ASignalCutsTheOldBytes) {
  ScratchDir dir;
  const std::string path = dir / "OUT.TXT";
  writeFile(path, pattern(20000, 1));
  const Bytes written = pattern(300, 2);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    installSignalCleanup();
    Result<std::unique_ptr<ByteSink>> sink = realFileSystem().createOutput(path);
    if (!sink || !(*sink)->writeAt(0, written.data(), written.size()).isOk()) ::_exit(1);
    ::raise(SIGTERM);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(readFile(path), written);
}

}  // namespace
