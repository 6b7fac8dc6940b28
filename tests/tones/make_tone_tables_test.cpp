// tools/make_tone_tables: the lists in data/tones give the committed tables
// (the test tone_tables_are_current), and a list that breaks its form is
// refused with its file and line, and no table written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/scratch_dir.h"

namespace {

// The lists of data/tones copied into dir/lists, with text appended to one.
void writeLists(const fx::ScratchDir& dir, const std::string& file, const std::string& extra) {
  const std::filesystem::path lists = dir.path("lists");
  std::filesystem::create_directories(lists);
  // Directory order is unspecified, which does no harm here, as each list is copied on its own.
  for (const auto& entry : std::filesystem::directory_iterator(ZELT2_TONE_DATA)) {
    if (entry.path().extension() != ".csv") continue;
    const std::filesystem::path to = lists / entry.path().filename();
    // Without an overwrite option copy_file throws when the target exists, so a scratch directory
    // can take the lists just once.
    std::filesystem::copy_file(entry.path(), to);
    // A copy takes on the permissions of its source; from a read-only source tree the append below
    // could not open it.
    std::filesystem::permissions(
        to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // Binary mode keeps the appended bytes as given, the non-ASCII ones and the line ends included.
  std::ofstream out(lists / file, std::ios::app | std::ios::binary);
  out << extra;
}

TEST(MakeToneTables, TheListsGiveTheCommittedTables) {
  fx::ScratchDir dir;
  writeLists(dir, "sc55.csv", "");
  const fx::RunResult made =
      fx::runProgram(ZELT2_MAKE_TONE_TABLES, dir.path(), {"lists", "out.cpp"});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  // The second run reads the out.cpp that the first one wrote, so the order of the two matters.
  const fx::RunResult check =
      fx::runProgram(ZELT2_MAKE_TONE_TABLES, dir.path(), {"--check", "lists", "out.cpp"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  // Another file is not the tables.
  std::ofstream(dir.path("other.cpp")) << "// not the tables\n";
  const fx::RunResult differs =
      fx::runProgram(ZELT2_MAKE_TONE_TABLES, dir.path(), {"--check", "lists", "other.cpp"});
  // Exit code 1 means that the tables differ; a list that is refused gives 2, as the next test
  // expects.
  EXPECT_EQ(differs.exitCode, 1);
  EXPECT_NE(differs.err.find("other.cpp is not the table"), std::string::npos) << differs.err;
}

TEST(MakeToneTables, ABrokenListIsRefusedWithItsFileAndLine) {
  struct Case {
    const char* file;
    const char* extra;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"sc55_drums.csv", "0,128,1,Too High\n", "sc55_drums.csv:612: key 128 is outside 0-127"},
      {"sc55_drums.csv", "0,20,x,Odd\n", "sc55_drums.csv:612: voices 'x' is not a number"},
      {"sc55_drums.csv", "0,20,0,None\n", "sc55_drums.csv:612: voices 0 is outside 1-9"},
      {"sc55_drums.csv", "0,27,1,Again\n", "sc55_drums.csv:612: position 0/27 twice"},
      {"sc55_drums.csv", "0,20\n", "sc55_drums.csv:612: fewer than four fields"},
      {"sc55_drums.csv", "3,20,1,No Set\n", "the drum sets line and the rows name different sets"},
      {"sc88.csv", "5,0,1,Extra\n", "sc88.csv: 419 rows, not the 418 its entries line names"},
      {"sc55mk2.csv", "0,0,1,Caf\xC3\xA9\n",
       "sc55mk2.csv:427: a character outside printable ASCII"},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps one broken list from reaching the next.
    fx::ScratchDir dir;
    writeLists(dir, c.file, c.extra);
    const fx::RunResult r =
        fx::runProgram(ZELT2_MAKE_TONE_TABLES, dir.path(), {"lists", "out.cpp"});
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The directory started without an out.cpp, so finding one would mean that the tool wrote
    // before it refused.
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.cpp"))) << c.message;
  }
}

}  // namespace
