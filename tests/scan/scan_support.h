#pragma once
// Helpers of the zelt2-scan tests: running the two programs, reading the
// classic text voice map, songs of every kind the counting meets.

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/random.h"
#include "support/run_binary.h"
#include "support/song_builder.h"

namespace fx {

inline RunResult runScan(const std::string& dir, const std::vector<std::string>& args,
                         const Environment& env = {}) {
  return runProgram(ZELT2_SCAN_BINARY, dir, args, env);
}

inline RunResult runZelt2(const std::string& dir, const std::vector<std::string>& args) {
  return runProgram(ZELT2_BINARY, dir, args);
}

// The rows of a text voice map file: 16 cells, the sum, and whether the
// row is marked "over".
struct TextRow {
  std::vector<int> cells;
  int sum = 0;
  bool over = false;
};

inline std::vector<TextRow> readTextMap(const std::string& path) {
  Bytes bytes = readFile(path);
  std::string text(bytes.begin(), bytes.end());
  std::vector<TextRow> rows;
  std::istringstream in(text);
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("MEAS", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable || line.empty()) continue;
    std::istringstream fields(line);
    int label = 0;
    fields >> label;
    TextRow row;
    for (int c = 0; c < 16; ++c) {
      int v = 0;
      fields >> v;
      row.cells.push_back(v);
    }
    fields >> row.sum;
    std::string mark;
    row.over = static_cast<bool>(fields >> mark) && mark == "over";
    rows.push_back(row);
  }
  return rows;
}

// Parses standard output of --format jsonl: one object per line.
inline std::vector<nlohmann::json> jsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

// The finding kinds of a song object.
inline std::vector<std::string> findingKinds(const nlohmann::json& song) {
  std::vector<std::string> kinds;
  for (const auto& f : song.at("findings")) kinds.push_back(f.at("kind").get<std::string>());
  return kinds;
}

using SongRng = fx::Random;

// A song of mixed events: chords and drums, programs of known and unknown
// banks, repeats (nested too), same-measure references, GS settings of
// rhythm parts and system messages, tracks on the second port and on no
// channel; sometimes 36 tracks or a memo line with auto setup.
inline Bytes randomSong(std::uint64_t seed) {
  SongRng rng(seed);
  SongBuilder song;
  song.title("RANDOM SONG " + std::to_string(seed));
  if (rng.chance(20)) song.trackCountCode(36);
  if (rng.chance(25)) song.memoLine(rng.chance(50) ? "@V2 0000200A0123456789ABCDEF" : "@V2 00111");
  const int tracks = 1 + rng.below(song.trackCount() - 1);
  for (int t = 0; t < tracks; ++t) {
    int channel = rng.below(16);
    if (rng.chance(10)) channel += 16;
    if (rng.chance(5)) channel = 0xFF;
    std::vector<Event> events;
    const int measures = 1 + rng.below(24);
    int depth = 0;
    for (int m = 0; m < measures; ++m) {
      if (m > 1 && rng.chance(10)) {
        events.push_back(sameMeasure(rng.below(m + 2)));
        continue;
      }
      if (depth < 3 && rng.chance(12)) {
        events.push_back(repeatStart());
        ++depth;
      }
      const int count = 1 + rng.below(12);
      for (int k = 0; k < count; ++k) {
        const int what = rng.below(100);
        if (what < 70) {
          events.push_back(
              note(30 + rng.below(60), rng.below(4) * 24, rng.below(250), rng.chance(5) ? 0 : 100));
        } else if (what < 78) {
          events.push_back(bankProgram(rng.below(128), rng.chance(70) ? 0 : rng.below(20), 0));
        } else if (what < 82) {
          events.push_back(program(rng.below(128), rng.below(2) * 12));
        } else if (what < 85) {
          events.push_back(control(0, rng.below(10), 0));
        } else if (what < 88) {
          events.push_back(rolandBase(0x10 + rng.below(16)));
          events.push_back(rolandParam(0x15, rng.below(3)));
        } else if (what < 90) {
          for (const Event& e :
               exclusive({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84}, 0, 0, 12))
            events.push_back(e);
        } else {
          events.push_back(ev(0xE6 + rng.below(3), rng.below(48)));
        }
      }
      if (depth > 0 && rng.chance(30)) {
        events.push_back(repeatEnd(rng.below(4)));
        --depth;
      }
      events.push_back(measureEnd());
    }
    song.track(channel, events, rng.chance(10) ? rng.below(40) : 0);
  }
  return song.bytes();
}

}  // namespace fx
