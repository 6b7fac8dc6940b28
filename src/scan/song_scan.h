#pragma once
// The voice analysis of one song: opened for reading only, counted the way
// the classic run counts it (memo auto setup, rhythm part scan, counting
// engine), and summed up with the findings that tell a musician what the
// module will do.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "advice/reserve_planner.h"
#include "advice/slot_advice.h"
#include "io/file_system.h"
#include "scan/scan_settings.h"
#include "settings/run_settings.h"
#include "song/slot_grid.h"
#include "sound/sounding_model.h"

namespace zelt2 {

struct VoiceTable;

enum class SongStatus {
  Ok,
  NotSong,     // does not begin with the RCP magic
  Rcp3,        // the RCP3.0 format
  Truncated,   // begins with the magic, shorter than the header
  TooLarge,    // begins with the magic, larger than any song (MaxSongSize)
  Empty,       // no bytes at all
  NotRegular,  // a FIFO, a device, a socket
  CannotRead,  // the system refused to open or read it
  LinkLoop,    // a folder that links back to one of its parents
};

struct Finding {
  std::string kind;  // "voice-reserve-in-song", "reset-after-start", ...
  int track = -1;    // 1-based; -1: none
  int slot = -1;     // 0-based measure slot; -1: none
  int channel = -1;  // 1-16; -1: none
  std::string text;
};

struct ChannelPeak {
  int peak = 0;
  int slot = -1;  // first slot with the peak; -1 when the channel needs none
};

struct CapacityOver {
  int capacity = 0;
  int slots = 0;   // slots whose sum is above it
  int first = -1;  // the first of them; -1: none
  // Per part (index 0-15, and 16-31 for the second port), the slots above
  // it in which the part needs the most voices of all (every part tied for
  // the most counts).
  std::array<int, 32> blame{};
};

struct SongResult {
  std::string path;
  SongStatus status = SongStatus::Ok;
  std::string reason;          // why it was refused ("" when ok)
  std::string title;           // UTF-8
  std::string format = "rcp";  // "rcp", "g36" or "smf"
  int parts = 16;              // the map's columns: 16, or 32 for two ports
  // Where the slots lie: each slot's start tick, and with measure or beat
  // slots the measure and beat of each (1-based).
  SlotKind slotKind = SlotKind::Fixed;
  std::vector<std::uint32_t> slotStarts;
  std::vector<int> slotMeasures;
  std::vector<int> slotBeats;
  std::uint64_t bytes = 0;
  int tracks = 0;
  int lastMeasure = 0;
  RunSettings settings;               // in force (the memo applied); rhythm flags in GS block order
  RhythmPartFlags rhythmByChannel{};  // after the song's own GS settings, channel order
  bool autoSetupApplied = false;
  // Per part: 16, or 32 with two ports (parts 17-32 the second port).
  std::array<ChannelPeak, 32> channels{};
  int peakSlot = 0;
  int peakSum = 0;
  std::vector<CapacityOver> over;
  std::vector<Finding> findings;
  // With --map: slot 0 .. lastMeasure.
  std::vector<std::array<std::int8_t, 16>> map;
  std::vector<int> sums;
  // With --map and 32 parts: the rows of all 32 parts.
  std::vector<std::vector<std::int8_t>> wideMap;
  // With --map and a reserve pattern: the voices given per slot, and the
  // slots where a new Voice Reserve message starts.
  std::vector<std::array<std::int8_t, 16>> reserve;
  std::vector<int> reserveStarts;
  // With --model sounding (sound/sounding_model.h): the most voices that
  // sound at one moment, the notes cut per part (0-31; 16 parts: port B's
  // with port A's), and with --map the slots 0 .. lastMeasure.
  struct Sounding {
    int peakSlot = 0;
    int peakVoices = 0;
    int held = 0;   // held-note cuts of the whole song
    int tails = 0;  // tail cuts of the whole song
    std::array<PartCuts, ModelParts> cuts{};
    std::vector<SlotCount> slots;
  };
  std::optional<Sounding> sounding;
  // With --advise (advice/): the reserve planned for port A, the held-note
  // cuts of each way to reserve (own: none when the song sends no Voice
  // Reserve), and a sentence per slot that still cuts under the plan.
  struct Advice {
    std::vector<PlannedSection> plan;
    ReserveComparison cuts;
    bool sendsOwn = false;
    bool secondPort = false;  // parts of port B sound: their reserve is not planned
    std::vector<SlotAdvice> sentences;
  };
  std::optional<Advice> advice;

  bool ok() const { return status == SongStatus::Ok; }
  // Whether the song is over any of the capacities.
  bool overAny() const;
};

// The status text of JSON and the table: "ok" or the reason.
std::string statusText(const SongResult& song);

// Reads the song at path (never for writing, through files) and analyses
// it. A file that is no song gets its status and reason and nothing else.
SongResult scanSong(const std::string& path, const ScanOptions& options,
                    FileSystem& files = realFileSystem());

// A slot as a musician reads it: the measure ("12") of measure slots,
// measure and beat ("12.3") of beat slots, the slot's number from 1 of
// fixed widths.
std::string slotLabel(const SongResult& song, int slot);
// The slot kind's name in JSON and CSV: "ticks", "measure" or "beat".
const char* slotKindName(SlotKind kind);

// The part (0-31) as the findings name it: "channel 3" on port A, "part 19
// (port B channel 3)" on port B.
std::string partName(int part);

// The voice table zelt2-scan counts with (the built-in one).
const VoiceTable& scanVoiceTable();

// The finding of a header that names a GSD control file.
Finding controlFileFinding(const std::string& file);

}  // namespace zelt2
