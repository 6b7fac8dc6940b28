// zelt2-scan: the voice analysis of one song or of a whole collection.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "scan/scan_command_line.h"
#include "scan/scan_run.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv, argv + argc);
  const bool outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  const int columns = outIsTerminal ? zelt2::terminalColumns(STDOUT_FILENO) : 0;
  // Not a terminal: the help is wrapped as for the usual 80 columns.
  zelt2::ScanCommand parsed =
      zelt2::parseScanCommandLine(args, std::cout, std::cerr, columns > 0 ? columns : 80);
  if (parsed.outcome != zelt2::ScanParse::Run) {
    std::cout.flush();
    return parsed.exitCode;
  }
  const char* noColor = std::getenv("NO_COLOR");
  zelt2::ScanConsole console{std::cout,
                             std::cerr,
                             outIsTerminal,
                             ::isatty(STDERR_FILENO) == 1,
                             noColor != nullptr && *noColor != '\0',
                             columns};
  const int status = zelt2::runScan(parsed.options, console);
  std::cout.flush();
  return status;
}
