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

// The element in the head of every page, by which a page folder tells
// the pages zelt2-scan wrote (which a later scan may replace) from any
// other file.
inline constexpr const char* PageGeneratorMark = "<meta name=\"generator\" content=\"zelt2-scan\">";
// Where the mark stands at the latest: within the first bytes of a page.
constexpr std::size_t PageGeneratorMarkWithin = 1024;

// The name of the index page a run with several songs writes.
inline constexpr const char* IndexPageName = "index.html";

// The page of one song: song is an element of the document's "songs",
// settings the document's "settings" (used where the song has none of its
// own). A song refused by the scan gets a page that says why. The page's
// data names the program and version that about (the document, or an
// object with its "program" and "version") names.
std::string songPage(const nlohmann::json& song, const nlohmann::json& settings,
                     const nlohmann::json& about = nlohmann::json::object());

// The index of a document's songs: one row per song, linking to
// pageNames[i] (empty: no link). Maps are left out of its embedded data.
std::string indexPage(const nlohmann::json& document, const std::vector<std::string>& pageNames);

// The index in pieces, for a writer that streams it with one song at a
// time in memory: indexPageHead, then indexPageRow for each song, then
// indexPageDataStart, frame.before, the embeddedJson of each song's
// indexSummary (separated by commas), frame.after, and indexPageEnd. The
// pieces make exactly indexPage's text.
std::string indexPageHead(const nlohmann::json& settings, std::size_t songCount);
std::string indexPageRow(const nlohmann::json& song, const std::string& pageName,
                         const nlohmann::json& settings);
std::string indexPageDataStart();
std::string indexPageEnd();
// The song as the index's data keeps it: without its map.
nlohmann::json indexSummary(const nlohmann::json& song);
// The index's data (the document, its songs in their place) around the
// songs, as embeddedJson writes it.
struct IndexDataFrame {
  std::string before;  // up to the songs' "[" included
  std::string after;   // from their "]" on
};
IndexDataFrame indexDataFrame(const nlohmann::json& document);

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

// The stem of a page's file name for a song at this path, as
// pageFileNames makes it (before ".html" and any "-2").
std::string pageStem(const std::string& songPath);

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
