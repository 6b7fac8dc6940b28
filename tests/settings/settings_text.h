/*
 * Compares a RunSettings field by field with a default-constructed one and collects a short text
 * for each difference. Three lambdas handle the single values, the indexed fields are written out
 * by hand, and the parts are joined with blanks. The auto setup test compares the result exactly,
 * so the order of the calls is part of the format.
 */
#pragma once
// The settings of a run as one compact line that names only what differs
// from the defaults, so that a table of cases compares one string per case:
//   "rcp=SONG prt=PART V=20 S=127 #=9,0,1,2,4,5,6,7,8,9,10,11,12,13,14,15"

#include <string>
#include <vector>

#include "settings/run_settings.h"

namespace zelt2 {

inline std::string describeSettings(const RunSettings& s) {
  const RunSettings d;
  std::vector<std::string> parts;
  auto text = [&](const char* name, const std::string& value, const std::string& def) {
    if (value != def) parts.push_back(std::string(name) + "=" + value);
  };
  auto number = [&](const char* name, int value, int def) {
    if (value != def) parts.push_back(std::string(name) + "=" + std::to_string(value));
  };
  // The sign is the current value, not the default: "-showMap" appears because showMap is on by
  // default and now off.
  auto flag = [&](const char* name, bool value, bool def) {
    if (value != def) parts.push_back(std::string(value ? "+" : "-") + name);
  };
  text("rcp", s.rcpName, d.rcpName);
  text("prt", s.prtName, d.prtName);
  text("text", s.textName, d.textName);
  number("V", s.voiceCapacity, d.voiceCapacity);
  number("I", s.interval, d.interval);
  flag("intervalGiven", s.intervalGiven, d.intervalGiven);
  number("unknown", s.unknownProgramVoices, d.unknownProgramVoices);
  number("P", s.reservePattern, d.reservePattern);
  // Special values print as plain numbers: SearchBlankTrack shows as S=127.
  number("S", s.installTrack, d.installTrack);
  flag("skipCheck", s.skipCheck, d.skipCheck);
  flag("showMap", s.showMap, d.showMap);
  flag("autoSetup", s.autoSetup, d.autoSetup);
  flag("cutoff", s.cutoffConvert, d.cutoffConvert);
  flag("88", s.program88Convert, d.program88Convert);
  flag("xg", s.xgBankConvert, d.xgBankConvert);
  flag("36", s.expandTo36, d.expandTo36);
  flag("allTracks", s.allTracksPerChannel, d.allTracksPerChannel);
  flag("frontEnd", s.frontEndMode, d.frontEndMode);
  flag("debug", s.debugSwitch, d.debugSwitch);
  flag("priorityGiven", s.priorityGiven, d.priorityGiven);
  // One changed entry prints the whole order, since an entry's position is its rank.
  if (s.priorityOrder != d.priorityOrder) {
    std::string p = "#=";
    for (std::size_t k = 0; k < s.priorityOrder.size(); ++k) {
      p += (k ? "," : "") + std::to_string(s.priorityOrder[k]);
    }
    parts.push_back(p);
  }
  if (s.muteSet != d.muteSet) {
    std::string m = "M=";
    for (std::size_t c = 0; c < s.muteSet.size(); ++c) {
      // A size above 2 means a number already follows "M=", so indexes 0 and 9 give "M=0,9".
      if (s.muteSet[c]) m += (m.size() > 2 ? "," : "") + std::to_string(c);
    }
    parts.push_back(m);
  }
  if (s.rhythmPartFlags != d.rhythmPartFlags) {
    // Block order, one digit per block: block 0 (channel 10) first.
    std::string r = "D=";
    // to_string makes the byte a number, not a character; positions stay readable only while flags
    // are below 10.
    for (std::uint8_t f : s.rhythmPartFlags) r += std::to_string(f);
    parts.push_back(r);
  }
  std::string line;
  for (const std::string& p : parts) line += (line.empty() ? "" : " ") + p;
  return line;
}

}  // namespace zelt2
