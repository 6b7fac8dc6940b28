#pragma once
// Shared by the truncation sweep and the fault-injection tests: songs that
// give every phase something to do, in-process runs of the whole tool, and
// the track boundaries of a song.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "io/file_system.h"
#include "rcp/rcp_file.h"
#include "support/dir_names.h"
#include "support/scratch_dir.h"
#include "support/song_builder.h"

namespace hardening {

using namespace zelt2;

using fx::Bytes;

// A song that every phase changes: notes, repeats and same-measure
// references for the counting, a GS rhythm part setting, drum-set programs
// and unknown banks for -88, bank select LSB for -X, NRPN cutoff data
// entries for -C, blank tracks for -S, and a trailer behind the tracks.
inline Bytes everyPhaseSong(int trackCountCode = 18, int bars = 2) {
  using namespace fx;
  std::vector<Event> melody;
  for (int i = 0; i < bars; ++i) {
    melody.insert(melody.end(),
                  {note(60, 48, 40), note(64, 48, 90), note(67, 96, 120), measureEnd()});
  }
  std::vector<Event> drums =
      cat({exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x1A, 0x15, 0x02, 0x84}),
           {program(9), bankProgram(3, 8), note(36, 24, 10), note(38, 24, 10), measureEnd(),
            sameMeasure(0), measureEnd()}});
  std::vector<Event> cutoff =
      cat({{bankProgram(16, 8), control(0, 8), control(32, 2), control(99, 1), control(98, 0x20),
            control(6, 70, 12), repeatStart()},
           melody,
           {repeatEnd(2), control(98, 0x20), control(6, 30, 12), measureEnd(), sameMeasure(1, 60),
            measureEnd()}});
  return SongBuilder()
      .trackCountCode(trackCountCode)
      .track(0, melody)
      .track(10, drums)
      .track(2, cutoff)
      .track(9, {program(17), note(42, 96, 5), measureEnd()})
      .trailer("RCFWZELT2 Voice Reserve installed   ")
      .bytes();
}

// Where each track ends (the offset after its end event), walking the song
// as the phases do; a song that ends inside a track gives fewer entries.
inline std::vector<std::size_t> trackEnds(const Bytes& song, int trackCount) {
  std::vector<std::size_t> ends;
  std::size_t pos = RcpHeaderSize;
  for (int t = 0; t < trackCount; ++t) {
    pos += TrackHeaderSize;
    while (pos + 4 <= song.size() && song[pos] != 0xFE) pos += 4;
    if (pos + 4 > song.size()) break;
    pos += 4;
    ends.push_back(pos);
  }
  return ends;
}

using fx::ScratchDir;

// Makes dir the working directory for the time of a test: the command line
// takes a leading "/" for an option, so the runs name their files plainly.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path old_;
};

struct RunResult {
  int code = -1;
  std::string console;
  std::string warnings;  // what went to standard error
};

// One whole run of the tool in this process: "zelt2" followed by args,
// with TMP as given and the file system fs.
inline RunResult runTool(const std::vector<std::string>& args,
                         const std::optional<std::string>& tmp = std::nullopt,
                         FileSystem& fs = realFileSystem()) {
  Arguments all{"zelt2"};
  all.insert(all.end(), args.begin(), args.end());
  std::ostringstream console;
  std::ostringstream warnings;
  RunResult r;
  RunEnvironment env{tmp, fs, console};
  env.notices = &warnings;
  r.code = runPhases(all, env);
  r.console = console.str();
  r.warnings = warnings.str();
  return r;
}

// The files of dir that are not among the expected names.
inline std::vector<std::string> strayFiles(const ScratchDir& dir,
                                           const std::vector<std::string>& expected) {
  std::vector<std::string> stray;
  for (const std::string& name : dir.entries()) {
    bool known = false;
    for (const std::string& e : expected) known = known || name == e;
    if (!known) stray.push_back(name);
  }
  return stray;
}

}  // namespace hardening
