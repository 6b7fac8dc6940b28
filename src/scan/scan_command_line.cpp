#include "scan/scan_command_line.h"

#include <CLI/CLI.hpp>
#include <array>
#include <functional>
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
  5  the results could not be written to standard output

Examples:
  zelt2-scan song.rcp
  zelt2-scan --module sc55mk2 --capacity 32 ~/songs
  zelt2-scan --format csv ~/songs > voices.csv
  zelt2-scan --format jsonl ~/songs | jq 'select(.over[0].slots > 0) | .path'
  zelt2-scan --html pages --reserve-pattern 1 ~/songs
  zelt2-scan --model sounding --module sc55 --format json ~/songs
)";

// A value an option takes by name.
template <typename T>
struct Choice {
  const char* name;
  T value;
};

// The tables of the options that take a name; each name is written here
// only, and the help, the check and the meaning come from the table.
// A module: its voices, its ports (an SC-88 class module has two, 32
// parts), and the tones a count with its table takes (no voice list of the
// SC-88Pro was found: it takes the SC-88's).
struct Module {
  int capacity;
  int ports;
  ToneModule tones;
};
constexpr std::array<Choice<Module>, 4> Modules{{{"sc55", {24, 1, ToneModule::Sc55}},
                                                 {"sc55mk2", {28, 1, ToneModule::Sc55mk2}},
                                                 {"sc88", {64, 2, ToneModule::Sc88}},
                                                 {"sc88pro", {64, 2, ToneModule::Sc88}}}};
constexpr std::array<Choice<VoiceTableChoice>, 2> VoiceTables{
    {{"module", VoiceTableChoice::Module}, {"builtin", VoiceTableChoice::Builtin}}};
constexpr std::array<Choice<int>, 2> PartCounts{{{"16", 16}, {"32", 32}}};
constexpr std::array<Choice<SlotMode>, 2> SlotNames{
    {{"measure", SlotMode::Measure}, {"beat", SlotMode::Beat}}};
constexpr std::array<Choice<ScanFormat>, 4> Formats{{{"table", ScanFormat::Table},
                                                     {"csv", ScanFormat::Csv},
                                                     {"json", ScanFormat::Json},
                                                     {"jsonl", ScanFormat::Jsonl}}};
constexpr std::array<Choice<CountModel>, 2> CountModels{
    {{"classic", CountModel::Classic}, {"sounding", CountModel::Sounding}}};
constexpr std::array<Choice<StealPolicy>, 3> StealPolicies{
    {{"oldest", StealPolicy::Oldest},
     {"released-first", StealPolicy::ReleasedFirst},
     {"reserve", StealPolicy::Reserve}}};
constexpr std::array<Choice<ColorMode>, 3> ColorModes{
    {{"auto", ColorMode::Auto}, {"always", ColorMode::Always}, {"never", ColorMode::Never}}};

// Every bad value is refused with the same message, "--option: VALUE is
// not WHAT". accept may rewrite the value into the form CLI11 reads.
CLI::Validator refusedUnless(std::function<bool(std::string&)> accept, const std::string& what,
                             const std::string& description) {
  return {[accept = std::move(accept), what](std::string& value) {
            const std::string given = value;
            return accept(value) ? std::string() : given + " is not " + what;
          },
          description};
}

// A folder name: not empty, which would silently write no pages.
CLI::Validator folderName() {
  return {[](std::string& value) {
            return value.empty() ? std::string("the folder name is empty") : std::string();
          },
          ""};
}

// A number CLI11 reads (as every other int option: decimal, 0x hex, 0
// octal) from lo to hi. The help shows CLI11's range, or description.
CLI::Validator numberFrom(int lo, int hi, const std::string& description = "") {
  const CLI::Range range(lo, hi);
  return refusedUnless([range](std::string& value) { return range(value).empty(); },
                       "a number from " + std::to_string(lo) + " to " + std::to_string(hi),
                       description.empty() ? range.get_description() : description);
}

// A capacity: 1 to 255 in decimal digits (at most four, so "0024" is 24),
// handed on without its leading zeros so that CLI11 does not read octal.
CLI::Validator capacityNumber() {
  const CLI::Range range(1, 255);
  return refusedUnless(
      [range](std::string& value) {
        if (value.empty() || value.size() > 4 ||
            value.find_first_not_of("0123456789") != std::string::npos || !range(value).empty()) {
          return false;
        }
        value = std::to_string(std::stoi(value));
        return true;
      },
      "a number from 1 to 255", "");
}

CLI::Validator channelListCheck() {
  return refusedUnless(
      [](std::string& value) {
        std::vector<int> channels;
        return parseChannelList(value, channels);
      },
      "a list of channels from 1 to 16", "");
}

// How a name is matched with a table's: as it stands, or without regard to
// case or hyphens, as users write module names ("SC-55" is "sc55").
enum class Spelling { Exact, Loose };

std::string spelled(const std::string& name, Spelling spelling) {
  if (spelling == Spelling::Exact) return name;
  std::string key;
  for (char c : name) {
    if (c == '-') continue;
    key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return key;
}

template <typename T, std::size_t N>
const T* valueOf(const std::array<Choice<T>, N>& table, const std::string& name,
                 Spelling spelling = Spelling::Exact) {
  const std::string key = spelled(name, spelling);
  for (const Choice<T>& c : table) {
    if (key == c.name) return &c.value;
  }
  return nullptr;
}

// "a, b, c" or "{a,b,c}" (as CLI11 shows a set in the help).
template <typename T, std::size_t N>
std::string namesOf(const std::array<Choice<T>, N>& table, const char* separator) {
  std::string out;
  for (const Choice<T>& c : table) out += (out.empty() ? "" : separator) + std::string(c.name);
  return out;
}

template <typename T, std::size_t N>
CLI::Validator oneOf(const std::array<Choice<T>, N>& table, Spelling spelling = Spelling::Exact) {
  return refusedUnless(
      [&table, spelling](std::string& value) { return valueOf(table, value, spelling) != nullptr; },
      "one of " + namesOf(table, ", "), "{" + namesOf(table, ",") + "}");
}

// An option that takes one name of table and sets target to its value.
template <typename T, std::size_t N>
CLI::Option* addChoice(CLI::App& app, const std::string& name, T& target,
                       const std::array<Choice<T>, N>& table, const std::string& help) {
  return app
      .add_option_function<std::string>(
          name, [&target, &table](const std::string& v) { target = *valueOf(table, v); }, help)
      ->check(oneOf(table));
}

// An option that takes a list of channels.
CLI::Option* addChannels(CLI::App& app, const std::string& name,
                         std::function<void(std::vector<int>)> set, const std::string& help) {
  return app
      .add_option_function<std::string>(
          name,
          [set = std::move(set)](const std::string& v) {
            std::vector<int> channels;
            parseChannelList(v, channels);
            set(channels);
          },
          help)
      ->check(channelListCheck())
      ->type_name("LIST");
}

// "sc55 (24), sc55mk2 (28), sc88, sc88pro (64)": names of the same
// capacity share it.
std::string moduleHelp() {
  std::string out = "A module by name: ";
  for (std::size_t i = 0; i < Modules.size(); ++i) {
    out += Modules[i].name;
    const bool last = i + 1 == Modules.size();
    if (last || Modules[i + 1].value.capacity != Modules[i].value.capacity) {
      out += " (" + std::to_string(Modules[i].value.capacity) + ")";
    }
    if (!last) out += ", ";
  }
  return out + "; the first one's own tones are counted (see --voice-table)";
}

// Whether the counts take the first module's own tones: with a module
// named, unless the built-in table is asked for.
bool moduleTable(const Capacities& caps) {
  return caps.voiceTable.value_or(caps.modules.empty()
                                      ? VoiceTableChoice::Builtin
                                      : VoiceTableChoice::Module) == VoiceTableChoice::Module;
}

}  // namespace

void addCountOptions(CLI::App& app, ScanOptions& o, Capacities& caps) {
  app.add_option("--capacity", caps.numbers,
                 "Voices of the module, 1-255; several (comma-separated or repeated) give one "
                 "column each (default 24)")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->transform(capacityNumber())
      ->type_name("N");
  app.add_option("--module", caps.modules, moduleHelp())
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(oneOf(Modules, Spelling::Loose))
      ->type_name("NAME");
  app.add_option_function<int>(
         "--interval",
         [&o](int ticks) {
           o.interval = ticks;
           o.slots = {SlotMode::Fixed, ticks};
         },
         "Another name for --slots TICKS")
      ->check(numberFrom(1, 512))
      ->type_name("TICKS");
  // Defined after --interval, so that it has the last word.
  app.add_option_function<std::string>(
         "--slots",
         [&o](const std::string& v) {
           if (const SlotMode* mode = valueOf(SlotNames, v)) {
             o.slots.mode = *mode;
           } else {
             o.interval = std::stoi(v);
             o.slots = {SlotMode::Fixed, o.interval};
           }
         },
         "Slots of the map: measure, beat or a width in ticks, 1-512 (default: 192 ticks for "
         "RCP 2.0 songs, measure for G36 and SMF songs)")
      ->check(refusedUnless(
          [](std::string& value) {
            return valueOf(SlotNames, value) != nullptr || numberFrom(1, 512)(value).empty();
          },
          "measure, beat or a number from 1 to 512", ""))
      ->type_name("measure|beat|TICKS");
  addChoice(app, "--parts", o.parts, PartCounts,
            "Parts of the map: 16 (port B counted with port A) or 32 (two ports; the default "
            "when the first --module is sc88 or sc88pro)")
      ->type_name("16|32");
  addChannels(
      app, "--rhythm", [&o](std::vector<int> c) { o.rhythm = std::move(c); },
      "Rhythm channels, e.g. 10,11, or none (default 10; the song's own GS settings and memo "
      "come on top)");
  addChannels(
      app, "--mute", [&o](std::vector<int> c) { o.mute = std::move(c); },
      "Channels not counted, e.g. 3,4");
  addChannels(
      app, "--priority", [&o](std::vector<int> c) { o.priority = std::move(c); },
      "Channels counted and served first, e.g. 10,1; the others follow in order");
  app.add_flag("--first-track-only", o.firstTrackOnly,
               "Count only the first track of each channel");
  app.add_option_function<std::string>(
         "--voice-table",
         [&caps](const std::string& v) { caps.voiceTable = *valueOf(VoiceTables, v); },
         "module: the voices of the first module's own tones (the default with --module); "
         "builtin: the built-in table, as zelt2 counts (the default without)")
      ->check(oneOf(VoiceTables))
      ->type_name("TABLE");
  CLI::Option* unknownVoices =
      app.add_option("--unknown-voices", o.unknownVoices,
                     "Voices of a bank and program the built-in voice table does not know "
                     "(default 2)")
          ->check(numberFrom(0, 2, "{0,1,2}"))
          ->type_name("0|1|2");
  // A module's table knows every tone it has: it takes no --unknown-voices.
  app.parse_complete_callback([&caps, unknownVoices] {
    if (!moduleTable(caps)) return;
    if (caps.modules.empty()) {
      throw CLI::ValidationError("--voice-table", "module needs a module named by --module");
    }
    if (unknownVoices->count() > 0) {
      throw CLI::ValidationError("--unknown-voices",
                                 "applies to the built-in voice table only: a module's table "
                                 "knows every tone it has (add --voice-table builtin)");
    }
  });
  app.add_flag(
      "--no-auto-setup", [&o](std::int64_t) { o.autoSetup = false; },
      "Ignore the settings a song's memo carries (@V2 line)");
  app.add_option_function<int>(
         "--reserve-pattern", [&o](int pattern) { o.reservePattern = pattern; },
         "Check the Voice Reserve of this pattern: channels given fewer voices than they need")
      ->check(numberFrom(0, 1, "{0,1}"))
      ->type_name("0|1");
}

namespace {

// zelt2-scan's own count beside the classic one (zelt2-export names its
// steal policy itself).
void addModelOptions(CLI::App& app, ScanOptions& o) {
  addChoice(app, "--model", o.model, CountModels,
            "classic (default): each note's voices for its gate, the busiest tick of each "
            "channel; sounding: beside it, the voices that sound (release tails, drum decay, "
            "pedals) and the notes the module cuts")
      ->type_name("MODEL");
  addChoice(app, "--steal", o.steal, StealPolicies,
            "With --model sounding, the notes stopped past the capacity: oldest (default), "
            "released-first, or reserve (parts over their Voice Reserve, the last of "
            "--priority first)")
      ->type_name("POLICY");
  app.add_flag("--advise", o.advise,
               "Plan port A's Voice Reserve on the sounding model, compare the held-note cuts "
               "of each way to reserve, and say per slot what still cuts (implies --model "
               "sounding)");
}

// What is written and how the run goes.
void addOutputOptions(CLI::App& app, ScanOptions& o) {
  addChoice(app, "--format", o.format, Formats, "table (default), csv, json or jsonl")
      ->type_name("FORMAT");
  app.add_flag("--map", o.map, "JSON: add the whole measure voice map (and the reserve)");
  app.add_flag("--only-over", o.onlyOver,
               "Print only the songs over a capacity (the summary still counts every song)");
  app.add_option("--html", o.htmlDir,
                 "Write a page per song with a picture of its voice map into DIR (made when "
                 "missing), and an index.html for several songs")
      ->check(folderName())
      ->type_name("DIR");
  addChoice(app, "--color", o.color, ColorModes,
            "Colour over-capacity figures: auto (default), always, never")
      ->type_name("WHEN");
  app.add_option("-j,--jobs", o.jobs, "Songs analysed at once (default: the number of cores)")
      ->check(numberFrom(1, 1024))
      ->type_name("N");
  app.add_flag("-q,--quiet", o.quiet, "No progress bar");
  app.add_flag("--follow", o.follow, "Follow folders linked by symbolic links");
}

}  // namespace

void finishCountOptions(const Capacities& caps, ScanOptions& o) {
  // The capacities in their columns' order: the numbers, then the modules;
  // 24 when none is given.
  o.capacities = caps.numbers;
  for (const std::string& m : caps.modules) {
    o.capacities.push_back(valueOf(Modules, m, Spelling::Loose)->capacity);
  }
  if (o.capacities.empty()) o.capacities.push_back(DefaultVoiceCapacity);
  // The first module named decides the parts; later ones only add capacities.
  o.twoPortModule =
      !caps.modules.empty() && valueOf(Modules, caps.modules[0], Spelling::Loose)->ports == 2;
  // It sets the tables too (the parse refused a module table without one).
  if (moduleTable(caps) && !caps.modules.empty()) {
    o.tones = valueOf(Modules, caps.modules[0], Spelling::Loose)->tones;
  }
}

bool parseChannelList(const std::string& text, std::vector<int>& channels) {
  channels.clear();
  if (text.empty() || text == "none") return true;
  if (text.back() == ',') return false;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, ',')) {
    if (piece.empty() || piece.size() > 4 ||
        piece.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const int channel = std::stoi(piece);
    if (channel < 1 || channel > 16) return false;
    channels.push_back(channel);
  }
  return true;
}

CommandLineEnd parseOrAnswer(CLI::App& app, const std::vector<std::string>& args,
                             const char* program, std::ostream& out, std::ostream& err) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return CommandLineEnd::Answered;
  } catch (const CLI::CallForVersion&) {
    out << program << " " << ScanVersion << "\n";
    return CommandLineEnd::Answered;
  } catch (const CLI::ParseError& e) {
    err << program << ": " << e.what() << "\n"
        << "Run with --help for the options.\n";
    return CommandLineEnd::Refused;
  }
  return CommandLineEnd::Run;
}

ScanCommand parseScanCommandLine(const std::vector<std::string>& args, std::ostream& out,
                                 std::ostream& err, int helpColumns) {
  ScanCommand result;
  ScanOptions& o = result.options;
  CLI::App app{
      "The voice analysis of RCP, G36 and Standard MIDI File songs, one song or a whole "
      "collection.",
      "zelt2-scan"};
  app.footer(Footer);
  app.set_version_flag("--version", std::string("zelt2-scan ") + ScanVersion);
  auto formatter = std::make_shared<WrappingFormatter>(static_cast<std::size_t>(helpColumns));
  formatter->column_width(34);
  app.formatter(formatter);
  app.add_option("PATH", o.paths, "Songs and folders (searched recursively)")->required();
  Capacities caps;
  addCountOptions(app, o, caps);
  addModelOptions(app, o);
  addOutputOptions(app, o);

  switch (parseOrAnswer(app, args, "zelt2-scan", out, err)) {
    case CommandLineEnd::Run:
      break;
    case CommandLineEnd::Answered:
      result.outcome = ScanParse::Done;
      return result;
    case CommandLineEnd::Refused:
      result.outcome = ScanParse::Refused;
      result.exitCode = ScanCommandLine;
      return result;
  }
  finishCountOptions(caps, o);
  // The advice is counted on the sounding model.
  if (o.advise) o.model = CountModel::Sounding;
  // Only JSON carries a map.
  if (o.format == ScanFormat::Table || o.format == ScanFormat::Csv) o.map = false;
  return result;
}

}  // namespace zelt2
