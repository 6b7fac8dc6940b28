#pragma once
// The command line: DOS-style items, three file positions, option switches.
//
//   zelt2 SONG,PART,LIST -S -P1      zelt2 SONG , PART , LIST      zelt2 SONG*PART*LIST
//
// The arguments are split into items: names, separators ("," or "*", both
// kept as ",") and options ("-" or "/" and everything after it up to the end
// of its argument, so an option swallows a name written behind it in the
// same argument). The n-th separator moves the following names to the next
// file position: RCP file, part file, text file; names after a third
// separator are dropped, and a later name at a position replaces an earlier
// one.
//
// Front-end call: when the first argument is ".", or begins with "." and
// is neither a path (it holds no "/") nor the name of anything on disk, the
// second argument is the RCP file and the run only converts the cutoff
// data, quietly; no other argument is read. Any other first argument, such
// as ../songs/A.RCP, ./A.RCP or an existing .A.RCP, is a song name.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/run_settings.h"

namespace zelt2 {

// The arguments as the operating system passed them; [0] is the program path.
using Arguments = std::vector<std::string>;

// Items, the program path included, and the length of each argument.
constexpr std::size_t MaxItems = 20;
constexpr std::size_t MaxItemLength = 127;

enum class CommandLineOutcome {
  Run,        // the settings are complete
  LongUsage,  // "-H", "-h" or "-?": print the long usage, exit code 0
  Refused,    // message says why; exit code 4, nothing touched
};

struct CommandLineResult {
  CommandLineOutcome outcome = CommandLineOutcome::Run;
  std::string message;  // for Refused: one line, without the line feed
};

// Looks at the file system for a first argument such as ".A.RCP".
bool isFrontEndCall(const Arguments& args);

// Fills settings (which hold their defaults) from the arguments.
CommandLineResult parseCommandLine(const Arguments& args, RunSettings& settings);

// The item list; item 0 is the program path.
std::vector<std::string> tokenizeArguments(const Arguments& args);
void assignFileNames(const std::vector<std::string>& items, RunSettings& settings);
// Applies one option item; false when it asks for the long usage.
bool applyOption(const std::string& item, RunSettings& settings);
// "-D": channel 10 is no rhythm part any more, then every notation character
// of value marks its block (flags in GS block order) as rhythm part 1.
void applyDrumOption(RhythmPartFlags& flags, std::string_view value);

// Short form: the first line; long form: that line, an empty line and the
// option lines.
void printUsage(std::ostream& console, bool longForm);

}  // namespace zelt2
