#pragma once
// One scan: the files of the collection, analysed in parallel, written in
// the order of the input, with progress on standard error and the exit
// status.

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>

#include "io/file_lock.h"
#include "scan/scan_settings.h"

namespace zelt2 {

enum ScanExit : int {
  ScanFits = 0,          // every song read fits every capacity asked for
  ScanOver = 1,          // some song is over a capacity
  ScanRefused = 2,       // some file could not be read or is no song
  ScanCommandLine = 3,   // the command line was refused
  ScanPagesFailed = 4,   // the HTML pages of --html could not be written
  ScanOutputFailed = 5,  // the results could not be written to standard output
};

class DescriptorOutput;

struct ScanConsole {
  std::ostream& out;
  std::ostream& err;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  bool noColorEnv = false;  // NO_COLOR is set (and not empty)
  // The buffer under out, which knows why a write to it failed; none: the
  // cause is not known (EIO is told).
  const DescriptorOutput* outDevice = nullptr;
  // How long a scan with --html waits for another scan that writes into
  // the same folder (ZELT2_LOCK_WAIT).
  std::chrono::milliseconds lockWait = DefaultLockWait;
  // The width the table fits: the terminal's columns; 0 (not a terminal):
  // no limit.
  int outColumns = 0;
};

// Receives the finished JSON document (as --format json writes it) when a
// scan asks for one, for writers that need every song at once; returns an
// exit status to add (0 when it went well).
using DocumentHook = std::function<int(const nlohmann::json& document)>;

// Runs the scan and returns its exit status: the highest of
// ScanOutputFailed (standard output could not be written: the scan stops
// there), ScanPagesFailed (with --html), ScanRefused (a file refused),
// ScanOver (a song over a capacity) and ScanFits. With --html each song's
// page (with its map) is written as soon as the song is done, in the order
// of the input, and the index once every song is done (PageFolder).
int runScan(const ScanOptions& options, const ScanConsole& console,
            const DocumentHook& documentHook = nullptr);

// Flushes standard output and returns the status of the run with it: when
// out has failed, "zelt2-scan: cannot write the results: CAUSE" on
// standard error and the higher of status and ScanOutputFailed. A reader
// that closed the pipe (EPIPE) gets no message, as for any filter.
// ScanCommandLine stands alone.
int finishResults(const ScanConsole& console, int status);

// The columns of the terminal on descriptor fd: its window size, else
// COLUMNS, else 80.
int terminalColumns(int fd);

}  // namespace zelt2
