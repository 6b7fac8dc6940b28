#pragma once
// Shared pieces of the end-to-end tests: the console lines the program
// prints before its phases, and a few songs.

#include <string>
#include <utility>
#include <vector>

#include "rcp/rewrite.h"
#include "report/version.h"
#include "support/run_binary.h"
#include "support/song_builder.h"

namespace e2e {

using namespace zelt2;

inline std::string banner() {
  return std::string("\x1b[7mZELT2.EXE\x1b[0m  Tessalind II  Version ") + ProgramVersion + "  " +
         ProgramAttribution + "\n";
}

inline const std::string ShortUsage =
    "usage ZELT2 [-Vnn][-Dnn][-T][-0/1/2][-Pn][-Snn][-88] RCPfile,PRTfile,TXTfile\n";

inline const std::string DefaultDrums = "Drum ch. 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 \n";

// The information lines, from "TITLE:" to the file type:
//   Info("SONG.RCP").prt("SONG.PRT").pattern(1).str()
class Info {
 public:
  explicit Info(std::string rcp) : rcp_(std::move(rcp)) {}
  Info& prt(std::string v) { return set(prt_, std::move(v)); }
  Info& text(std::string v) { return set(text_, std::move(v)); }
  // Blank-padded to 64 bytes, as the builder stores it.
  Info& title(std::string v) { return set(title_, std::move(v)); }
  // The "Interval: " and "Priority Tr. " lines.
  Info& settingsLines(std::string v) { return set(settingsLines_, std::move(v)); }
  Info& pattern(int v) {
    pattern_ = v;
    return *this;
  }
  Info& drums(std::string v) { return set(drums_, std::move(v)); }
  Info& fileType(std::string v) { return set(fileType_, std::move(v)); }

  std::string str() const {
    std::string title = title_;
    if (title.size() < 64) title.resize(64, ' ');
    return "TITLE:" + title + "\nRCP : " + rcp_ + "\nPRT : " + prt_ + "\nTEXT: " + text_ + "\n" +
           settingsLines_ + "EX.Type: " + std::to_string(pattern_) + "\n" + drums_ + fileType_;
  }

 private:
  Info& set(std::string& field, std::string v) {
    field = std::move(v);
    return *this;
  }
  std::string rcp_, prt_, text_;
  std::string title_ = "TEST SONG";
  std::string settingsLines_;
  int pattern_ = 0;
  std::string drums_ = DefaultDrums;
  std::string fileType_ = "Filetype : 18 track version\n";
};

inline std::string operator+(const std::string& a, const Info& b) {
  return a + b.str();
}
inline std::string operator+(const Info& a, const std::string& b) {
  return a.str() + b;
}
inline std::string operator+(const Info& a, const char* b) {
  return a.str() + b;
}

// Channel 1 plays a chord in its first measure; every other track is blank.
inline fx::Bytes smallSong() {
  using namespace fx;
  return SongBuilder()
      .track(0, {note(60, 0, 96), note(64, 0, 96), note(67, 96, 96), rest(96), measureEnd()})
      .bytes();
}

// All 18 tracks hold a note: no track is blank.
inline fx::Bytes fullSong() {
  using namespace fx;
  SongBuilder b;
  for (int t = 0; t < 18; ++t) b.track(t % 16, {note(60, 48, 24), measureEnd()});
  return b.bytes();
}

inline std::string text(const fx::Bytes& b) {
  return std::string(b.begin(), b.end());
}

inline bool endsWith(const fx::Bytes& b, const std::string& tail) {
  return b.size() >= tail.size() && text(b).compare(b.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace e2e
