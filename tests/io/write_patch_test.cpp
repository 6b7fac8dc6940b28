// Seeking back in a write stream patches the buffer while the place is
// still in it; wherever it is, the bytes come out as written in order.

#include <gtest/gtest.h>

#include "io/byte_stream.h"
#include "support/random.h"

using namespace zelt2;

namespace {

class CountingSink : public MemorySink {
 public:
  Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override {
    ++writes;
    sizes.push_back(n);
    return MemorySink::writeAt(offset, data, n);
  }
  int writes = 0;
  std::vector<std::size_t> sizes;
};

TEST(WritePatch, AnyOrderOfSeeksAndWritesGivesTheBytesWrittenLast) {
  fx::Random rng(8);
  for (int round = 0; round < 30; ++round) {
    auto* sink = new CountingSink();
    WriteStream out{std::unique_ptr<ByteSink>(sink)};
    std::vector<std::uint8_t> model;
    StreamPos pos = 0;
    for (int step = 0; step < 400; ++step) {
      if (rng() % 4 == 0 && !model.empty()) {
        // Back into the buffer, or further back, or to the end.
        pos = rng() % 3 ? model.size() - rng() % std::min<std::size_t>(model.size(), 300000)
                        : model.size();
        out.seek(pos);
      }
      std::vector<std::uint8_t> data(rng() % (rng() % 8 ? 40 : 70000));
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
      out.write(data.data(), data.size());
      if (pos + data.size() > model.size()) model.resize(pos + data.size());
      std::copy(data.begin(), data.end(), model.begin() + static_cast<long>(pos));
      pos += data.size();
      ASSERT_EQ(out.position(), pos);
    }
    ASSERT_TRUE(out.close().isOk());
    ASSERT_EQ(sink->bytes(), model) << "round " << round;
  }
}

// The buffer starts small and grows at the first write past it; the sink
// gets the bytes in full buffers all the same, however they were written.
TEST(WritePatch, TheSinkGetsFullBuffersWhateverTheFirstBuffer) {
  constexpr std::size_t First = WriteStream::FirstBufferSize;
  constexpr std::size_t Full = WriteStream::BufferSize;
  for (std::size_t total : {First - 1, First, First + 1, Full - 1, Full, Full + 1, 3 * Full + 5}) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, First, First + 3, total}) {
      auto* sink = new CountingSink();
      WriteStream out{std::unique_ptr<ByteSink>(sink)};
      std::vector<std::uint8_t> bytes(total);
      for (std::size_t i = 0; i < total; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
      for (std::size_t at = 0; at < total; at += piece)
        out.write(bytes.data() + at, std::min(piece, total - at));
      ASSERT_TRUE(out.close().isOk());
      EXPECT_EQ(sink->bytes(), bytes) << total << " in pieces of " << piece;
      std::vector<std::size_t> expected(total / Full, Full);
      if (total % Full != 0) expected.push_back(total % Full);
      EXPECT_EQ(sink->sizes, expected) << total << " in pieces of " << piece;
    }
  }
}

TEST(WritePatch, SizeFieldPatchedInTheBufferCostsNoWrite) {
  auto* sink = new CountingSink();
  WriteStream out{std::unique_ptr<ByteSink>(sink)};
  for (int track = 0; track < 10; ++track) {
    const StreamPos field = out.position();
    out.write(std::string(2, '\0'));
    out.write(std::string(1000, 'e'));
    const StreamPos end = out.position();
    out.seek(field);
    out.write(std::string("\x12\x34"));
    out.seek(end);
  }
  ASSERT_TRUE(out.close().isOk());
  EXPECT_EQ(sink->writes, 1);
  EXPECT_EQ(sink->bytes()[1002], 0x12);
}

}  // namespace
