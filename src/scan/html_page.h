#pragma once
// Pages that show a scan's voice maps: one self-contained HTML file per song
// and an index of the songs. A page needs nothing beside itself (no network,
// no fonts, scripts or styles from elsewhere) and carries the JSON it was
// made from in
//   <script type="application/json" id="zelt2-data">
// so that it is also a data file.
//
// The JSON is the scan's (songs with "map", "sums" and, with a reserve
// pattern, "reserve" and "reserveStarts"). Slots are indexes 0..lastMeasure
// in the JSON; a page labels slot m as m + 1, as the text voice map does.
//
// The song page draws the map as SVG (scan/html_voice_map.h). Both pages
// are written with HtmlWriter (scan/html_writer.h), which escapes every
// text it is given.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "io/file_system.h"
#include "io/status.h"
#include "scan/html_voice_map.h"
#include "scan/html_writer.h"

namespace zelt2 {

// The name of the index page a run with several songs writes.
inline constexpr const char* IndexPageName = "index.html";

// The page of one song: song is an element of the document's "songs",
// settings the document's "settings" (used where the song has none of its
// own). A song refused by the scan gets a page that says why.
std::string songPage(const nlohmann::json& song, const nlohmann::json& settings);

// The index of a document's songs: one row per song, linking to
// pageNames[i] (empty: no link). Maps are left out of its embedded data.
std::string indexPage(const nlohmann::json& document, const std::vector<std::string>& pageNames);

// The JSON text made safe to stand inside a <script> element: "<", ">" and
// "&" written as \u003c, \u003e and \u0026 (which JSON reads back as the
// same characters), so that "</script>" or "<!--" in a title cannot end the
// element. Bytes that are not UTF-8 become U+FFFD.
std::string embeddedJson(const nlohmann::json& data);

// File names for the pages of songs at these paths: the file name of each
// path, every byte outside A-Z a-z 0-9 . - _ turned into "_", leading dots
// dropped, at most 80 bytes, then ".html". Names are unique regardless of
// case (a second "SONG.RCP" gets "SONG.RCP-2.html"), and none is the index
// page's.
std::vector<std::string> pageFileNames(const std::vector<std::string>& songPaths);

struct HtmlPagesResult {
  Status status;
  std::vector<std::string> files;  // the pages written, in the songs' order, index last
};

// Writes the page of every song of the document into dir (created when
// missing) and, with more than one song, the index page. Each page is
// written beside its final name and renamed over it once complete, so a
// failure never leaves a cut page under a page's name. Stops at the first
// failure; its status names the file and the cause.
HtmlPagesResult writeHtmlPages(const nlohmann::json& document, const std::string& dir,
                               FileSystem& fs = realFileSystem());

}  // namespace zelt2
