#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/byte_stream.h"
#include "rcp/event.h"

using namespace zelt2;

namespace {

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7);
  return v;
}

// readEvent takes the events inside a window and reads the ones that
// straddle a window's end through read().
TEST(ReadEvent, EventsAcrossTheWindowEnds) {
  auto bytes = counting(3 * ReadStream::WindowSize + 6);
  ReadStream in(std::make_unique<MemorySource>(bytes));
  // Every event from an offset of 2, so that events straddle each window end.
  in.seek(2);
  RcpEvent e;
  for (StreamPos p = 2; p + 4 <= bytes.size(); p += 4) {
    ASSERT_TRUE(readEvent(in, e)) << p;
    ASSERT_EQ(e.command, bytes[p]) << p;
    ASSERT_EQ(e.velocity, bytes[p + 3]) << p;
  }
  EXPECT_EQ(in.position(), bytes.size());
  // At the end a partial event is no event.
  in.seek(bytes.size() - 3);
  EXPECT_FALSE(readEvent(in, e));
  EXPECT_EQ(in.position(), bytes.size());
}

}  // namespace
