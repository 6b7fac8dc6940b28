#pragma once
// One export: the song read (never written), its reserve decided, the
// Standard MIDI File written in one step (a temporary file in the same
// folder, then a rename), the .syx file and the hex lines on request.

#include <optional>
#include <ostream>
#include <string>

#include "export/song_export.h"
#include "io/file_system.h"
#include "scan/scan_settings.h"
#include "sound/sounding_model.h"

namespace zelt2 {

enum ExportExit : int {
  ExportDone = 0,         // the files were written
  ExportSongRefused = 2,  // the song could not be read or is no song
  ExportCommandLine = 3,  // the command line was refused
  ExportWriteFailed = 4,  // an output file exists (without --force) or could not be written
};

enum class ReserveMode { Plan, Pattern0, Pattern1, None };

struct ExportOptions {
  std::string song;
  std::string output;  // empty: NAME.mid beside the song
  std::string syx;     // empty: none
  bool hex = false;
  bool force = false;
  ReserveMode reserve = ReserveMode::Plan;
  ResetMode reset = ResetMode::Gs;
  int delayMs = 50;
  StealPolicy steal = StealPolicy::Oldest;
  // The counting options, as zelt2-scan takes them.
  ScanOptions counting;
};

// NAME.mid beside the song: its extension (if any) replaced.
std::string defaultOutputPath(const std::string& song);

// Runs the export; messages go to err ("zelt2-export: FILE: cause"), the
// summary to out (with --hex, out gets the hex lines only).
int runExport(const ExportOptions& options, std::ostream& out, std::ostream& err,
              FileSystem& files = realFileSystem());

}  // namespace zelt2
