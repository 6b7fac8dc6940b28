#pragma once
// The JSON that zelt2-scan writes (docs/zelt2-scan.schema.json): the
// document's settings, one object per song, the summary.

#include <nlohmann/json.hpp>

#include "scan/scan_settings.h"
#include "scan/song_scan.h"

namespace zelt2 {

// Songs read, songs over each capacity, files refused.
struct ScanSummary {
  int songs = 0;
  std::vector<int> over;  // one per capacity, in the order asked for
  int refused = 0;

  void add(const SongResult& song);
};

// "settings": the values of the command line (rhythm in channel order,
// channels 1-16; reservePattern null when none is in force).
nlohmann::json settingsJson(const ScanOptions& options);
// The same keys for the values in force for one song.
nlohmann::json songSettingsJson(const SongResult& song, const ScanOptions& options);
nlohmann::json songJson(const SongResult& song, const ScanOptions& options);
nlohmann::json summaryJson(const ScanSummary& summary, const ScanOptions& options);

// The rhythm channels (1-16) of flags in channel order.
std::vector<int> rhythmChannels(const RhythmPartFlags& flags);

}  // namespace zelt2
