#pragma once
// One run of the tool: the banner, the command line, the files, the
// information lines, then the phases in their fixed order (counting,
// reports, part file, install, converters), and the exit code.

#include <memory>
#include <ostream>
#include <string>

#include "app/command_line.h"
#include "rcp/byte_stream.h"
#include "rcp/channels.h"
#include "rcp/status.h"

namespace zelt2 {

enum ExitCode : int {
  ExitOk = 0,             // the run went through, or a usage text was printed
  ExitFileNotFound = 1,   // "file not found."
  ExitNotRcp = 2,         // "%s isn't RCPfile."
  ExitNoSuchTrack = 3,    // "tr.%d not exist."
  ExitCommandLine = 4,    // too many items, an argument too long, -I outside 1..512
  ExitOutputFile = 5,     // the part file or the text file cannot be created or written
  ExitRewriteFailed = 6,  // a phase that rewrites the song failed; the song is unchanged
};

// Parses the arguments, runs the phases and returns the exit code. Every
// line, messages of failures included, goes to console.
int runPhases(int argc, char** argv, std::ostream& console);
int runPhases(const Arguments& args, std::ostream& console);

// ESC[7m "ZELT2.EXE" ESC[0m "  Tessalind II  Version 1.43", the attribution, "\n".
void printBanner(std::ostream& console);

// Opens the song for reading. A name without any "." (in its directory part
// included) is tried with ".RCP", ".R36", ".rcp" and ".r36" appended, in
// that order, never bare; the name that opened replaces rcpName. A name with
// a "." is opened as it stands. Directories do not count as files. Null when
// nothing opens.
std::unique_ptr<ReadStream> openRcpFile(std::string& rcpName);

// The part file name as it is created: ".PRT" appended to a name without
// any ".".
std::string partFileName(const std::string& prtName);

// The 1-based number of the first track whose size field says 48, from
// FirstTrackPosition; 0 when there is none (or the song ends first).
int findBlankTrack(ReadStream& in, int trackCount);

// "Priority Tr. " and the 16 entries: channel indexes 0-8 as 1-9, 9 as 0,
// 10-15 as themselves, anything else (NoChannel) as nothing; each number
// followed by a blank; then "\n".
std::string priorityLine(const PriorityOrder& order);

}  // namespace zelt2
