/*
 * Runs the first stage of the program rewrite over songs built in memory and compares the written
 * tracks byte for byte with songs built by hand. Each test gives convert the song and one flag
 * byte per channel; reading starts at the first track, so the expected song goes through tracksOf
 * before the comparison. What becomes of an event depends on the track's channel byte, the flags
 * and the last program met in that track, and the cases vary these one at a time.
 */
#include "convert/sc88_programs.h"

#include <gtest/gtest.h>

#include "convert/body_runner.h"

using namespace zelt2;

using namespace fx;

namespace {

constexpr int Tracks = 18;

// Parsed on the first call and kept, so the many conversions below share one table.
const VoiceTable& builtInTable() {
  static const VoiceTable table = [] {
    VoiceTable t;
    parseVoiceTable(t);
    return t;
  }();
  return table;
}

// Channel order; channel 10 (index 9) a rhythm part unless said otherwise.
RhythmPartFlags flagsWith(std::initializer_list<std::pair<int, int>> set) {
  // Every channel starts at 0 and index 9 is set before the pairs are applied, so a pair for
  // channel 9 would override the default.
  RhythmPartFlags f{};
  f[9] = 1;
  for (auto [channel, value] : set)
    f[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(value);
  return f;
}

BodyRun convert(const Bytes& song, const RhythmPartFlags& flags) {
  return runBody(song, FirstTrackPosition, [&](ReadStream& in, WriteStream& out, std::ostream& c) {
    // The job is a temporary that lives until runStage has returned, so the stage taken from it
    // stays valid for the whole run.
    return runStage(sc88RewriteJob(Tracks, builtInTable(), flags, c).stages.at(0), in, out, c);
  });
}

// A program drops to the multiple of 8 at or below it, with three exceptions: 25 stays itself, 57
// to 126 fall to 56, and 127 upward gives 127. So 26 becomes 24, while 126 becomes 56 and not 120.
TEST(Sc88Programs, DrumSetsBecomeTheirBaseSetOnRhythmChannelsOnly) {
  struct Case {
    int program;
    int base;
  } cases[] = {{0, 0},   {1, 0},    {7, 0},     {8, 8},     {15, 8},    {16, 16},
               {23, 16}, {24, 24},  {25, 25},   {26, 24},   {31, 24},   {32, 32},
               {39, 32}, {40, 40},  {47, 40},   {48, 48},   {55, 48},   {56, 56},
               {57, 56}, {126, 56}, {127, 127}, {128, 127}, {254, 127}, {255, 127}};
  for (const Case& c : cases) {
    // The mapping is checked by itself first, so a failure here can be told from one in the
    // rewriting of the stream.
    EXPECT_EQ(baseDrumSet(static_cast<std::uint8_t>(c.program)), c.base) << c.program;
    // The same two events stand on a rhythm and a melodic channel, and the second must come
    // through unchanged. Bank 0 keeps the bank rule out of the result, and the steps 3 and 4 show
    // that timing is kept.
    auto song = SongBuilder()
                    .track(9, {program(c.program, 3), bankProgram(c.program, 0, 4)})
                    .track(0, {program(c.program, 3), bankProgram(c.program, 0, 4)})
                    .bytes();
    auto want = SongBuilder()
                    .track(9, {program(c.base, 3), bankProgram(c.base, 0, 4)})
                    .track(0, {program(c.program, 3), bankProgram(c.program, 0, 4)})
                    .bytes();
    BodyRun run = convert(song, flagsWith({}));
    ASSERT_TRUE(run.status.isOk()) << c.program;
    EXPECT_EQ(hexDiff(tracksOf(want), run.out), "") << "program " << c.program;
  }
}

TEST(Sc88Programs, EventsByChannelAndFlags) {
  struct Case {
    const char* name;
    // This is the raw channel byte. 0x19 is 25, which is index 9 on the second set of sixteen;
    // 0x29 and 0xFF lie beyond both sets. The 0xFF case flags index 15, so code that merely masked
    // the low four bits would turn program 9 into 8 and fail.
    int channel;
    // The flags are read in two ways. For drum sets the track's own flag counts, and the cases
    // take 1 and 2 as rhythm but not 0x80 or 0xFF. For a bank select the flag of channel 1 counts,
    // whatever the track's channel, and any non-zero value keeps the bank.
    RhythmPartFlags flags;
    std::vector<Event> in;
    // A bank stays when the table knows it for the program, otherwise it becomes 0. In the case
    // with program 57 the event is written as 56, yet the bank select after it is looked up with
    // 57.
    std::vector<Event> want;
  } cases[] = {
      {"unknown bank 5 becomes 0 on a melodic channel",
       0,
       flagsWith({}),
       {bankProgram(0, 5)},
       {bankProgram(0, 0)}},
      {"and on a rhythm channel", 9, flagsWith({}), {bankProgram(0, 5)}, {bankProgram(0, 0)}},
      {"bank 0, program 3 stays", 0, flagsWith({}), {bankProgram(3, 0)}, {bankProgram(3, 0)}},
      {"known bank 8 stays, drum set 9 becomes 8",
       9,
       flagsWith({}),
       {bankProgram(9, 8)},
       {bankProgram(8, 8)}},
      {"bank 126: program 63 known, 64 not",
       0,
       flagsWith({}),
       {bankProgram(63, 126), bankProgram(64, 126)},
       {bankProgram(63, 126), bankProgram(64, 0)}},
      {"bank above the table becomes 0",
       0,
       flagsWith({}),
       {bankProgram(0, 200)},
       {bankProgram(0, 0)}},
      {"bank select before any program: looked up with program 0",
       2,
       flagsWith({}),
       {control(0, 5, 7)},
       {control(0, 0, 7)}},
      {"channel 1 a rhythm part keeps the bank select",
       2,
       flagsWith({{0, 1}}),
       {control(0, 5)},
       {control(0, 5)}},
      {"any non-zero flag of channel 1 keeps it",
       2,
       flagsWith({{0, 0x80}}),
       {control(0, 5)},
       {control(0, 5)}},
      {"the track's own rhythm flag does not", 9, flagsWith({}), {control(0, 5)}, {control(0, 0)}},
      {"known bank select stays", 0, flagsWith({}), {control(0, 8)}, {control(0, 8)}},
      {"bank select uses the program as it stood in the file",
       9,
       flagsWith({}),
       {program(57), control(0, 1), bankProgram(57, 1), control(0, 1)},
       {program(56), control(0, 1), bankProgram(56, 1), control(0, 1)}},
      {"other controllers are kept",
       0,
       flagsWith({}),
       {control(32, 5), control(7, 5)},
       {control(32, 5), control(7, 5)}},
      {"program change byte 3 is written back",
       9,
       flagsWith({}),
       {ev(0xEC, 3, 26, 0x77)},
       {ev(0xEC, 3, 24, 0x77)}},
      {"flag 2 is a rhythm part", 3, flagsWith({{3, 2}}), {program(9)}, {program(8)}},
      {"flag 128 is not", 3, flagsWith({{3, 0x80}}), {program(9)}, {program(9)}},
      {"flag 255 is not", 3, flagsWith({{3, 0xFF}}), {program(9)}, {program(9)}},
      {"channel byte 0x19 is channel 10", 0x19, flagsWith({}), {program(9)}, {program(8)}},
      {"channel byte 0x29 is no channel",
       0x29,
       flagsWith({{9, 1}, {0x09, 1}}),
       {program(9)},
       {program(9)}},
      {"channel byte 0xFF is no channel", 0xFF, flagsWith({{15, 1}}), {program(9)}, {program(9)}},
      {"commands that look like programs inside exclusive data are copied", 9, flagsWith({}),
       exclusive({0xEC, 0x09, 0xE2, 0x09}), exclusive({0xEC, 0x09, 0xE2, 0x09})},
  };
  for (const Case& c : cases) {
    BodyRun run = convert(SongBuilder().track(c.channel, c.in).bytes(), c.flags);
    ASSERT_TRUE(run.status.isOk()) << c.name;
    EXPECT_EQ(hexDiff(tracksOf(SongBuilder().track(c.channel, c.want).bytes()), run.out), "")
        << c.name;
  }
}

// Both tracks use channel 0, so a program remembered per channel would look up bank 1 with 57 and
// keep it. The expected 0 comes from a lookup with program 0.
TEST(Sc88Programs, CurrentProgramStartsAtZeroInEveryTrack) {
  auto song = SongBuilder().track(0, {program(57)}).track(0, {control(0, 1)}).bytes();
  auto want = SongBuilder().track(0, {program(57)}).track(0, {control(0, 0)}).bytes();
  BodyRun run = convert(song, flagsWith({}));
  ASSERT_TRUE(run.status.isOk());
  EXPECT_EQ(hexDiff(tracksOf(want), run.out), "");
}

TEST(Sc88Programs, HeadersAreCopiedAndASecondRunChangesNothing) {
  Track t;
  t.channel = 9;
  t.events = {program(30), bankProgram(9, 5), note(36, 10, 10), control(0, 5), measureEnd()};
  // A size that does not fit the events must be copied as it stands, not worked out again.
  t.sizeOverride = 100;
  t.comment = "DRUMS";
  auto song = SongBuilder().track(t).trailer("RCFW").bytes();
  t.events = {program(24), bankProgram(8, 0), note(36, 10, 10), control(0, 0), measureEnd()};
  auto want = SongBuilder().track(t).bytes();
  BodyRun once = convert(song, flagsWith({}));
  ASSERT_TRUE(once.status.isOk());
  EXPECT_EQ(hexDiff(tracksOf(want), once.out), "");
  // Reading stops right after the last track, which leaves the four trailer bytes unread.
  EXPECT_EQ(once.stoppedAt, song.size() - 4);
  EXPECT_EQ(once.console, "88ProgCv " + std::string(Tracks, '.') + " ok\n");
  // The input is already in its final form: 24 and 8 are their own base sets and bank 0 stays.
  BodyRun twice = convert(want, flagsWith({}));
  EXPECT_EQ(hexDiff(once.out, twice.out), "");
}

TEST(Sc88Programs, SongEndingInsideATrackIsRefused) {
  auto song = SongBuilder().track(9, {program(9), measureEnd()}).bytes();
  // With a 44-byte track header, these cuts fall inside the header, inside the first event, and
  // between the measure end and the track end. The last shows that whole events are not enough
  // without the end event.
  for (std::size_t cut : {RcpHeaderSize + 30, RcpHeaderSize + 46, RcpHeaderSize + 52}) {
    BodyRun run = convert(truncated(song, cut), flagsWith({}));
    EXPECT_EQ(run.status.kind(), StatusKind::Truncated) << cut;
    EXPECT_EQ(run.status.message(), "SONG.RCP ends inside track 1") << cut;
    // There is no dot because no track was completed.
    EXPECT_EQ(run.console, "88ProgCv \n") << cut;
  }
}

}  // namespace
