/*
 * Checks writePartFile, which puts an eight-byte header in front of the reserve body and sends
 * both to a WriteStream. The tests build a voice map and settings with the rx helpers, run the
 * writer, then look at the returned status and the bytes that arrived. They go from exact bytes
 * through the limit of the length field and refused patterns to a failing sink and a real file. A
 * refused call must leave the output empty.
 */
#include "reserve/part_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "reserve/reserve_expect.h"
#include "support/scratch_dir.h"

using namespace zelt2;

namespace {

using fx::hexDiff;
using rx::blankMeasure;
using rx::Bytes;
using rx::mapOf;
using rx::prologue;
using rx::reserveMeasure;
using rx::settingsOf;
using rx::shares;

// The last two bytes hold the length of the body alone, low byte first, without these eight bytes.
// A body of 200 gives 0xC8, 0x00 and one of 65480 gives 0xC8, 0xFF.
Bytes header(int length) {
  return {0x52,
          0x43,
          0x50,
          0x50,
          0x52,
          0x01,
          static_cast<std::uint8_t>(length & 0xFF),
          static_cast<std::uint8_t>(length >> 8)};
}

TEST(PartFile, HeaderAndBodyByteForByte) {
  struct Case {
    const char* name;
    std::vector<rx::Need> needs;
    int lastMeasure;
    int pattern;
    Bytes want;
  };
  // The lengths add up from the parts: 80 bytes of prologue, 60 for a measure with a message, 8
  // for a blank one. Two messages and a blank measure make 80 + 60 + 60 + 8 = 208. With no needs
  // at all, pattern 0 still sends a message of zeros, pattern 1 only the blank measure.
  const Case cases[] = {
      {"pattern 0, L = 0",
       {},
       0,
       0,
       rx::cat({header(140), prologue(), reserveMeasure(shares({}))})},
      {"pattern 1, L = 0, slot 0 empty",
       {},
       0,
       1,
       rx::cat({header(88), prologue(), blankMeasure()})},
      {"pattern 0, L = 1",
       {{1, 0, 4}, {10, 0, 7}},
       1,
       0,
       rx::cat({header(200), prologue(), reserveMeasure(shares({{1, 11}, {10, 13}})),
                reserveMeasure(shares({}))})},
      {"pattern 1, two spans",
       {{1, 0, 20}, {2, 1, 10}, {2, 2, 4}},
       2,
       1,
       rx::cat({header(208), prologue(), reserveMeasure(shares({{1, 24}})),
                reserveMeasure(shares({{2, 24}})), blankMeasure()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = mapOf(c.needs, c.lastMeasure);
    rx::MemoryOut out;
    ASSERT_TRUE(writePartFile(out.stream(), *map, settingsOf(c.pattern)).isOk());
    EXPECT_EQ(hexDiff(c.want, out.bytes()), "");
  }
  // The header lengths in the table are typed in by hand, so these sums hold them against the
  // helpers: 8 + 140 and 8 + 88.
  EXPECT_EQ(rx::cat({header(140), prologue(), reserveMeasure(shares({}))}).size(), 148u);
  EXPECT_EQ(rx::cat({header(88), prologue(), blankMeasure()}).size(), 96u);
}

// The length field holds at most 65535: for pattern 0 at 192 ticks, 1090
// slots (65480 bytes); one more is refused before anything is written.
TEST(PartFile, BodyTooLongForTheLengthFieldIsRefused) {
  struct Case {
    int lastMeasure;
    int pattern;
    int interval;
    std::size_t length;  // 0: refused
  };
  // At 60 bytes a slot, 1091 slots would take 80 + 65460 = 65540 bytes, five too many. At interval
  // 512 the limit drops to 962 slots: 65496 bytes fit, 65564 do not.
  const Case cases[] = {
      {1089, 0, 192, 65480},
      {1090, 0, 192, 0},
      {961, 0, 512, 80 + 68 * 962},  // 68-byte measures: two rests carry the time
      {962, 0, 512, 0},
      // A blank slot 0, then one empty span over the rest: fits.
      {MeasureSlots - 1, 1, 192, 80 + 8 + 60 + 8 * (MeasureSlots - 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("L " + std::to_string(c.lastMeasure) + " interval " + std::to_string(c.interval));
    auto map = mapOf({}, c.lastMeasure);
    rx::MemoryOut out("SONG.PRT");
    Status s = writePartFile(out.stream(), *map, settingsOf(c.pattern, c.interval));
    Bytes got = out.bytes();
    if (c.length == 0) {
      EXPECT_EQ(s.kind(), StatusKind::TooLarge);
      EXPECT_NE(s.message().find("cannot write SONG.PRT"), std::string::npos) << s.message();
      EXPECT_NE(s.message().find(std::to_string(c.lastMeasure + 1) + " measure slots"),
                std::string::npos)
          << s.message();
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_TRUE(s.isOk()) << s.message();
      ASSERT_EQ(got.size(), c.length + 8);
      EXPECT_EQ(std::size_t{got[6]} | std::size_t{got[7]} << 8, c.length);
    }
  }
}

TEST(PartFile, OtherPatternsAreRefusedAndWriteNothing) {
  auto map = mapOf({{1, 0, 3}}, 0);
  rx::MemoryOut out;
  // The map has a need in slot 0, so the refusal can come only from the pattern.
  EXPECT_EQ(writePartFile(out.stream(), *map, settingsOf(2)).kind(), StatusKind::Refused);
  EXPECT_TRUE(out.bytes().empty());
}

// Acts as a full disk: writes fail with ENOSPC while sync and close succeed, so a reported error
// must stem from the write.
class FailingSink : public ByteSink {
 public:
  Status writeAt(StreamPos, const std::uint8_t*, std::size_t) override {
    return Status::ioError("write", name_, ENOSPC);
  }
  Status sync() override { return Status::ok(); }
  Status close() override { return Status::ok(); }
  const std::string& name() const override { return name_; }

 private:
  std::string name_ = "SONG.PRT";
};

TEST(PartFile, WriteErrorIsReported) {
  auto map = mapOf({}, 0);
  WriteStream out(std::make_unique<FailingSink>());
  // The test never flushes the stream itself, so the error shows only if writePartFile pushes its
  // bytes to the sink before it returns.
  Status s = writePartFile(out, *map, settingsOf(0));
  EXPECT_EQ(s.kind(), StatusKind::IoError);
  EXPECT_NE(s.message().find("cannot write SONG.PRT"), std::string::npos) << s.message();
}

TEST(PartFile, WrittenAndClosedOnDisk) {
  const fx::ScratchDir dir;
  const std::string path = dir.path("SONG.PRT");
  auto sink = FileSink::create(path);
  ASSERT_TRUE(sink.isOk()) << sink.status().message();
  WriteStream out(std::move(*sink));
  auto map = mapOf({}, 0);
  ASSERT_TRUE(writePartFile(out, *map, settingsOf(1)).isOk());
  // The stream is still in scope here, so the bytes must have reached the file within
  // writePartFile.
  EXPECT_EQ(hexDiff(rx::cat({header(88), prologue(), blankMeasure()}), fx::readFile(path)), "");
}

}  // namespace
