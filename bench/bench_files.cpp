#include "bench_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace zelt2;

namespace zelt2::bench {

namespace {
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}
}  // namespace

void writeWhole(const std::string& path, const fx::Bytes& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot create " + path);
  std::size_t done = 0;
  // write() may take fewer bytes than asked, so each pass resumes at done. Empty input skips the
  // loop and leaves an empty file.
  while (done < bytes.size()) {
    ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (r < 0) die("cannot write " + path);
    done += static_cast<std::size_t>(r);
  }
  ::close(fd);
}

fx::Bytes readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path);
  fx::Bytes out;
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r < 0) die("cannot read " + path);
    if (r == 0) break;
    out.insert(out.end(), buffer, buffer + r);
  }
  ::close(fd);
  return out;
}

std::unique_ptr<ReadStream> openStream(const std::string& path) {
  auto source = FileSource::open(path);
  if (!source) die("cannot open " + path);
  return std::make_unique<ReadStream>(std::move(*source));
}

std::unique_ptr<WriteStream> createCounted(const std::string& path, CountingSink** sink) {
  auto file = FileSink::create(path);
  if (!file) die("cannot create " + path);
  auto counting = std::make_unique<CountingSink>(std::move(*file));
  *sink = counting.get();
  return std::make_unique<WriteStream>(std::move(counting));
}

IoCounters ioCounters() {
  // Reading the counters is reading a file too: what the earlier calls read
  // is taken off, so that the difference of two calls is the work between
  // them. (The file's text is made before this call's own read counts.)
  static std::uint64_t ownBytes = 0;
  static std::uint64_t ownCalls = 0;
  std::ifstream io("/proc/self/io");
  const std::string text{std::istreambuf_iterator<char>(io), std::istreambuf_iterator<char>()};
  IoCounters c;
  std::istringstream fields(text);
  std::string key;
  std::uint64_t value = 0;
  while (fields >> key >> value) {
    // If the first call reads 100 bytes of text, rchar is 100 higher at the next; taking off
    // ownBytes (100) makes the difference 0 when nothing else was read. Writes need no such
    // correction, as nothing is written here.
    if (key == "rchar:") c.readBytes = value - ownBytes;
    if (key == "syscr:") c.readCalls = value - ownCalls;
    if (key == "wchar:") c.writeBytes = value;
    if (key == "syscw:") c.writeCalls = value;
  }
  ownBytes += text.size();
  // The read that returned the text and the one that found its end.
  ownCalls += 2;
  return c;
}

}  // namespace zelt2::bench
