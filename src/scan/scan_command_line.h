#pragma once
// zelt2-scan's command line (CLI11): options, --help with the exit
// statuses, --version.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scan/scan_settings.h"

namespace CLI {
class App;
}

namespace zelt2 {

enum class ScanParse { Run, Done, Refused };

struct ScanCommand {
  ScanParse outcome = ScanParse::Run;
  int exitCode = 0;  // for Done and Refused
  ScanOptions options;
};

// Parses args (args[0] is the program). --help and --version print to out
// and give Done with exit code 0; --help's texts are wrapped at blanks to
// helpColumns. A refused command line prints its message and a hint to err
// and gives Refused with exit code 3.
ScanCommand parseScanCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                 std::ostream& err, int helpColumns = 80);

// The counting options, shared by the programs that count a song
// (zelt2-scan, zelt2-export): --capacity, --module, --interval, --slots,
// --parts, --rhythm, --mute, --priority, --first-track-only,
// --voice-table, --unknown-voices, --no-auto-setup, --reserve-pattern.
// What several options give at once is gathered in Capacities and set into
// the options by finishCountOptions after the parse (the parse refuses
// what they cannot mean together).
enum class VoiceTableChoice { Module, Builtin };
struct Capacities {
  std::vector<int> numbers;
  std::vector<std::string> modules;
  // --voice-table; none: the module's table when a module is named.
  std::optional<VoiceTableChoice> voiceTable;
};
void addCountOptions(CLI::App& app, ScanOptions& o, Capacities& caps);

// How the parse of a program's command line ended: the program runs, or
// --help or --version was answered on out, or the line was refused with
// one message and a hint on err ("PROGRAM: cause").
enum class CommandLineEnd { Run, Answered, Refused };
CommandLineEnd parseOrAnswer(CLI::App& app, const std::vector<std::string>& args,
                             const char* program, std::ostream& out, std::ostream& err);
void finishCountOptions(const Capacities& caps, ScanOptions& o);

// A list of MIDI channels, "10,11" (1-16); "none" or "" is the empty list.
// false for anything else.
bool parseChannelList(const std::string& text, std::vector<int>& channels);

}  // namespace zelt2
