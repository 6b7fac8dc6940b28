/*
 * Turns an argument list into an ExportCommand. The options are bound to fields of ExportOptions
 * inside the result, so the parse itself fills them in; those with named values go through
 * addNamed, which derives the check, the refusal text and the help from one table. The counting
 * options shared with zelt2-scan are registered last and completed by finishCountOptions once the
 * parse has succeeded. A command line that was answered or refused returns before that step.
 */
#include "export/export_command_line.h"

#include <CLI/CLI.hpp>
#include <utility>
#include <vector>

#include "scan/scan_command_line.h"
#include "scan/scan_version.h"

namespace zelt2 {

namespace {

constexpr const char* Footer = R"help(Exit status:
  0  the files were written
  2  the song could not be read or is no song
  3  the command line was refused
  4  an output file exists (give --force to replace it) or could not be written

Examples:
  zelt2-export song.rcp                      writes song.mid beside the song
  zelt2-export --module sc55mk2 -o out.mid song.rcp
  zelt2-export --reserve pattern1 --syx song.syx song.rcp
  amidi -p hw:1 -S "$(zelt2-export --hex --force song.rcp)"
)help";

// An option that takes one name of table and sets target to its value; any
// other value is refused as "VALUE is not one of a, b, c", as zelt2-scan
// refuses its named values.
template <typename T>
CLI::Option* addNamed(CLI::App& app, const std::string& name, T& target,
                      std::vector<std::pair<std::string, T>> table, const std::string& help) {
  // Both lists come from the table itself, so the refusal and the help name exactly the values
  // accepted: for --reset, names is "gs, none" and typeName is "gs|none".
  std::string names;
  std::string typeName;
  for (const auto& [n, v] : table) {
    names += (names.empty() ? "" : ", ") + n;
    typeName += (typeName.empty() ? "" : "|") + n;
  }
  // The table is captured by value because the callbacks run during the parse, after addNamed has
  // returned. The pointer given back points into that captured copy, so it is to be used at once
  // and not kept.
  auto find = [table](const std::string& v) -> const T* {
    for (const auto& entry : table) {
      if (entry.first == v) return &entry.second;
    }
    return nullptr;
  };
  // CLI11 runs the check before the callback, so find(v) is not null where target is assigned.
  // target is held by reference and must outlive the parse.
  return app
      .add_option_function<std::string>(
          name, [&target, find](const std::string& v) { target = *find(v); }, help)
      ->check(CLI::Validator(
          [find, names](std::string& v) {
            // To CLI11 an empty string means accepted and any other text is the error: "--reset
            // gm" gives "gm is not one of gs, none".
            return find(v) != nullptr ? std::string() : v + " is not one of " + names;
          },
          ""))
      ->type_name(typeName);
}

}  // namespace

ExportCommand parseExportCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err) {
  ExportCommand result;
  // The options registered below keep references to fields of o, so result must stay in place
  // until the parse is over.
  ExportOptions& o = result.options;
  CLI::App app{"A song (RCP, G36 or SMF) as a Standard MIDI File with its Voice Reserve in front.",
               "zelt2-export"};
  app.footer(Footer);
  app.set_version_flag("--version", std::string("zelt2-export ") + ScanVersion);
  app.get_formatter()->column_width(34);
  app.add_option("SONG", o.song, "The song (RCP, G36 or Standard MIDI File)")->required();
  app.add_option("-o,--output", o.output,
                 "The Standard MIDI File to write (default: NAME.mid beside the song)")
      ->type_name("OUT.mid");
  app.add_flag("--force", o.force, "Replace output files that exist");
  // An option that is not given leaves its field as ExportOptions initialises it. The default
  // named in the help is only text, so the two have to be changed together.
  addNamed<ReserveMode>(app, "--reserve", o.reserve,
                        {{"plan", ReserveMode::Plan},
                         {"pattern0", ReserveMode::Pattern0},
                         {"pattern1", ReserveMode::Pattern1},
                         {"none", ReserveMode::None}},
                        "The Voice Reserve put in front: plan (default: the reserve that keeps "
                        "the held-note cuts of the parts first in priority fewest under the "
                        "sounding model), pattern0, pattern1 (zelt2's patterns, changing at their "
                        "slots) or none");
  addNamed<ResetMode>(app, "--reset", o.reset, {{"gs", ResetMode::Gs}, {"none", ResetMode::None}},
                      "A GS reset at tick 0: gs (default) or none");
  app.add_option("--delay", o.delayMs,
                 "Milliseconds from the reset to the reserve and the song (default 50)")
      ->check(CLI::Range(0, 10000))
      ->type_name("MS");
  app.add_option("--syx", o.syx,
                 "Also write the reset and the reserve as raw exclusive messages (for amidi -s)")
      ->type_name("OUT.syx");
  app.add_flag("--hex", o.hex,
               "Also print the reset and the reserve, one message per line as hex bytes (for "
               "amidi -S)");
  addNamed<StealPolicy>(app, "--steal", o.steal,
                        {{"oldest", StealPolicy::Oldest},
                         {"released-first", StealPolicy::ReleasedFirst},
                         {"reserve", StealPolicy::Reserve}},
                        "Which notes the sounding model cuts past the capacity: oldest "
                        "(default), released-first or reserve, as in zelt2-scan (the plan is "
                        "always weighed under reserve, the rule of a module that keeps a reserve)");
  Capacities caps;
  addCountOptions(app, o.counting, caps);

  switch (parseOrAnswer(app, args, "zelt2-export", out, err)) {
    case CommandLineEnd::Run:
      break;
    case CommandLineEnd::Answered:
      // exitCode keeps its initial 0, and the options are not to be used.
      result.outcome = ExportParse::Done;
      return result;
    case CommandLineEnd::Refused:
      result.outcome = ExportParse::Refused;
      result.exitCode = ExportCommandLine;
      return result;
  }
  // Reached only when the parse asks for a run: caps has its parsed values by now, and outcome
  // still holds its initial Run.
  finishCountOptions(caps, o.counting);
  return result;
}

}  // namespace zelt2
