// The three converters run through the rewrite on song files in a
// temporary directory.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/xg_bank.h"
#include "support/dir_names.h"
#include "support/scratch_dir.h"
#include "support/song_builder.h"

using namespace zelt2;

using namespace fx;

namespace {

// The jobs walk this many tracks, and the console checks count one mark for each, so changing it
// also changes the expected text.
constexpr int Tracks = 18;

// A scratch directory with SONG.RCP's place and a folder tmp/ for TMP.
class SongFolder {
 public:
  // The member scratch_ is constructed before this body runs, so its path can be used here.
  // Keeping tmp apart from the song lets a test see a leftover temporary file at once.
  SongFolder() { std::filesystem::create_directory(scratch_.path("tmp")); }
  std::string song() const { return scratch_.path("SONG.RCP"); }
  std::string dir() const { return scratch_.path() + "/"; }
  // The TMP directory, where the rewrite makes its temporary files.
  std::string tmp() const { return scratch_.path("tmp") + "/"; }
  // Names in dir, "." and ".." left out.
  static std::vector<std::string> files(const std::string& dir) { return fx::directoryNames(dir); }

 private:
  fx::ScratchDir scratch_;
};

Bytes plus(Bytes b, const std::string& text) {
  // The parameter b is the caller's bytes by value, so a test can append a marker and still use
  // the song it started from.
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// A song with something for every converter: NRPN cutoff entries and a
// same-measure event behind them, drum sets, an unknown bank, bank LSBs.
Bytes richSong() {
  // The data entry stands in measure 1, behind controller 98 = 32, so the cutoff messages go in
  // exactly where the closing same-measure event points. That event is built with offset 0, which
  // shows afterwards whether a converter recomputed it.
  return SongBuilder()
      .track(0, {control(98, 32), measureEnd(), control(6, 5, 2), control(32, 1), measureEnd(),
                 sameMeasure(1, 0)})
      .track(9, {program(30), bankProgram(9, 5), note(36, 10, 10), control(32, 2), measureEnd()})
      .trailer("RCFW")
      .bytes();
}

// The first run takes the data entry out of the song and puts messages in its place. The second
// run therefore finds no controller 6 event, sees pointers that are already right, and just
// appends its marker behind the first one.
TEST(ConverterRewrite, CutoffConversionReplacesTheSongAndASecondRunOnlyAddsItsMarker) {
  SongFolder dir;
  writeFile(dir.song(), richSong());
  std::ostringstream console;
  Status s = rewriteRcpFile(dir.song(), dir.tmp(), cutoffRewriteJob(Tracks, false, false, console));
  ASSERT_TRUE(s.isOk()) << s.message();

  // Channel byte 0 belongs to part block 1, hence 0x11 here and 0x21 in the control message below.
  // The data entry's value 5 goes into the first event of that message, its step 2 into the
  // controller 17 event that closes it.
  std::vector<Event> setup = {ev(0x98, 0, 0, 0x11),    ev(0xF7, 0, 0x41, 0x10),
                              ev(0xF7, 0, 0x42, 0x12), ev(0xF7, 0, 0x83, 0x40),
                              ev(0xF7, 0, 0x11, 0x20), ev(0xF7, 0, 0x81, 0x84),
                              ev(0xF7, 0, 0xF7, 0xF7)};
  std::vector<Event> control5 = {ev(0x98, 0, 0, 5),       ev(0xF7, 0, 0x41, 0x10),
                                 ev(0xF7, 0, 0x42, 0x12), ev(0xF7, 0, 0x83, 0x40),
                                 ev(0xF7, 0, 0x21, 0x51), ev(0xF7, 0, 0x81, 0x84),
                                 ev(0xF7, 0, 0xF7, 0xF7), ev(0xEB, 2, 0x11, 0x56)};
  // Measure 1 starts behind the 44-byte track header and two 4-byte events, at 44 + 2 x 4 = 52,
  // which is now the first setup event. Track 9 has no data entry, so its events stay as they are.
  Bytes want = SongBuilder()
                   .track(0, cat({{control(98, 32), measureEnd()},
                                  setup,
                                  control5,
                                  {control(32, 1), measureEnd(), sameMeasure(1, 52)}}))
                   .track(9, {program(30), bankProgram(9, 5), note(36, 10, 10), control(32, 2),
                              measureEnd()})
                   .trailer(std::string("RCFW") + CutoffMarker)
                   .bytes();
  EXPECT_EQ(hexDiff(want, readFile(dir.song())), "");
  EXPECT_EQ(console.str(), "CF. Cv \x1b[s" + std::string(Tracks, '.') + "\x1b[u" +
                               std::string(Tracks, 'o') + " ok\n");
  EXPECT_EQ(SongFolder::files(dir.tmp()), std::vector<std::string>{}) << "the TMP file is gone";

  // The flags are quiet, then debug. Both runs share one stream, so the console text is compared
  // before this call.
  s = rewriteRcpFile(dir.song(), dir.tmp(), cutoffRewriteJob(Tracks, true, true, console));
  ASSERT_TRUE(s.isOk()) << s.message();
  EXPECT_EQ(hexDiff(plus(want, CutoffMarker), readFile(dir.song())), "");
}

TEST(ConverterRewrite, Sc88ThenXgBank) {
  SongFolder dir;
  writeFile(dir.song(), richSong());
  VoiceTable table;
  parseVoiceTable(table);
  RhythmPartFlags flags{};
  flags[9] = 1;
  std::ostringstream console;
  Status s = rewriteRcpFile(dir.song(), "", sc88RewriteJob(Tracks, table, flags, console));
  ASSERT_TRUE(s.isOk()) << s.message();
  s = rewriteRcpFile(dir.song(), dir.tmp(), xgBankRewriteJob(Tracks, console));
  ASSERT_TRUE(s.isOk()) << s.message();
  // Both converters change values in place, so no event moves and the same-measure event keeps the
  // offset 0 it was built with. The data entry also stays, as the cutoff job is not run here. The
  // markers stand in the order of the runs.
  Bytes want = SongBuilder()
                   .track(0, {control(98, 32), measureEnd(), control(6, 5, 2), control(32, 0),
                              measureEnd(), sameMeasure(1, 0)})
                   .track(9, {program(24), bankProgram(8, 0), note(36, 10, 10), control(32, 0),
                              measureEnd()})
                   .trailer(std::string("RCFW") + Program88Marker + XgBankMarker)
                   .bytes();
  EXPECT_EQ(hexDiff(want, readFile(dir.song())), "");
  EXPECT_EQ(console.str(), "88ProgCv " + std::string(Tracks, '.') + " ok\n" + "GSbankCv " +
                               std::string(Tracks, '.') + " ok\n");
  EXPECT_EQ(SongFolder::files(dir.tmp()), std::vector<std::string>{});
}

// Each converter as a job on the song in dir.
std::vector<std::pair<const char*, RewriteJob>> allJobs(std::ostream& console) {
  // Table and flags are static so that they outlive this function: the jobs are run after it has
  // returned, and must not be left with references to dead locals.
  static VoiceTable table = [] {
    VoiceTable t;
    parseVoiceTable(t);
    return t;
  }();
  static RhythmPartFlags flags = [] {
    RhythmPartFlags f{};
    f[9] = 1;
    return f;
  }();
  return {{"cutoff", cutoffRewriteJob(Tracks, false, false, console)},
          {"sc88", sc88RewriteJob(Tracks, table, flags, console)},
          {"xg", xgBankRewriteJob(Tracks, console)}};
}

TEST(ConverterRewrite, SongWithNothingToConvertOnlyGrowsByTheMarker) {
  Bytes song = SongBuilder().track(2, {note(60, 10, 10), measureEnd(), sameMeasure(0)}).bytes();
  SongFolder dir;
  std::ostringstream console;
  for (auto& [name, job] : allJobs(console)) {
    // Each job needs the song written anew, because the one before it has left its marker in the
    // file.
    writeFile(dir.song(), song);
    Status s = rewriteRcpFile(dir.song(), dir.tmp(), job);
    ASSERT_TRUE(s.isOk()) << name << ": " << s.message();
    // This song has no trailer, so the marker follows the last track directly. The cutoff job
    // recomputes same-measure pointers even when it converts nothing, so the bytes match just
    // because the event already points to measure 0.
    EXPECT_EQ(hexDiff(plus(song, job.marker), readFile(dir.song())), "") << name;
  }
}

TEST(ConverterRewrite, RefusedSongsStayAsTheyWere) {
  // Track 1 is 44 + 6 x 4 + 4 = 72 bytes long, so a cut at 60 falls inside it, right behind its
  // fourth event.
  Bytes cut = truncated(richSong(), RcpHeaderSize + 60);
  // Each 4-byte entry becomes a 32-byte message: 44 + 4 + 28 + 2100 x 32 + 4 = 67280 bytes, more
  // than a 16-bit size field can hold, although the source track has just 8452.
  std::vector<Event> huge = {control(98, 32)};
  for (int i = 0; i < 2100; ++i) huge.push_back(control(6, 1));
  Bytes tooLarge = SongBuilder().track(0, huge).bytes();
  SongFolder dir;
  std::ostringstream console;
  for (auto& [name, job] : allJobs(console)) {
    writeFile(dir.song(), cut);
    Status s = rewriteRcpFile(dir.song(), dir.tmp(), job);
    EXPECT_EQ(s.kind(), StatusKind::Truncated) << name;
    EXPECT_EQ(s.message(), job.phase + ": " + dir.song() + " ends inside track 1") << name;
    EXPECT_EQ(hexDiff(cut, readFile(dir.song())), "") << name;
    EXPECT_EQ(SongFolder::files(dir.tmp()), std::vector<std::string>{}) << name;
    // A failed rewrite must leave nothing beside the song either, so the song's own folder is
    // listed as well as tmp.
    EXPECT_EQ(SongFolder::files(dir.dir()), (std::vector<std::string>{"SONG.RCP", "tmp"})) << name;
  }
  writeFile(dir.song(), tooLarge);
  Status s = rewriteRcpFile(dir.song(), dir.tmp(), cutoffRewriteJob(Tracks, true, false, console));
  EXPECT_EQ(s.kind(), StatusKind::TooLarge);
  EXPECT_EQ(hexDiff(tooLarge, readFile(dir.song())), "");
}

}  // namespace
