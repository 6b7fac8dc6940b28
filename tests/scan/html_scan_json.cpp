/*
 * Makes the JSON that page tests take as input, either from a real song file or by wrapping songs
 * the caller already has. A file goes through the header reader, the rhythm scan and the voice
 * counter, and the filled map is then summarised into rows, sums, peaks and findings. The reserve
 * rows are worked out from that same map, one per slot, so the two can be compared index by index.
 * Reading problems come back as a song whose status tells the reason.
 */
#include "scan/html_scan_json.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <sstream>

#include "count/count_engine.h"
#include "count/measure_voice_map.h"
#include "count/rhythm_parts.h"
#include "count/voice_table.h"
#include "io/byte_stream.h"
#include "rcp/rcp_file.h"
#include "reserve/reserve_allocation.h"
#include "settings/title_text.h"

namespace fx {

using nlohmann::json;

// A negative reserve pattern stands for none and becomes null. The priority list is simply the
// channels 1 to 16 in order.
json scanSettings(int capacity, int reservePattern) {
  json priority = json::array();
  for (int c = 1; c <= 16; ++c) priority.push_back(c);
  return {{"capacities", {capacity}},
          {"interval", 192},
          {"rhythm", {10}},
          {"mute", json::array()},
          {"priority", priority},
          {"firstTrackOnly", false},
          {"unknownVoices", 2},
          {"autoSetup", true},
          {"reservePattern", reservePattern < 0 ? json(nullptr) : json(reservePattern)}};
}

namespace {

// Has no map and no sums. Its status is something other than "ok", which is how scanDocument tells
// it from a counted song.
json refused(const std::string& path, const std::string& reason) {
  return {{"path", path}, {"title", ""}, {"status", reason}, {"findings", json::array()}};
}

}  // namespace

json scanSongJson(const std::string& path, int capacity, int reservePattern) {
  auto source = zelt2::FileSource::open(path);
  if (!source) return refused(path, "cannot read: " + source.status().message());
  // With an error code file_size does not throw. On failure it returns the largest unsigned value,
  // which the cast turns into -1.
  std::error_code sizeError;
  const auto bytes = static_cast<long long>(std::filesystem::file_size(path, sizeError));
  zelt2::ReadStream in(std::move(*source));
  zelt2::RcpHeader header = zelt2::readRcpHeader(in);
  if (!header.magicMatches) return refused(path, "not an RCP song");

  auto map = std::make_unique<zelt2::MeasureVoiceMap>();
  auto work = std::make_unique<zelt2::CountWork>();
  zelt2::VoiceTable table;
  zelt2::parseVoiceTable(table);
  zelt2::CountSettings settings;
  // The flags start from the defaults, are adjusted by the scan of the tracks and are then put
  // into channel order, after which index c means channel c + 1. The count reads them, so these
  // steps have to come first.
  settings.rhythm = zelt2::defaultRhythmPartFlags();
  // Collects what the engine prints, so that it does not mix with the output of the tests.
  std::ostringstream console;
  in.seek(zelt2::FirstTrackPosition);
  zelt2::scanRhythmParts(in, header.trackCount, settings.rhythm, false, console);
  zelt2::toChannelOrder(settings.rhythm);
  zelt2::countVoices(in, header.trackCount, settings, table, *map, console, *work);

  std::string title;
  // If the title cannot be converted its raw bytes are kept. They may not be UTF-8, which a plain
  // dump() of the JSON would reject.
  if (!zelt2::shiftJisToUtf8(header.title, title)) title = header.title;
  json song = {{"path", path},
               {"title", title},
               {"status", "ok"},
               {"bytes", bytes},
               {"tracks", header.trackCount},
               {"lastMeasure", map->lastMeasure}};
  json s = scanSettings(capacity, reservePattern);
  s["autoSetupApplied"] = false;
  song["settings"] = s;
  json rhythm = json::array();
  for (int c = 0; c < 16; ++c) {
    if (settings.rhythm[c] != 0) rhythm.push_back(c + 1);
  }
  song["rhythmChannels"] = rhythm;

  const int slots = map->lastMeasure + 1;
  json rows = json::array();
  json sums = json::array();
  int peakSlot = 0;
  // Starting below zero lets a silent first slot with sum 0 become the peak. The strict comparison
  // in the loop keeps the earliest of equal slots.
  int peakSum = -1;
  int overSlots = 0;
  json overFirst = nullptr;
  json channels = json::array();
  std::array<int, 16> channelPeak{};
  std::array<int, 16> channelSlot{};
  // -1 marks a channel without a single voice, and its slot is later written as null.
  channelSlot.fill(-1);
  for (int m = 0; m < slots; ++m) {
    json row = json::array();
    int sum = 0;
    for (int c = 0; c < 16; ++c) {
      const int v = map->cell(c, m);
      row.push_back(v);
      sum += v;
      if (v > channelPeak[c]) {
        channelPeak[c] = v;
        channelSlot[c] = m;
      }
    }
    rows.push_back(row);
    sums.push_back(sum);
    if (sum > peakSum) {
      peakSum = sum;
      peakSlot = m;
    }
    if (sum > capacity) {
      // The old count is tested before it goes up, so the first slot over the capacity is noted
      // once.
      if (overSlots++ == 0) overFirst = m;
    }
  }
  for (int c = 0; c < 16; ++c) {
    channels.push_back({{"channel", c + 1},
                        {"peak", channelPeak[c]},
                        {"slot", channelSlot[c] < 0 ? json(nullptr) : json(channelSlot[c])}});
  }
  song["channels"] = channels;
  song["peak"] = {{"slot", peakSlot}, {"sum", peakSum}};
  song["over"] =
      json::array({{{"capacity", capacity}, {"slots", overSlots}, {"first", overFirst}}});
  song["map"] = rows;
  song["sums"] = sums;

  json findings = json::array();
  if (reservePattern == 0 || reservePattern == 1) {
    const zelt2::PriorityOrder priority = zelt2::defaultPriorityOrder();
    json reserve = json::array();
    json starts = json::array();
    auto push = [&](const zelt2::ReserveAllocation& given) {
      json row = json::array();
      for (std::int8_t v : given) row.push_back(v);
      reserve.push_back(row);
    };
    if (reservePattern == 0) {
      // Pattern 0 works out a new allocation for each slot, so each slot is also a start.
      for (int m = 0; m < slots; ++m) {
        push(zelt2::allocateMeasure(*map, m, capacity, priority));
        starts.push_back(m);
      }
    } else {
      int s = 0;
      bool emptyFirst = true;
      // Under pattern 1 a first slot with all 16 cells at zero gets a blank row and no start, and
      // the spans begin after it.
      for (int c = 0; c < 16; ++c) emptyFirst = emptyFirst && map->cell(c, 0) == 0;
      if (emptyFirst) {
        push(zelt2::ReserveAllocation{});
        s = 1;
      }
      while (s < slots) {
        zelt2::ReserveSpan span = zelt2::allocateSpan(*map, s, capacity, priority);
        starts.push_back(s);
        // A span covers its first slot and the extra ones: from slot 1 with 3 extra, rows 1 to 4
        // are filled and the next span begins at 5. One row per slot is what the check below needs
        // to index the reserve by slot.
        for (int k = 0; k <= span.extraMeasures; ++k) push(span.allocation);
        s += span.extraMeasures + 1;
      }
    }
    int shortSlots = 0;
    json firstShort = nullptr;
    for (int m = 0; m < slots; ++m) {
      for (int c = 0; c < 16; ++c) {
        if (map->cell(c, m) > reserve[m][c].get<int>()) {
          if (shortSlots++ == 0) firstShort = m;
          // A slot counts once, however many of its channels are short.
          break;
        }
      }
    }
    if (shortSlots > 0) {
      findings.push_back({{"kind", "under-reserved"},
                          {"track", nullptr},
                          {"slot", firstShort},
                          {"text", std::to_string(shortSlots) +
                                       " slots need more voices than the reserve gives"}});
    }
    song["reserve"] = reserve;
    song["reserveStarts"] = starts;
  }
  song["findings"] = findings;
  return song;
}

json scanDocument(const json& songs, int capacity, int reservePattern) {
  int over = 0;
  int refusedSongs = 0;
  for (const json& song : songs) {
    // A song without a status counts as "ok". A refused one skips the check below, so it is not
    // counted as over.
    if (song.value("status", "ok") != "ok") {
      ++refusedSongs;
      continue;
    }
    // Looks at the first capacity entry alone, which is the one scanSongJson writes.
    if (song.contains("over") && song["over"].size() > 0 && song["over"][0]["slots"] > 0) ++over;
  }
  return {{"program", "zelt2-scan"},
          {"version", "test"},
          {"settings", scanSettings(capacity, reservePattern)},
          {"songs", songs},
          {"summary",
           {{"songs", songs.size()},
            {"over", json::array({{{"capacity", capacity}, {"songs", over}}})},
            {"refused", refusedSongs}}}};
}

}  // namespace fx
