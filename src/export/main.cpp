// zelt2-export: a song as a Standard MIDI File with its Voice Reserve in
// front, and the reserve as raw exclusive messages.
#include <iostream>
#include <string>
#include <vector>

#include "export/export_command_line.h"
#include "export/export_run.h"
#include "io/file_system.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv, argv + argc);
  zelt2::ExportCommand parsed = zelt2::parseExportCommandLine(args, std::cout, std::cerr);
  if (parsed.outcome != zelt2::ExportParse::Run) {
    std::cout.flush();
    return parsed.exitCode;
  }
  // A run stopped by a signal leaves no temporary file behind.
  zelt2::installSignalCleanup();
  const int status = zelt2::runExport(parsed.options, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
