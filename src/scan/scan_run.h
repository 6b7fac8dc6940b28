#pragma once
// One scan: the files of the collection, analysed in parallel, written in
// the order of the input, with progress on standard error and the exit
// status.

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>

#include "scan/scan_settings.h"

namespace zelt2 {

enum ScanExit : int {
  ScanFits = 0,         // every song read fits every capacity asked for
  ScanOver = 1,         // some song is over a capacity
  ScanRefused = 2,      // some file could not be read or is no song
  ScanCommandLine = 3,  // the command line was refused
  ScanPagesFailed = 4,  // the HTML pages of --html could not be written
};

struct ScanConsole {
  std::ostream& out;
  std::ostream& err;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  bool noColorEnv = false;  // NO_COLOR is set (and not empty)
  // The width the table fits: the terminal's columns; 0 (not a terminal):
  // no limit.
  int outColumns = 0;
};

// Receives the finished JSON document (as --format json writes it) when a
// scan asks for one, for writers that need every song at once; returns an
// exit status to add (0 when it went well).
using DocumentHook = std::function<int(const nlohmann::json& document)>;

// Runs the scan and returns its exit status: the highest of ScanPagesFailed
// (with --html), ScanRefused (a file refused), ScanOver (a song over a
// capacity) and ScanFits. With --html the pages of the document (with the
// maps) are written once every song is done.
int runScan(const ScanOptions& options, const ScanConsole& console,
            const DocumentHook& documentHook = nullptr);

// The columns of the terminal on descriptor fd: its window size, else
// COLUMNS, else 80.
int terminalColumns(int fd);

}  // namespace zelt2
