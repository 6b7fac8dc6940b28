// The driver's own small pieces, in-process.

#include <gtest/gtest.h>

#include <utility>

#include "app/run.h"
#include "rcp/rcp_file.h"
#include "support/song_builder.h"

using namespace zelt2;

using namespace fx;

namespace {

TEST(RunPieces, PriorityLine) {
  PriorityOrder memo{9, 0, 1, 2};
  // The initializer leaves the other entries at 0, which is a real channel, so they must be set to
  // NoChannel to end the list after four.
  for (std::size_t k = 4; k < memo.size(); ++k) memo[k] = NoChannel;
  PriorityOrder high = defaultPriorityOrder();
  high[0] = 15;
  high[1] = 10;
  EXPECT_EQ(priorityLine(defaultPriorityOrder()),
            "Priority Tr. 1 2 3 4 5 6 7 8 9 0 10 11 12 13 14 15 \n");
  // Channels count from 0 inside: 0, 1 and 2 print as 1, 2 and 3, and 9 prints as 0. The next case
  // shows 10 and 15 printed unchanged.
  EXPECT_EQ(priorityLine(memo), "Priority Tr. 0 1 2 3 \n");
  EXPECT_EQ(priorityLine(high), "Priority Tr. 15 10 3 4 5 6 7 8 9 0 10 11 12 13 14 15 \n");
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
  // The dots of the folder part are enough to keep this name as given; out/SONG has no dot and
  // gains .PRT.
  EXPECT_EQ(partFileName("../out/SONG"), "../out/SONG");
  EXPECT_EQ(partFileName("out/SONG"), "out/SONG.PRT");
}

}  // namespace
