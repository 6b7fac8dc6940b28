/*
 * Turns the program's arguments into RunSettings. parseCommandLine first tests for the front-end
 * call, which skips the splitting and the size limits. Otherwise it checks the argument lengths,
 * splits them into items, and goes over the items twice: assignFileNames takes the names and
 * counts separators, then applyOption takes the options from left to right. Settings are changed
 * in place, so a later option overrides an earlier one, and a refused or usage result can leave
 * them partly filled.
 */
#include "app/command_line.h"

#include <sys/stat.h>

#include <cstdint>

#include "text/text_format.h"

namespace zelt2 {

namespace {

const char* const UsageLine =
    "usage ZELT2 [-Vnn][-Dnn][-T][-0/1/2][-Pn][-Snn][-88] RCPfile,PRTfile,TXTfile\n";

// -I, -O, -DEBUG and -H / -? are left out of the list on purpose.
const char* const OptionLines =
    "    -A          Auto Setup off\n"
    "    -C          Cutoff Frequency Convert mkII->55\n"
    "    -Dnn        Drum Part Channel(-D9)\n"
    "    -Mnn...     Mute Channel\n"
    "    -N          Voice Reserve Check Pass\n"
    "    -Pn         Exclusive Pattern(-P0)\n"
    "    -Snn        Exclusive Install in Track nn\n"
    "    -T          Voice Map Text Restrain\n"
    "    -Vnn        Sound Module Voice Capacity(-V24)\n"
    "    -X          GS bank to XG bank\n"
    "    -0/1/2      Unknown Program Voice(-2)\n"
    "    -88         SC-88 Program Convert\n"
    "    -36         Track expand(18->36)\n"
    "    -#...       Priority Channel\n";

constexpr int PriorityLetters = 16;
constexpr int MuteLetters = 16;

// An item that begins with either character is an option, so a file name cannot begin with one.
bool isOptionStart(char c) {
  return c == '-' || c == '/';
}
bool isSeparator(char c) {
  return c == ',' || c == '*';
}

// A decimal number read as the C library reads one: blanks, an optional
// sign, digits up to the first other character; no digits gives 0.
// `bits` is the value modulo 2^64 (its low bits are exact whatever its
// size); `huge` is set once the magnitude passes anything an option means.
struct OptionNumber {
  std::uint64_t bits = 0;
  bool huge = false;

  // Keeps the value modulo 256: 300 gives 44, and -1 gives 255.
  std::uint8_t low8() const { return static_cast<std::uint8_t>(bits & 0xFF); }
  // The value, or a number outside every accepted range when it is huge.
  long long value() const {
    // The top bit of bits picks the sign, but either result lies far outside the range of an
    // interval.
    if (huge) return static_cast<std::int64_t>(bits) < 0 ? -HugeValue : HugeValue;
    return static_cast<std::int64_t>(bits);
  }
  static constexpr long long HugeValue = 1'000'000'000'000LL;
};

OptionNumber readNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // One sign at most is taken, so "+-5" stops at the "-" and gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  OptionNumber n;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Tested after each digit, and never reset. The first magnitude past the limit is at most ten
    // times it plus 9, far below 2^64, so the flag is set before the sum can wrap round to a small
    // number.
    if (magnitude > static_cast<std::uint64_t>(OptionNumber::HugeValue)) n.huge = true;
  }
  // Two's complement in unsigned arithmetic: -5 becomes 2^64 - 5, whose low byte is 251.
  n.bits = negative ? ~magnitude + 1 : magnitude;
  return n;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool isFrontEndCall(const Arguments& args) {
  if (args.size() < 2) return false;
  const std::string& first = args[1];
  // Must come before the disk test, since "." exists as a folder and would pass for a song name.
  if (first == ".") return true;
  if (first.empty() || first[0] != '.') return false;
  // "../songs/A.RCP", "./A.RCP", ".hidden/A.RCP": a path, so a song name.
  if (first.find('/') != std::string::npos) return false;
  // ".A.RCP", "..": a name that is there on disk is a song name too.
  struct stat st {};
  return ::stat(first.c_str(), &st) != 0;
}

std::vector<std::string> tokenizeArguments(const Arguments& args) {
  std::vector<std::string> items;
  // Item 0 is filled even without arguments, so the loops over the items can start at 1.
  items.push_back(args.empty() ? std::string() : args[0]);
  for (std::size_t a = 1; a < args.size(); ++a) {
    const std::string& arg = args[a];
    std::size_t i = 0;
    // Each pass takes a name, a separator and an option, as far as they are there. "A-1.RCP,B.PRT"
    // gives "A-1.RCP", "," and "B.PRT": a "-" inside a name starts no option. The end of an
    // argument adds no separator.
    while (i < arg.size()) {
      if (!isOptionStart(arg[i]) && !isSeparator(arg[i])) {
        std::size_t end = arg.find_first_of(",*", i);
        if (end == std::string::npos) end = arg.size();
        items.push_back(arg.substr(i, end - i));
        i = end;
      }
      if (i < arg.size() && isSeparator(arg[i])) {
        items.push_back(",");
        ++i;
      }
      if (i < arg.size() && isOptionStart(arg[i])) {
        items.push_back(arg.substr(i));
        i = arg.size();
      }
    }
  }
  return items;
}

void assignFileNames(const std::vector<std::string>& items, RunSettings& settings) {
  // Only separators move the position, so ",,LIST" sets the text file alone, and two names in
  // separate arguments without a separator both go to the RCP file.
  int position = 0;
  for (std::size_t k = 1; k < items.size(); ++k) {
    const std::string& item = items[k];
    if (item == ",") {
      ++position;
    } else if (!item.empty() && isOptionStart(item[0])) {
      continue;
    } else if (position == 0) {
      settings.rcpName = item;
    } else if (position == 1) {
      settings.prtName = item;
    } else if (position == 2) {
      settings.textName = item;
    }
  }
}

void applyDrumOption(RhythmPartFlags& flags, std::string_view value) {
  // Done even when value is empty. Other blocks keep their marks, so a repeated -D adds to them
  // but clears block 0 again first.
  flags[0] = 0;
  for (char c : value) {
    int block = blockFromNotation(c);
    if (block >= 0) flags[static_cast<std::size_t>(block)] = 1;
  }
}

bool applyOption(const std::string& item, RunSettings& settings) {
  // A lone "-" or "/" is accepted and does nothing; past this test item[1] and substr(2) are
  // valid.
  if (item.size() < 2) return true;
  const char letter = item[1];
  const std::string_view value = std::string_view(item).substr(2);
  const char next = value.empty() ? '\0' : value[0];

  if (letter == 'i' || letter == 'I') {
    long long v = readNumber(value).value();
    // Clamped to one step outside the range, so the number fits an int and parseCommandLine can
    // still tell that it was out of range.
    settings.interval = v < MinInterval - 1   ? MinInterval - 1
                        : v > MaxInterval + 1 ? MaxInterval + 1
                                              : static_cast<int>(v);
    settings.intervalGiven = true;
  }
  // "-DEBUG" is the debug switch wherever it stands in the item, and only
  // written so; "/DEBUG" is a drum option.
  const bool debug = item.find("-DEBUG") != std::string::npos;
  if (debug) settings.debugSwitch = true;
  // Without the debug test, "-DEBUG" would clear block 0 and read "EBUG" as channel characters.
  if (!debug && (letter == 'd' || letter == 'D')) applyDrumOption(settings.rhythmPartFlags, value);
  if (letter == 'v' || letter == 'V') settings.voiceCapacity = readNumber(value).low8();
  if (letter == 's' || letter == 'S') {
    // A digit must follow at once: "-S" asks for the blank track search, while "-S0" gives track
    // 0, which means no install.
    settings.installTrack = isDigit(next) ? readNumber(value).low8() : SearchBlankTrack;
  }
  if (letter == 'x' || letter == 'X') settings.xgBankConvert = true;
  // Both characters are needed; "-8" alone changes nothing.
  if (letter == '8' && next == '8') settings.program88Convert = true;
  // Just the first character counts, so "-0/1/2" typed as one item selects 0.
  if (letter == '0') settings.unknownProgramVoices = 0;
  if (letter == '1') settings.unknownProgramVoices = 1;
  if (letter == '2') settings.unknownProgramVoices = 2;
  if (letter == '3' && next == '6') settings.expandTo36 = true;
  if (letter == 'a' || letter == 'A') settings.autoSetup = false;
  if (letter == 'o' || letter == 'O') settings.allTracksPerChannel = false;
  if (letter == 'n' || letter == 'N') settings.skipCheck = true;
  if (letter == 't' || letter == 'T') settings.showMap = false;
  if (letter == 'c' || letter == 'C') settings.cutoffConvert = true;
  if (letter == 'h' || letter == 'H' || letter == '?') return false;
  // Reads one character: "-P10" gives 1, and a bare "-P" gives 0 - 48 = -48, which writesReserve
  // turns down.
  if (letter == 'p' || letter == 'P') {
    // No check: a value other than 0 or 1 writes no reserve at all.
    settings.reservePattern = static_cast<std::int8_t>(static_cast<unsigned char>(next) -
                                                       static_cast<unsigned char>('0'));
  }
  if (letter == '#') {
    settings.priorityGiven = true;
    for (std::size_t k = 0; k < value.size() && k < PriorityLetters; ++k) {
      int channel = channelFromNotation(value[k]);
      // A character that names no channel still uses up its place, and the entry there keeps its
      // earlier value.
      if (channel >= 0) settings.priorityOrder[k] = static_cast<std::uint8_t>(channel);
    }
  }
  if (letter == 'm' || letter == 'M') {
    for (std::size_t k = 0; k < value.size() && k < MuteLetters; ++k) {
      int channel = channelFromNotation(value[k]);
      // Channels are only added, so several -M options combine.
      if (channel >= 0) settings.muteSet[static_cast<std::size_t>(channel)] = true;
    }
  }
  return true;
}

CommandLineResult parseCommandLine(const Arguments& args, RunSettings& settings) {
  CommandLineResult result;
  if (isFrontEndCall(args)) {
    settings.frontEndMode = true;
    settings.skipCheck = true;
    settings.cutoffConvert = true;
    // Taken whole, without splitting, so this name may hold commas or begin with "-".
    if (args.size() >= 3) settings.rcpName = args[2];
    return result;
  }

  for (std::size_t a = 1; a < args.size(); ++a) {
    // The program path is not measured; an argument of 127 characters passes, one of 128 is
    // refused.
    if (args[a].size() > MaxItemLength) {
      result.outcome = CommandLineOutcome::Refused;
      result.message = formatText("argument %zu is longer than %zu characters.", a, MaxItemLength);
      return result;
    }
  }
  std::vector<std::string> items = tokenizeArguments(args);
  // Item 0 counts too, which leaves 19 for names, separators and options.
  if (items.size() > MaxItems) {
    result.outcome = CommandLineOutcome::Refused;
    result.message =
        formatText("too many items on the command line: %zu (at most %zu, the program included).",
                   items.size(), MaxItems);
    return result;
  }

  assignFileNames(items, settings);
  std::string intervalItem;
  for (std::size_t k = 1; k < items.size(); ++k) {
    const std::string& item = items[k];
    if (item.empty() || !isOptionStart(item[0])) continue;
    if (!applyOption(item, settings)) {
      // Returns before the interval test, so a request for the usage text wins over a bad -I.
      result.outcome = CommandLineOutcome::LongUsage;
      return result;
    }
    // Remembers the last -I for the message, since that is the one whose value stands.
    if (item.size() >= 2 && (item[1] == 'i' || item[1] == 'I')) intervalItem = item;
  }
  // Tested after the loop, so a bad -I followed by a good one is accepted.
  if (settings.interval < MinInterval || settings.interval > MaxInterval) {
    result.outcome = CommandLineOutcome::Refused;
    result.message = formatText("%s: the interval must be %d to %d ticks.", intervalItem.c_str(),
                                MinInterval, MaxInterval);
  }
  return result;
}

void printUsage(std::ostream& console, bool longForm) {
  console << UsageLine;
  if (longForm) console << "\n" << OptionLines;
}

}  // namespace zelt2
