// zelt2-scan: the voice analysis of one song or of a whole collection.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "scan/descriptor_output.h"
#include "scan/scan_command_line.h"
#include "scan/scan_run.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // The stream buffer is declared before the stream that uses it, so it is destroyed after it.
  zelt2::DescriptorOutput results(STDOUT_FILENO);
  std::ostream out(&results);
  // NO_COLOR set to an empty string counts as not set, as the test of its first character below
  // shows.
  const char* noColor = std::getenv("NO_COLOR");
  const bool outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  // 0 stands for output that is not a terminal; the help then falls back to 80 columns.
  const int columns = outIsTerminal ? zelt2::terminalColumns(STDOUT_FILENO) : 0;
  zelt2::ScanConsole console{out,
                             std::cerr,
                             outIsTerminal,
                             ::isatty(STDERR_FILENO) == 1,
                             noColor != nullptr && *noColor != '\0',
                             &results,
                             zelt2::lockWaitFrom(std::getenv("ZELT2_LOCK_WAIT")),
                             columns};
  std::vector<std::string> args(argv, argv + argc);
  // Not a terminal: the help is wrapped as for the usual 80 columns.
  zelt2::ScanCommand parsed =
      zelt2::parseScanCommandLine(args, out, std::cerr, columns > 0 ? columns : 80);
  // The parser was given out and may have written to it, so this path also ends through
  // finishResults, which takes the parser's exit code.
  if (parsed.outcome != zelt2::ScanParse::Run)
    return zelt2::finishResults(console, parsed.exitCode);
  return zelt2::runScan(parsed.options, console);
}
