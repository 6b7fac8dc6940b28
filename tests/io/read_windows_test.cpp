// The read stream's two windows: whatever the order of seeks and reads, the
// bytes are those of the source; reading on reads each byte once, and a walk
// between two distant places reads each of them once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "io/byte_stream.h"
#include "support/random.h"

using namespace zelt2;

namespace {

// A source in memory that counts the bytes it hands out.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(std::vector<std::uint8_t> bytes) : inner_(std::move(bytes)) {}
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override {
    Status s = inner_.readAt(offset, out, n, got);
    bytesRead += got;
    return s;
  }
  const std::string& name() const override { return inner_.name(); }
  std::uint64_t bytesRead = 0;

 private:
  MemorySource inner_;
};

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  fx::Random rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Reads n bytes at pos: whether the read gives the source's bytes there,
// and fails exactly when the source ends first.
::testing::AssertionResult readsSourceBytes(ReadStream& in, const std::vector<std::uint8_t>& bytes,
                                            StreamPos pos, std::size_t n, bool& ok) {
  in.seek(pos);
  std::uint8_t out[300];
  ok = in.read(out, n);
  const std::size_t size = bytes.size();
  const std::size_t have = pos < size ? std::min<std::size_t>(n, size - pos) : 0;
  if (ok != (have == n)) return ::testing::AssertionFailure() << "read gave " << ok;
  for (std::size_t i = 0; i < have; ++i) {
    if (out[i] != bytes[pos + i]) return ::testing::AssertionFailure() << "byte " << pos + i;
  }
  return ::testing::AssertionSuccess();
}

TEST(ReadWindows, AnyOrderOfSeeksGivesTheSourceBytes) {
  fx::Random rng(31);
  for (int round = 0; round < 20; ++round) {
    const std::size_t size = 1 + rng() % (5 * ReadStream::WindowSize);
    const auto bytes = noise(size, static_cast<unsigned>(round));
    ReadStream in(std::make_unique<MemorySource>(bytes));
    StreamPos pos = 0;
    for (int step = 0; step < 3000; ++step) {
      switch (rng() % 8) {
        case 0:  // a far seek, anywhere (also past the end)
          pos = rng() % (size + 10);
          break;
        case 1:  // a step back
          pos = pos > 70000 ? pos - rng() % 70000 : 0;
          break;
        default:
          break;
      }
      const std::size_t n = rng() % 2 ? 4 : rng() % 300;
      bool ok = false;
      ASSERT_TRUE(readsSourceBytes(in, bytes, pos, n, ok)) << "round " << round << " step " << step;
      // A read that fails leaves the stream at the end, also after a seek
      // past it.
      ASSERT_EQ(in.position(), ok ? pos + n : size) << "round " << round << " step " << step;
      pos = in.position();
      if (rng() % 10 == 0) {
        const int b = in.get();
        ASSERT_EQ(b, pos < size ? bytes[pos] : -1);
        pos = in.position();
      }
    }
  }
}

// A source expected to be short gets a window of about its size. Whatever
// the source turns out to hold (what was expected, less, or more: a file
// that has grown since it opened) and wherever the first read falls, the
// reads give the source's bytes; a source as short as expected is read once.
TEST(ReadWindows, AWindowSizedToTheExpectedSourceGivesTheSourceBytes) {
  constexpr std::size_t W = ReadStream::WindowSize;
  struct Case {
    std::size_t size;
    StreamPos expected;
    StreamPos firstRead;
  };
  const Case cases[] = {
      {2318, 2318, 0},    {2318, 2318, 2000}, {2318, 100, 0},    {2318, 5000, 0},
      {255, 255, 0},      {256, 256, 0},      {257, 256, 0},     {1, 1, 0},
      {W - 1, W - 1, 0},  {W + 1, W + 1, 0},  {300000, 1000, 0}, {300000, 1000, 200000},
      {5000, 2318, 4000},
  };
  fx::Random rng(41);
  for (const Case& c : cases) {
    const auto bytes = noise(c.size, static_cast<unsigned>(c.size));
    ReadStream in(std::make_unique<MemorySource>(bytes), c.expected);
    bool ok = false;
    ASSERT_TRUE(readsSourceBytes(in, bytes, c.firstRead, 4, ok)) << c.size << " " << c.expected;
    for (int step = 0; step < 2000; ++step) {
      const StreamPos pos = rng() % (c.size + 10);
      const std::size_t n = rng() % 2 ? 4 : rng() % 300;
      ASSERT_TRUE(readsSourceBytes(in, bytes, pos, n, ok))
          << c.size << " " << c.expected << " step " << step;
    }
    if (c.size == c.expected && c.size < W - 256) {
      EXPECT_EQ(in.sourceReads(), 1U) << c.size;
    }
  }
}

TEST(ReadWindows, ReadingOnAndJumpingBetweenTwoPlacesReadEachByteOnce) {
  const std::size_t size = 8 * ReadStream::WindowSize;
  auto source = std::make_unique<CountingSource>(noise(size, 5));
  CountingSource* counted = source.get();
  ReadStream in(std::move(source));
  std::uint8_t b[4];
  for (StreamPos p = 0; p + 4 <= size; p += 4) ASSERT_TRUE(in.read(b, 4));
  EXPECT_EQ(counted->bytesRead, size);

  // A walk in the first kilobytes that jumps to a measure near the end of
  // the file and back, again and again.
  counted->bytesRead = 0;
  const StreamPos near = 1000;
  const StreamPos far = size - 2000;
  for (int pass = 0; pass < 100; ++pass) {
    in.seek(near + 4 * static_cast<StreamPos>(pass));
    ASSERT_TRUE(in.read(b, 4));
    in.seek(far);
    for (int k = 0; k < 16; ++k) ASSERT_TRUE(in.read(b, 4));
  }
  EXPECT_LE(counted->bytesRead, 2 * ReadStream::WindowSize);
}

// A range the reads keep to changes which bytes the windows hold, never
// what a read gives: seeks and reads anywhere, inside and outside ranges
// of any size (empty, past the end), give the source's bytes.
TEST(ReadWindows, ReadsGiveTheSourceBytesWhateverTheRange) {
  fx::Random rng(37);
  for (int round = 0; round < 20; ++round) {
    const std::size_t size = 1 + rng() % (4 * ReadStream::WindowSize);
    const auto bytes = noise(size, 100 + static_cast<unsigned>(round));
    ReadStream in(std::make_unique<MemorySource>(bytes));
    for (int step = 0; step < 3000; ++step) {
      if (rng() % 16 == 0) {
        const StreamPos begin = rng() % (size + 10);
        in.keepToRange(begin, begin + rng() % (rng() % 2 ? 100 : 3 * ReadStream::WindowSize));
      } else if (rng() % 64 == 0) {
        in.clearRange();
      }
      const StreamPos pos = rng() % 3 == 0 ? rng() % (size + 10) : in.position();
      const std::size_t n = rng() % 2 ? 4 : rng() % 300;
      bool ok = false;
      ASSERT_TRUE(readsSourceBytes(in, bytes, pos, n, ok)) << "round " << round << " step " << step;
    }
  }
}

// Tracks walked in another order than they are stored, each kept to its
// own range, read each byte of the file once.
TEST(ReadWindows, WalksKeptToTheirTracksReadEachByteOnce) {
  const std::size_t size = 6 * ReadStream::WindowSize + 1000;
  const std::vector<StreamPos> starts = {0, 30000, 70000, 71000, 200000, 300000, size};
  auto source = std::make_unique<CountingSource>(noise(size, 9));
  CountingSource* counted = source.get();
  ReadStream in(std::move(source));
  for (std::size_t track : {3, 0, 5, 1, 4, 2}) {
    in.keepToRange(starts[track], starts[track + 1]);
    in.seek(starts[track]);
    std::uint8_t b[4];
    while (in.position() + 4 <= starts[track + 1]) ASSERT_TRUE(in.read(b, 4));
  }
  EXPECT_EQ(counted->bytesRead, size);
}

// A source in memory that hands its bytes out to be read in place.
class InPlaceSource : public ByteSource {
 public:
  explicit InPlaceSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override {
    return MemorySource(bytes_).readAt(offset, out, n, got);
  }
  const std::uint8_t* bytesInMemory(std::size_t& n) const override {
    n = bytes_.size();
    return bytes_.empty() ? &none_ : bytes_.data();
  }
  const std::string& name() const override { return name_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::uint8_t none_ = 0;
  std::string name_ = "memory";
};

// The same steps on a stream that reads its source in place and on one
// that copies it through its windows give the same bytes and positions,
// also when the source's bytes are replaced and the stream forgets them.
TEST(ReadWindows, ASourceReadInPlaceGivesWhatTheWindowsGive) {
  fx::Random rng(32);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::uint8_t> bytes =
        noise(rng() % (round % 4 == 0 ? 5 * ReadStream::WindowSize : 3000), round);
    ReadStream inPlace(std::make_unique<InPlaceSource>(bytes));
    auto windowed = std::make_unique<ReadStream>(std::make_unique<MemorySource>(bytes));
    for (int step = 0; step < 2000; ++step) {
      const std::string at = "round " + std::to_string(round) + " step " + std::to_string(step);
      const std::size_t size = bytes.size();
      switch (rng() % 9) {
        case 0: {
          const StreamPos pos = rng() % (size + 10);
          inPlace.seek(pos);
          windowed->seek(pos);
          break;
        }
        case 1: {
          std::uint8_t a[300];
          std::uint8_t b[300];
          const std::size_t n = rng() % 300;
          const StreamPos pos = inPlace.position();
          ASSERT_EQ(inPlace.read(a, n), windowed->read(b, n)) << at;
          // A read past the end gives the bytes there were.
          const std::size_t have = pos < size ? std::min<std::size_t>(n, size - pos) : 0;
          ASSERT_EQ(std::memcmp(a, b, have), 0) << at;
          break;
        }
        case 2: {
          const std::uint8_t* a = inPlace.take(4);
          const std::uint8_t* b = windowed->take(4);
          // The windowed stream may need a read to bring the bytes in.
          if (a != nullptr && b != nullptr) {
            ASSERT_EQ(std::memcmp(a, b, 4), 0) << at;
          } else if (b == nullptr) {
            if (a != nullptr) inPlace.seek(inPlace.position() - 4);
          } else {
            windowed->seek(windowed->position() - 4);
          }
          break;
        }
        case 3:
          ASSERT_EQ(inPlace.get(), windowed->get()) << at;
          break;
        case 4: {
          // At most a few bytes past the end (the windowed stream stops at
          // the place of its last read past the end).
          const StreamPos pos = inPlace.position();
          const std::size_t n = rng() % (pos < size ? size - pos + 10 : 10);
          ASSERT_EQ(inPlace.skip(n), windowed->skip(n)) << at;
          break;
        }
        case 5: {
          std::size_t n = 0;
          const std::uint8_t* a = inPlace.peek(n);
          const StreamPos pos = inPlace.position();
          // In place, once read, the window holds every byte from the
          // position on.
          if (n != 0) {
            ASSERT_EQ(n, size - pos) << at;
          }
          for (std::size_t i = 0; i < n; i += 997) ASSERT_EQ(a[i], bytes[pos + i]) << at;
          break;
        }
        case 6:
          ASSERT_EQ(inPlace.atEnd(), windowed->atEnd()) << at;
          break;
        case 7:
          if (rng() % 20 == 0) {
            // New bytes under the same source, as a track buffer gets them.
            bytes = noise(rng() % 3000, step);
            inPlace.forget();
            const StreamPos pos = std::min<StreamPos>(windowed->position(), bytes.size());
            inPlace.seek(pos);
            windowed = std::make_unique<ReadStream>(std::make_unique<MemorySource>(bytes));
            windowed->seek(pos);
          }
          break;
        default:
          break;
      }
      ASSERT_EQ(inPlace.position(), windowed->position()) << at;
    }
  }
}

}  // namespace
