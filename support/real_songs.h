#pragma once
// The folder of real songs that the tests (and the benchmarks) run on:
// ZELT2_REAL_SONGS names it; without it, the project's own examples/. Real
// songs are never copied into the project: a machine that has a collection
// points the variable at it.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fx {

constexpr const char* RealSongsVariable = "ZELT2_REAL_SONGS";

// ZELT2_REAL_SONGS, or examples/ beside this folder.
inline std::filesystem::path realSongsFolder() {
  const char* named = std::getenv(RealSongsVariable);
  if (named != nullptr && *named != '\0') return named;
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";
}

// The songs (*.rcp, *.RCP) of folder, sorted; none when it is absent.
inline std::vector<std::filesystem::path> songsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> songs;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file(error) && (ext == ".rcp" || ext == ".RCP"))
      songs.push_back(entry.path());
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}

inline std::vector<std::filesystem::path> realSongs() {
  return songsIn(realSongsFolder());
}

// Why a test that needs real songs has none, for GTEST_SKIP().
inline std::string noRealSongs() {
  return "no songs in " + realSongsFolder().string() + " (" + RealSongsVariable +
         " names the folder of real songs)";
}

}  // namespace fx
