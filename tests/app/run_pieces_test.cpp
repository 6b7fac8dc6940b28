// The driver's own small pieces, in-process.

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "app/run.h"
#include "rcp/rcp_file.h"
#include "support/song_builder.h"

using namespace zelt2;

using namespace fx;

namespace {

TEST(RunPieces, PriorityLine) {
  PriorityOrder memo{9, 0, 1, 2};
  for (std::size_t k = 4; k < memo.size(); ++k) memo[k] = NoChannel;
  PriorityOrder high = defaultPriorityOrder();
  high[0] = 15;
  high[1] = 10;
  EXPECT_EQ(priorityLine(defaultPriorityOrder()),
            "Priority Tr. 1 2 3 4 5 6 7 8 9 0 10 11 12 13 14 15 \n");
  EXPECT_EQ(priorityLine(memo), "Priority Tr. 0 1 2 3 \n");
  EXPECT_EQ(priorityLine(high), "Priority Tr. 15 10 3 4 5 6 7 8 9 0 10 11 12 13 14 15 \n");
}

TEST(RunPieces, FindBlankTrack) {
  Track sized0;
  sized0.channel = 0xFF;
  sized0.sizeOverride = 0;  // header and end event, but the size field says 0
  Track sized48;
  sized48.channel = 1;
  sized48.events = {note(60, 48, 24)};
  sized48.sizeOverride = 48;  // only the size field decides
  struct Case {
    const char* what;
    Bytes song;
    int trackCount;
    int found;
  };
  const Case cases[] = {
      {"first blank", SongBuilder().track(0, {note(60, 48, 24)}).bytes(), 18, 2},
      {"size 0 is no blank", SongBuilder().track(sized0).bytes(), 18, 2},
      {"size 48 with events", SongBuilder().track(0, {note(60, 1, 1)}).track(sized48).bytes(), 18,
       2},
      {"no blank",
       [] {
         SongBuilder b;
         for (int t = 0; t < 18; ++t) b.track(0, {note(60, 1, 1)});
         return b.bytes();
       }(),
       18, 0},
      {"36 tracks, blank from 19",
       [] {
         SongBuilder b;
         b.trackCountCode(36);
         for (int t = 0; t < 18; ++t) b.track(0, {note(60, 1, 1)});
         return b.bytes();
       }(),
       36, 19},
      {"the song ends first",
       truncated(SongBuilder().track(0, {note(60, 1, 1)}).bytes(), 1414 + 50), 18, 0},
  };
  for (const Case& c : cases) {
    ReadStream in(std::make_unique<MemorySource>(c.song));
    int found = -1;
    EXPECT_TRUE(findBlankTrack(in, c.trackCount, found).isOk()) << c.what;
    EXPECT_EQ(found, c.found) << c.what;
  }
}

// A read error is no end of the song: it is no "Blank track not found." either.
TEST(RunPieces, FindBlankTrackReportsAReadError) {
  struct FailingSource : ByteSource {
    std::string n = "SONG.RCP";
    Status readAt(StreamPos, std::uint8_t*, std::size_t, std::size_t& got) override {
      got = 0;
      return Status::readError(n, EIO);
    }
    const std::string& name() const override { return n; }
  };
  ReadStream in(std::make_unique<FailingSource>());
  int found = -1;
  Status s = findBlankTrack(in, 18, found);
  EXPECT_EQ(s.kind(), StatusKind::ReadError);
  EXPECT_EQ(s.message(), "cannot read SONG.RCP: Input/output error");
  EXPECT_EQ(found, 0);
}

// One table: each kind of failure has its exit code.
TEST(RunPieces, ExitCodeOfEachKindOfFailure) {
  const std::pair<StatusKind, int> table[] = {
      {StatusKind::Ok, 0},          {StatusKind::NotFound, 1},    {StatusKind::NotRcp, 2},
      {StatusKind::NoSuchTrack, 3}, {StatusKind::CommandLine, 4}, {StatusKind::OutputFile, 5},
      {StatusKind::IoError, 6},     {StatusKind::Truncated, 6},   {StatusKind::TooLarge, 6},
      {StatusKind::Refused, 6},     {StatusKind::ReadError, 7},
  };
  for (const auto& [kind, code] : table) EXPECT_EQ(exitCodeFor(kind), code);
}

TEST(RunPieces, PartFileName) {
  EXPECT_EQ(partFileName("SONG"), "SONG.PRT");
  EXPECT_EQ(partFileName("SONG.DAT"), "SONG.DAT");
  EXPECT_EQ(partFileName("../out/SONG"), "../out/SONG");
  EXPECT_EQ(partFileName("out/SONG"), "out/SONG.PRT");
}

}  // namespace
