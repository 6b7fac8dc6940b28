/*
 * Checks the byte streams against memory: ReadStream over a MemorySource, WriteStream into a
 * MemorySink. The reading tests compare what comes back with a known pattern and count source
 * reads, so they cover the window's caching as well as the bytes. The writing test goes back to
 * fill in two bytes, then carries on at the end.
 */
#include "io/byte_stream.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace zelt2;

namespace {

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // 7 is odd, so the values repeat only after 256 bytes and a read a few bytes off shows up.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7);
  return v;
}

TEST(ReadStream, ShortStepsBackAndRereadingTheWindowCostNoSourceRead) {
  auto bytes = counting(3 * ReadStream::WindowSize);
  ReadStream in(std::make_unique<MemorySource>(bytes));
  std::uint8_t b[4];
  // Walk forward past a window boundary, looking ahead and stepping back.
  for (StreamPos p = 0; p + 64 < bytes.size(); p += 4) {
    in.seek(p);
    ASSERT_TRUE(in.read(b, 4));
    ASSERT_EQ(b[0], bytes[p]);
    StreamPos mark = in.position();
    in.skip(60);
    in.seek(mark);
  }
  EXPECT_LE(in.sourceReads(), 4u);
  std::uint64_t before = in.sourceReads();
  StreamPos p = bytes.size() - 8;
  in.seek(p);
  ASSERT_TRUE(in.read(b, 4));
  // The position is now p + 4, so this lands exactly KeepBehind bytes back, the furthest step that
  // must still cost no source read.
  in.seek(p - ReadStream::KeepBehind + 4);
  ASSERT_TRUE(in.read(b, 4));
  EXPECT_EQ(in.sourceReads(), before);
}

TEST(ReadStream, ReadsPastTheEndReportIt) {
  ReadStream in(std::make_unique<MemorySource>(counting(10)));
  std::uint8_t b[8];
  ASSERT_TRUE(in.read(b, 8));
  // Two bytes are left of the ten: the read fails, yet uses them up and leaves the position at 10.
  EXPECT_FALSE(in.read(b, 4));
  EXPECT_EQ(in.position(), 10u);
  EXPECT_EQ(in.get(), -1);
  EXPECT_TRUE(in.atEnd());
  in.seek(100);
  EXPECT_EQ(in.get(), -1);
  in.seek(2);
  EXPECT_FALSE(in.skip(9));
  in.seek(2);
  EXPECT_TRUE(in.skip(8));
  EXPECT_TRUE(in.atEnd());
}

// take() hands out bytes in place only where they all stand in the window.
TEST(ReadStream, TakeHandsOutBytesInsideTheWindowOnly) {
  auto bytes = counting(3 * ReadStream::WindowSize + 6);
  ReadStream in(std::make_unique<MemorySource>(bytes));
  // take() reads nothing itself: nothing is in place before a read.
  EXPECT_EQ(in.take(4), nullptr);
  std::uint8_t b[4];
  ASSERT_TRUE(in.read(b, 4));  // fills the first window
  in.seek(8);
  const std::uint8_t* at = in.take(4);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at[3], bytes[11]);
  EXPECT_EQ(in.position(), 12u);
  // Only two of the four bytes lie in the first window; a refused take() must not move the
  // position.
  in.seek(ReadStream::WindowSize - 2);
  EXPECT_EQ(in.take(4), nullptr);
  EXPECT_EQ(in.position(), ReadStream::WindowSize - 2);
  // At the end: nothing in place.
  in.seek(bytes.size());
  EXPECT_EQ(in.take(1), nullptr);
}

TEST(WriteStream, SeekBackPatchesAndReturns) {
  // The stream owns the sink, so this pointer is good only while out lives.
  auto* sink = new MemorySink();
  WriteStream out{std::unique_ptr<ByteSink>(sink)};
  out.write(std::string("RCPPR"));
  StreamPos mark = out.position();
  out.put(0);
  out.put(0);
  out.write(std::string(100000, 'x'));
  StreamPos end = out.position();
  out.seek(mark);
  out.put(0x12);
  out.put(0x34);
  // Without this the '!' would land at offset 7, over the first 'x', instead of at 100007.
  out.seek(end);
  out.put('!');
  ASSERT_TRUE(out.close().isOk());
  ASSERT_EQ(sink->bytes().size(), 5u + 2 + 100000 + 1);
  EXPECT_EQ(sink->bytes()[5], 0x12);
  EXPECT_EQ(sink->bytes()[6], 0x34);
  EXPECT_EQ(sink->bytes().back(), '!');
}

}  // namespace
