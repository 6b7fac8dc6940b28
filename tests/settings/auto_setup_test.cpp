#include "settings/auto_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "settings/settings_text.h"

using namespace zelt2;

namespace {

// The settings before the memo is read, as a command line would leave them
// (the options named in each case).
using Before = std::function<void(RunSettings&)>;

struct MemoCase {
  Before before;
  std::string line;  // the 28-character memo line (shorter: blank-padded)
  const char* settings;
  bool announced;
};

std::string padded(std::string line) {
  line.resize(28, ' ');
  return line;
}

TEST(AutoSetup, MemoPositions) {
  const MemoCase cases[] = {
      {[](RunSettings&) {}, "@V2 0510210A0123456789ABCDEF",
       "P=1 S=5 -showMap +cutoff +priorityGiven #=9,0,1,2,3,4,5,6,7,8,10,11,12,13,14,15 "
       "D=1000000000200000",
       true},
      {[](RunSettings&) {}, "@v2 0510210A0123456789ABCDEF", "", false},
      {[](RunSettings&) {}, " @V2 0510210A0123456789ABCDEF", "", false},
      {[](RunSettings& s) { s.autoSetup = false; },  // -A
       "@V2 0510210A0123456789ABCDEF", "-autoSetup", false},
      // Only the header: the map goes off, channel 10 is no rhythm part.
      {[](RunSettings& s) {  // -S -P1 -88 -C -1
         s.installTrack = SearchBlankTrack;
         s.reservePattern = 1;
         s.program88Convert = true;
         s.cutoffConvert = true;
         s.unknownProgramVoices = 1;
       },
       "@V2", "unknown=1 P=1 S=127 -showMap +cutoff +88 D=0000000000000000", true},
      {[](RunSettings& s) { s.rhythmPartFlags[0] = 1; },  // -D0
       "@V2", "-showMap D=0000000000000000", true},
      // "00" switches the install off, also the search of "-S".
      {[](RunSettings& s) { s.installTrack = SearchBlankTrack; },  // -S
       "@V2 00", "-showMap D=0000000000000000", true},
      {[](RunSettings&) {}, "@V2 99", "S=99 -showMap D=0000000000000000", true},
      {[](RunSettings& s) { s.installTrack = 7; },  // -S7
       "@V2 9 ", "S=7 -showMap D=0000000000000000", true},
      // Each switch position overrides the command line either way.
      {[](RunSettings& s) {  // -P1 -88 -C
         s.reservePattern = 1;
         s.program88Convert = true;
         s.cutoffConvert = true;
       },
       "@V2 --0000", "unknown=0 -showMap D=0000000000000000", true},
      {[](RunSettings&) {}, "@V2 --1111", "unknown=1 P=1 -showMap +cutoff +88 D=0000000000000000",
       true},
      {[](RunSettings& s) { s.reservePattern = 1; },  // -P1
       "@V2 --2x3y", "P=1 -showMap D=0000000000000000", true},
      // The same channel twice ends with map 2.
      {[](RunSettings&) {}, "@V2 ------33", "-showMap D=0002000000000000", true},
      {[](RunSettings&) {}, "@V2 ------ff", "-showMap D=0000000000000002", true},
      {[](RunSettings&) {}, "@V2 ------0 ", "-showMap", true},
      // Twelve blanks after 0123: NoChannel (99) in every later entry.
      {[](RunSettings&) {}, "@V2 --------0123",
       "-showMap +priorityGiven #=9,0,1,2,99,99,99,99,99,99,99,99,99,99,99,99 D=0000000000000000",
       true},
      // Position 12 names no channel: the order is left as it was.
      {[](RunSettings& s) {  // -#21
         s.priorityGiven = true;
         s.priorityOrder[0] = 1;
         s.priorityOrder[1] = 0;
       },
       "@V2 -------- 123456789ABCDEF",
       "-showMap +priorityGiven #=1,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15 D=0000000000000000", true},
  };
  for (const MemoCase& c : cases) {
    RunSettings s;
    c.before(s);
    const std::string before = describeSettings(s);
    std::ostringstream console;
    applyAutoSetup(padded(c.line), s, console);
    EXPECT_EQ(describeSettings(s), c.settings) << before << " | " << c.line;
    EXPECT_EQ(console.str(), c.announced ? "Auto Setup Mode\n" : "") << c.line;
  }
}

}  // namespace
