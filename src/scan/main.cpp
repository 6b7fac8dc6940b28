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
  zelt2::DescriptorOutput results(STDOUT_FILENO);
  std::ostream out(&results);
  const char* noColor = std::getenv("NO_COLOR");
  zelt2::ScanConsole console{out,
                             std::cerr,
                             ::isatty(STDOUT_FILENO) == 1,
                             ::isatty(STDERR_FILENO) == 1,
                             noColor != nullptr && *noColor != '\0',
                             &results,
                             zelt2::lockWaitFrom(std::getenv("ZELT2_LOCK_WAIT"))};
  std::vector<std::string> args(argv, argv + argc);
  zelt2::ScanCommand parsed = zelt2::parseScanCommandLine(args, out, std::cerr);
  if (parsed.outcome != zelt2::ScanParse::Run)
    return zelt2::finishResults(console, parsed.exitCode);
  return zelt2::runScan(parsed.options, console);
}
