#include "scan/scan_command_line.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "scan/help_format.h"
#include "scan/scan_run.h"
#include "scan/scan_version.h"

namespace zelt2 {

namespace {

constexpr const char* Footer = R"(Exit status:
  0  every song read fits every capacity asked for
  1  some song is over a capacity
  2  some file could not be read or is no song (the others are still reported)
  3  the command line was refused
  4  the HTML pages of --html could not be written

Examples:
  zelt2-scan song.rcp
  zelt2-scan --module sc55mk2 --capacity 32 ~/songs
  zelt2-scan --format csv ~/songs > voices.csv
  zelt2-scan --format jsonl ~/songs | jq 'select(.over[0].slots > 0) | .path'
  zelt2-scan --html pages --reserve-pattern 1 ~/songs
)";

// A module name without regard to case or hyphens: "SC-55" is "sc55".
std::string moduleNameKey(std::string name) {
  std::string key;
  for (char c : name) {
    if (c == '-') continue;
    key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return key;
}

int moduleCapacity(const std::string& name) {
  if (name == "sc55") return 24;
  if (name == "sc55mk2") return 28;
  if (name == "sc88" || name == "sc88pro") return 64;
  return 0;
}

// Splits at commas; every piece must be a whole number.
bool parseNumbers(const std::string& text, std::vector<int>& numbers) {
  numbers.clear();
  if (text.empty() || text.back() == ',') return false;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, ',')) {
    if (piece.empty() || piece.size() > 4 ||
        piece.find_first_not_of("0123456789") != std::string::npos)
      return false;
    numbers.push_back(std::stoi(piece));
  }
  return !numbers.empty();
}

}  // namespace

bool parseChannelList(const std::string& text, std::vector<int>& channels) {
  channels.clear();
  if (text.empty() || text == "none") return true;
  if (!parseNumbers(text, channels)) return false;
  for (int c : channels) {
    if (c < 1 || c > 16) return false;
  }
  return true;
}

ScanCommand parseScanCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                 std::ostream& err, int helpColumns) {
  ScanCommand result;
  ScanOptions& o = result.options;
  CLI::App app{"The voice analysis of RCP songs, one song or a whole collection.", "zelt2-scan"};
  app.footer(Footer);
  app.set_version_flag("--version", std::string("zelt2-scan ") + ScanVersion);
  auto formatter = std::make_shared<WrappingFormatter>(static_cast<std::size_t>(helpColumns));
  formatter->column_width(34);
  app.formatter(formatter);

  std::vector<std::string> capacities;
  std::vector<std::string> modules;
  std::string rhythm;
  std::string mute;
  std::string priority;
  std::string format = "table";
  std::string color = "auto";
  int unknownVoices = 2;
  int reservePattern = -1;

  app.add_option("PATH", o.paths, "Songs and folders (searched recursively)")->required();
  app.add_option("--capacity", capacities,
                 "Voices of the module, 1-255; several (comma-separated or repeated) give one "
                 "column each (default 24)")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->type_name("N");
  app.add_option("--module", modules,
                 "A module by name: sc55 (24), sc55mk2 (28), sc88, sc88pro (64)")
      ->delimiter(',')
      ->allow_extra_args(false)
      // Named as the user likes it: SC-55, sc55, SC55mkII aside.
      ->transform(CLI::IsMember({"sc55", "sc55mk2", "sc88", "sc88pro"}, moduleNameKey))
      ->type_name("NAME");
  app.add_option("--interval", o.interval, "Ticks per measure slot, 1-512 (default 192)")
      ->check(CLI::Range(1, 512))
      ->type_name("TICKS");
  app.add_option("--rhythm", rhythm,
                 "Rhythm channels, e.g. 10,11, or none (default 10; the song's own GS settings "
                 "and memo come on top)")
      ->type_name("LIST");
  app.add_option("--mute", mute, "Channels not counted, e.g. 3,4")->type_name("LIST");
  app.add_option("--priority", priority,
                 "Channels counted and served first, e.g. 10,1; the others follow in order")
      ->type_name("LIST");
  app.add_flag("--first-track-only", o.firstTrackOnly,
               "Count only the first track of each channel");
  app.add_option("--unknown-voices", unknownVoices,
                 "Voices of a bank and program the voice table does not know (default 2)")
      ->check(CLI::IsMember({0, 1, 2}))
      ->type_name("0|1|2");
  app.add_flag(
      "--no-auto-setup", [&](std::int64_t) { o.autoSetup = false; },
      "Ignore the settings a song's memo carries (@V2 line)");
  app.add_option("--reserve-pattern", reservePattern,
                 "Check the Voice Reserve of this pattern: channels given fewer voices than they "
                 "need")
      ->check(CLI::IsMember({0, 1}))
      ->type_name("0|1");
  app.add_option("--format", format, "table (default), csv, json or jsonl")
      ->check(CLI::IsMember({"table", "csv", "json", "jsonl"}))
      ->type_name("FORMAT");
  app.add_flag("--map", o.map, "JSON: add the whole measure voice map (and the reserve)");
  app.add_flag("--only-over", o.onlyOver,
               "Print only the songs over a capacity (the summary still counts every song)");
  app.add_option("--html", o.htmlDir,
                 "Write a page per song with a picture of its voice map into DIR (made when "
                 "missing), and an index.html for several songs")
      ->type_name("DIR");
  app.add_option("--color", color, "Colour over-capacity figures: auto (default), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  app.add_option("-j,--jobs", o.jobs, "Songs analysed at once (default: the number of cores)")
      ->check(CLI::Range(1, 1024))
      ->type_name("N");
  app.add_flag("-q,--quiet", o.quiet, "No progress bar");
  app.add_flag("--follow", o.follow, "Follow folders linked by symbolic links");

  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    std::vector<int> numbers;
    o.capacities.clear();
    for (const std::string& c : capacities) {
      if (!parseNumbers(c, numbers) || numbers[0] < 1 || numbers[0] > 255)
        throw CLI::ValidationError("--capacity", c + " is not a capacity from 1 to 255");
      o.capacities.push_back(numbers[0]);
    }
    for (const std::string& m : modules) o.capacities.push_back(moduleCapacity(m));
    if (o.capacities.empty()) o.capacities.push_back(DefaultVoiceCapacity);
    if (app.count("--rhythm") > 0) {
      std::vector<int> channels;
      if (!parseChannelList(rhythm, channels))
        throw CLI::ValidationError("--rhythm", rhythm + " is not a list of channels 1-16");
      o.rhythm = channels;
    }
    if (!parseChannelList(mute, o.mute))
      throw CLI::ValidationError("--mute", mute + " is not a list of channels 1-16");
    if (!parseChannelList(priority, o.priority))
      throw CLI::ValidationError("--priority", priority + " is not a list of channels 1-16");
    o.unknownVoices = unknownVoices;
    if (reservePattern >= 0) o.reservePattern = reservePattern;
    o.format = format == "csv"     ? ScanFormat::Csv
               : format == "json"  ? ScanFormat::Json
               : format == "jsonl" ? ScanFormat::Jsonl
                                   : ScanFormat::Table;
    o.color = color == "always"  ? ColorMode::Always
              : color == "never" ? ColorMode::Never
                                 : ColorMode::Auto;
    if (o.format == ScanFormat::Table || o.format == ScanFormat::Csv) o.map = false;
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    result.outcome = ScanParse::Done;
    return result;
  } catch (const CLI::CallForVersion&) {
    out << "zelt2-scan " << ScanVersion << "\n";
    result.outcome = ScanParse::Done;
    return result;
  } catch (const CLI::ParseError& e) {
    err << "zelt2-scan: " << e.what() << "\n"
        << "Run with --help for the options.\n";
    result.outcome = ScanParse::Refused;
    result.exitCode = ScanCommandLine;
    return result;
  }
  return result;
}

}  // namespace zelt2
