#pragma once
// zelt2-export's command line (CLI11): its own options, zelt2-scan's
// counting options (scan/scan_command_line.h), --help with the exit
// statuses, --version.

#include <ostream>
#include <string>
#include <vector>

#include "export/export_run.h"

namespace zelt2 {

enum class ExportParse { Run, Done, Refused };

struct ExportCommand {
  ExportParse outcome = ExportParse::Run;
  int exitCode = 0;  // for Done and Refused
  ExportOptions options;
};

// Parses args (args[0] is the program). --help and --version print to out
// and give Done with exit code 0; a refused command line prints its
// message and a hint to err and gives Refused with exit code 3.
ExportCommand parseExportCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err);

}  // namespace zelt2
