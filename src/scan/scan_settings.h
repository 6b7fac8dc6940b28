#pragma once
// The settings of one scan, as its command line gives them, and the
// counting settings each song is counted with: the same RunSettings, memo
// auto setup and defaults as the classic run.
//
// Channels are MIDI channel numbers 1-16 here. --rhythm names the rhythm
// channels (none given: channel 10); --priority names the channels counted
// and served first, the others follow in their own order; --mute names the
// channels not counted.

#include <optional>
#include <string>
#include <vector>

#include "settings/run_settings.h"
#include "sound/sounding_model.h"
#include "tones/module_tones.h"

namespace zelt2 {

enum class ScanFormat { Table, Csv, Json, Jsonl };

// --slots: a fixed width of ticks (--interval is another name for it), one
// slot per measure, or per beat. Default: 192 ticks for RCP 2.0 songs, the
// measures for G36 and SMF songs.
enum class SlotMode { Default, Fixed, Measure, Beat };
struct SlotSetting {
  SlotMode mode = SlotMode::Default;
  int width = 192;  // Fixed
};
enum class ColorMode { Auto, Always, Never };

// --model: the classic count alone (the default), or the sounding model's
// count beside it (docs/sounding.md).
enum class CountModel { Classic, Sounding };

struct ScanOptions {
  std::vector<int> capacities{DefaultVoiceCapacity};
  int interval = DefaultInterval;
  SlotSetting slots;
  // --parts 16 or 32; 0: 32 when the first module named is a two-port one
  // (twoPortModule), else 16.
  int parts = 0;
  bool twoPortModule = false;
  std::optional<std::vector<int>> rhythm;  // none: channel 10
  std::vector<int> mute;
  std::vector<int> priority;
  bool firstTrackOnly = false;
  int unknownVoices = 2;
  // --voice-table module: the module whose own tones every count takes (the
  // first --module's; sc88pro takes the SC-88's); none: the built-in voice
  // table, with unknownVoices for the tones it does not know.
  std::optional<ToneModule> tones;
  bool autoSetup = true;
  std::optional<int> reservePattern;  // none: no reserve is looked at
  CountModel model = CountModel::Classic;
  // --advise: the reserve planned on the sounding model, the cuts of each
  // way to reserve and a sentence per slot that still cuts (implies
  // --model sounding).
  bool advise = false;
  // --steal: the notes a module stops past its capacity. Oldest by default,
  // as the modules' manuals say: past the limit, earlier notes are turned
  // off from the oldest.
  StealPolicy steal = StealPolicy::Oldest;
  bool map = false;
  bool onlyOver = false;  // the output holds only the songs over a capacity
  std::string htmlDir;    // --html: the folder of the pages; empty: no pages

  ScanFormat format = ScanFormat::Table;
  ColorMode color = ColorMode::Auto;
  int jobs = 0;  // 0: the number of cores
  bool quiet = false;
  bool follow = false;
  std::vector<std::string> paths;
};

// The parts a song's map has: 16 or 32.
inline int partsFor(const ScanOptions& options) {
  if (options.parts == 16 || options.parts == 32) return options.parts;
  return options.twoPortModule ? 32 : 16;
}

// Whether songs keep their whole map (and reserve): for --map, and for the
// pages of --html, which draw it.
inline bool keepsMap(const ScanOptions& options) {
  return options.map || !options.htmlDir.empty();
}

// The tones the count takes (CountSettings::tones): null for the built-in
// voice table.
const ModuleTones* countTones(const ScanOptions& options);
// The voice table as JSON names it: "builtin", or the module's key.
const char* voiceTableKey(const ScanOptions& options);
// The voice table as the table's summary line names it.
std::string voiceTableTitle(const ScanOptions& options);

// The text of a finding no-tone: part (1-32) and track (0-based) selected
// bank and program (as sent; the text counts them from 1 as well), a drum
// set or a tone, in map toneMap of the module, first in the slot labelled
// slot.
std::string noToneText(const ModuleTones& tones, int part, int track, std::uint8_t bank,
                       std::uint8_t program, bool drum, int toneMap, const std::string& slot);
// The names the command line and JSON give them: "classic", "sounding";
// "oldest", "released-first", "reserve" ("engine" for FluidSynth's rule,
// which the command line does not offer).
const char* countModelName(CountModel model);
const char* stealPolicyName(StealPolicy policy);

// No reserve pattern in force (RunSettings::reservePattern).
constexpr int NoReservePattern = -1;

// The RunSettings of the classic run that the options stand for, before
// any song's memo: capacity (the first one asked for), interval, rhythm
// flags (GS block order), mute set, priority order, first track only,
// unknown program voices, auto setup, reserve pattern (NoReservePattern
// when none was given).
RunSettings baseRunSettings(const ScanOptions& options);

// The priority order that starts with the given channels (1-16) and goes
// on with the others in their own order.
PriorityOrder priorityStartingWith(const std::vector<int>& channels);

}  // namespace zelt2
