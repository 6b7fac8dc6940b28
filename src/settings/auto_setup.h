#pragma once
// Auto setup: a song can carry its own settings in the memo line at header
// offset 0x194 (28 characters). A line that begins with "@V2" overrides the
// command line, position by position (from 0):
//
//   0-2  "@V2"               3  not read
//   4-5  two digits: install track (00: no install)
//   6    "0"/"1": reserve pattern        7  "0"/"1": SC-88 conversion off/on
//   8    "0"-"2": unknown program voices 9  "0"/"1": cutoff conversion off/on
//   10   channel character: rhythm part, map 1
//   11   channel character: rhythm part, map 2
//   12-27  priority order, all 16 entries, when position 12 names a channel;
//          a character that names no channel gives NoChannel
//
// A position holding anything else leaves its setting alone. Channel 10 loses
// its rhythm mark in every case, and the console voice map is switched off.

#include <ostream>
#include <string>

#include "settings/run_settings.h"

namespace zelt2 {

// Acts when settings.autoSetup is on and the line begins with "@V2": prints
// "Auto Setup Mode" and applies the line. The rhythm flags are in GS block
// order.
void applyAutoSetup(const std::string& autoSetupLine, RunSettings& settings, std::ostream& console);

}  // namespace zelt2
