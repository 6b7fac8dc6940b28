#pragma once
// One run of the tool: the banner, the command line, the files, the
// information lines, then the phases in their fixed order (expansion,
// counting, reports, part file, install, converters), and the exit code.
// The phases that change the song form one rewrite chain (rcp/rewrite.h):
// the song is replaced once, at the very end, when everything else has
// succeeded; a run that fails leaves it as it was.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/command_line.h"
#include "io/byte_stream.h"
#include "io/file_system.h"
#include "io/status.h"
#include "rcp/channels.h"
#include "rcp/rewrite.h"

namespace zelt2 {

enum ExitCode : int {
  ExitOk = 0,             // the run went through, or a usage text was printed
  ExitFileNotFound = 1,   // "file not found." (and the cause, when the song is there)
  ExitNotRcp = 2,         // "%s isn't RCPfile.", or a file too large for a song
  ExitNoSuchTrack = 3,    // "tr.%d not exist."
  ExitCommandLine = 4,    // too many items, an argument too long, -I outside 1..512
  ExitOutputFile = 5,     // the part file or the text file cannot be created or written
  ExitRewriteFailed = 6,  // the song could not be rewritten; it is unchanged
  ExitReadError = 7,      // a file could not be read; nothing was written from it
};

// The exit code of a run that ends with a Status of this kind: the one
// table from failures to exit codes.
int exitCodeFor(StatusKind kind);

// What a run is handed: the TMP setting, the file system and the console.
struct RunEnvironment {
  std::optional<std::string> tmp;  // TMP; unset or empty: temporary files beside the song
  FileSystem& fs;
  std::ostream& console;  // every line, messages of failures included
  // The rewriting phases run as one pass over the song (OnePass), or each
  // through a temporary file of its own (Plain, the reference).
  ChainMode rewriteMode = ChainMode::OnePass;
  // How long a run that rewrites the song waits for another run that holds
  // it (ZELT2_LOCK_WAIT), and where it says that it waits and gives the
  // warnings after which it goes on, one line each ("zelt2: warning: ..."):
  // a song replaced whose folder could not be synced, a song that sends
  // its own Voice Reserve under -S (standard error; none: not a word).
  std::chrono::milliseconds lockWait = DefaultLockWait;
  std::ostream* notices = nullptr;
};

// Parses the arguments, runs the phases and returns the exit code.
int runPhases(int argc, char** argv, const RunEnvironment& env);
int runPhases(const Arguments& args, const RunEnvironment& env);

// ESC[7m "ZELT2.EXE" ESC[0m "  Tessalind II  Version 1.43", the attribution, "\n".
void printBanner(std::ostream& console);

// Opens the song (openSong: regular files only, no lock). A name
// without any "." (in its directory part included) is tried with ".RCP",
// ".R36", ".rcp" and ".r36" appended, in that order, never bare; a name
// with a "." is opened as it stands. NotFound when nothing opens: "file not
// found.", followed on a second line by the cause when a file was there but
// could not be opened (permission denied, not a regular file), else by the
// names tried ("names tried: SONG.RCP, SONG.R36, SONG.rcp, SONG.r36").
struct NamedSong {
  std::string name;  // the name that opened
  OpenedSong song;
};
Result<NamedSong> openRcpFile(FileSystem& fs, const std::string& rcpName);

// The part file name as it is created: ".PRT" appended to a name without
// any ".".
std::string partFileName(const std::string& prtName);

// "Priority Tr. " and the 16 entries: channel indexes 0-8 as 1-9, 9 as 0,
// 10-15 as themselves, anything else (NoChannel) as nothing; each number
// followed by a blank; then "\n".
std::string priorityLine(const PriorityOrder& order);

}  // namespace zelt2
