#pragma once
// Scan JSON for the page tests, made the way the scan makes it: the song is
// counted with the project's counting library and the reserve is shared out
// by the reserve library, so that a test page shows a real map. Settings are
// the defaults (capacity 24, slots of 192 ticks, every track counted).

#include <nlohmann/json.hpp>
#include <string>

namespace fx {

// The document's "settings" for a capacity and a reserve pattern (-1: none).
nlohmann::json scanSettings(int capacity, int reservePattern);

// The song object of the song at path, with "map" and "sums", and with
// "reserve" and "reserveStarts" when reservePattern is 0 or 1. A file that
// cannot be read or is no RCP song gives a refused song.
nlohmann::json scanSongJson(const std::string& path, int capacity = 24, int reservePattern = 1);

// A whole document of one or more songs.
nlohmann::json scanDocument(const nlohmann::json& songs, int capacity = 24, int reservePattern = 1);

}  // namespace fx
