#pragma once
// Files and counters for the benchmarks: a temporary directory that is
// removed at the end, songs written into it, a sink that counts what a phase
// writes, and the process's own read and write counters.

#include <cstdint>
#include <memory>
#include <string>

#include "io/byte_stream.h"
#include "support/scratch_dir.h"
#include "support/song_builder.h"

namespace zelt2::bench {

// The benchmarks' folder: the tests' scratch folder, on the disk (under
// $TMPDIR, or the system's temporary folder), where a user's songs are.
class TempDir : public fx::ScratchDir {
 public:
  TempDir() : fx::ScratchDir(Place::Disk) {}
  std::string file(const std::string& name) const { return path(name); }
};

// Writes bytes to path whole, with plain write() calls; aborts on failure
// (a benchmark without its input measures nothing).
void writeWhole(const std::string& path, const fx::Bytes& bytes);
fx::Bytes readWhole(const std::string& path);

std::unique_ptr<ReadStream> openStream(const std::string& path);

// Counts the calls and bytes that reach the sink below it.
class CountingSink : public ByteSink {
 public:
  explicit CountingSink(std::unique_ptr<ByteSink> inner) : inner_(std::move(inner)) {}
  Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override {
    ++writes;
    bytes += n;
    return inner_->writeAt(offset, data, n);
  }
  Status sync() override { return inner_->sync(); }
  Status close() override { return inner_->close(); }
  const std::string& name() const override { return inner_->name(); }

  std::uint64_t writes = 0;
  std::uint64_t bytes = 0;

 private:
  std::unique_ptr<ByteSink> inner_;
};

// A write stream onto a new file at path whose sink counts (sink receives a
// pointer to the counting sink, which the stream owns).
std::unique_ptr<WriteStream> createCounted(const std::string& path, CountingSink** sink);

// /proc/self/io: bytes and calls of read and write system calls so far.
struct IoCounters {
  std::uint64_t readBytes = 0;
  std::uint64_t readCalls = 0;
  std::uint64_t writeBytes = 0;
  std::uint64_t writeCalls = 0;
};
IoCounters ioCounters();

}  // namespace zelt2::bench
