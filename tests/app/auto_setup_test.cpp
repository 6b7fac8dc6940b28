#include "app/auto_setup.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/command_line.h"
#include "app/settings_text.h"

using namespace zelt2;

namespace {

struct MemoCase {
  const char* options;  // command line before the memo is read
  std::string line;     // the 28-character memo line (shorter: blank-padded)
  const char* settings;
  bool announced;
};

std::string padded(std::string line) {
  line.resize(28, ' ');
  return line;
}

TEST(AutoSetup, MemoPositions) {
  const MemoCase cases[] = {
      {"", "@V2 0510210A0123456789ABCDEF",
       "P=1 S=5 -showMap +cutoff +priorityGiven #=9,0,1,2,3,4,5,6,7,8,10,11,12,13,14,15 "
       "D=1000000000200000",
       true},
      {"", "@v2 0510210A0123456789ABCDEF", "", false},
      {"", " @V2 0510210A0123456789ABCDEF", "", false},
      {"-A", "@V2 0510210A0123456789ABCDEF", "-autoSetup", false},
      // Only the header: the map goes off, channel 10 is no rhythm part.
      {"-S -P1 -88 -C -1", "@V2", "unknown=1 P=1 S=127 -showMap +cutoff +88 D=0000000000000000",
       true},
      {"-D0", "@V2", "-showMap D=0000000000000000", true},
      // "00" switches the install off, also the search of "-S".
      {"-S", "@V2 00", "-showMap D=0000000000000000", true},
      {"", "@V2 99", "S=99 -showMap D=0000000000000000", true},
      {"-S7", "@V2 9 ", "S=7 -showMap D=0000000000000000", true},
      // Each switch position overrides the command line either way.
      {"-P1 -88 -C", "@V2 --0000", "unknown=0 -showMap D=0000000000000000", true},
      {"", "@V2 --1111", "unknown=1 P=1 -showMap +cutoff +88 D=0000000000000000", true},
      {"-P1", "@V2 --2x3y", "P=1 -showMap D=0000000000000000", true},
      // The same channel twice ends with map 2.
      {"", "@V2 ------33", "-showMap D=0002000000000000", true},
      {"", "@V2 ------ff", "-showMap D=0000000000000002", true},
      {"", "@V2 ------0 ", "-showMap", true},
      // Twelve blanks after 0123: NoChannel (99) in every later entry.
      {"", "@V2 --------0123",
       "-showMap +priorityGiven #=9,0,1,2,99,99,99,99,99,99,99,99,99,99,99,99 D=0000000000000000",
       true},
      // Position 12 names no channel: the order is left as it was.
      {"-#21", "@V2 -------- 123456789ABCDEF",
       "-showMap +priorityGiven #=1,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15 D=0000000000000000", true},
  };
  for (const MemoCase& c : cases) {
    RunSettings s;
    Arguments args{"zelt2"};
    std::istringstream words(c.options);
    for (std::string w; words >> w;) args.push_back(w);
    ASSERT_EQ(parseCommandLine(args, s).outcome, CommandLineOutcome::Run);
    std::ostringstream console;
    applyAutoSetup(padded(c.line), s, console);
    EXPECT_EQ(describeSettings(s), c.settings) << c.options << " | " << c.line;
    EXPECT_EQ(console.str(), c.announced ? "Auto Setup Mode\n" : "") << c.line;
  }
}

}  // namespace
