/*
 * Builds the HTML pages of a scan from its JSON document: one page for each song and, for more
 * than one song, an index table. writeHtmlPages does it all in one call: it fixes the file names,
 * has songPageOf and indexPage build each page as a string, and writes it through a temporary
 * file. The index can also be put together piece by piece, in the order indexPage uses: head,
 * rows, data start, JSON, end. That order matters because a piece leaves elements open that a
 * later one closes. Slots count from 0 in the JSON and from 1 on the pages.
 */
#include "scan/html_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "scan/html_json_read.h"
#include "scan/html_voice_map.h"
#include "scan/scan_json_keys.h"
#include "tones/module_tones.h"

namespace zelt2 {

namespace {

using nlohmann::json;
using namespace html;

std::string str(long long n) {
  return std::to_string(n);
}

// ---- the shared head of both pages ----

// Colours as custom properties, so that the dark scheme and print only
// swap values. The cell shades run from few voices (light) to many (dark),
// the other way round under the dark scheme, each neighbour at a contrast
// ratio of at least 1.32 from the next (relative luminance falls or rises
// by a factor of about 1.34 a step), which the browser test measures; no
// shade is red, which stays for the slots over a capacity. --n0 to --n9:
// the numbers written in the cells of each shade.
constexpr std::string_view CommonStyle = R"(
:root{color-scheme:light dark;--bg:#fff;--fg:#1b1f24;--muted:#5b6470;--rule:#d5d9de;
--v0:#f6f7f9;--v1:#dddd61;--v2:#aec62a;--v3:#63b535;--v4:#3c9983;--v5:#2b7f8a;--v6:#1d6887;
--v7:#1d4f8b;--v8:#23318c;--v9:#122455;--n0:#1b1f24;--n1:#1b1f24;--n2:#1b1f24;--n3:#1b1f24;
--n4:#1b1f24;--n5:#fff;--n6:#fff;--n7:#fff;--n8:#fff;--n9:#fff;--bar:#8593a8;--over:#d62728;
--cap:#1b1f24;--short:#e7298a;--start:#6a3d9a;--target:#f2c200;--link:#0b57d0}
@media (prefers-color-scheme:dark){:root{--bg:#16181c;--fg:#e4e7eb;--muted:#9aa3ad;
--rule:#3a3f46;--v0:#24272d;--v1:#2c3c57;--v2:#2a5076;--v3:#226885;--v4:#1d818a;--v5:#249a82;
--v6:#52b56f;--v7:#92cb51;--v8:#d5df66;--v9:#f9f8e5;--n0:#e4e7eb;--n1:#e4e7eb;--n2:#e4e7eb;
--n3:#e4e7eb;--n4:#e4e7eb;--n5:#111;--n6:#111;--n7:#111;--n8:#111;--n9:#111;--bar:#7d8797;
--over:#ff5a4f;--cap:#e4e7eb;--short:#ff6ec7;--start:#c9a3ff;--target:#b38f00;
--link:#8ab4f8}}
@media print{:root{--bg:#fff;--fg:#000;--muted:#333;--rule:#999;--v0:#f6f7f9;--v1:#dddd61;
--v2:#aec62a;--v3:#63b535;--v4:#3c9983;--v5:#2b7f8a;--v6:#1d6887;--v7:#1d4f8b;--v8:#23318c;
--v9:#122455;--n0:#000;--n1:#000;--n2:#000;--n3:#000;--n4:#000;--n5:#fff;--n6:#fff;--n7:#fff;
--n8:#fff;--n9:#fff;--bar:#8593a8;--over:#d62728;--cap:#000;--short:#e7298a;--start:#6a3d9a;
--link:#000}}
*{box-sizing:border-box}
body{margin:0;padding:16px 20px 32px;background:var(--bg);color:var(--fg);
font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","Noto Sans CJK JP",
"Hiragino Sans","Yu Gothic",Meiryo,sans-serif}
h1{font-size:1.5em;margin:0 0 2px}h2{font-size:1.15em;margin:22px 0 8px}
a{color:var(--link)}
.path{color:var(--muted);margin:0 0 12px;word-break:break-all}
table{border-collapse:collapse}
th,td{padding:3px 10px 3px 0;text-align:left;vertical-align:top}
table.channels th,table.channels td{padding:2px 7px}table.channels th{font-weight:600}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
dl.facts{display:grid;grid-template-columns:max-content 1fr;gap:2px 14px;margin:0}
dl.facts dt{color:var(--muted)}dl.facts dd{margin:0}
.over-text{color:var(--over);font-weight:600}
footer{margin-top:28px;color:var(--muted);font-size:.85em}
@media print{body{padding:0;font-size:11px}a{text-decoration:none}}
)";

// Bands off screen are laid out and painted only when scrolled to
// (content-visibility), which keeps a long song's page quick to open.
// The style is cut where it names the band's height, which the map's
// geometry gives.
constexpr std::string_view SongStyleToBandHeight = R"(
.bands{overflow-x:auto}
.band-box{margin:0 0 10px;break-inside:avoid;content-visibility:auto;
contain-intrinsic-size:auto )";
// Starts with the unit because the height is written right before it: a height of 300 gives auto
// 300px. Nothing, not even a line end, may come between the two.
constexpr std::string_view SongStyleFromBandHeight = R"(px}
.band,.sound-band{display:block}
svg text{fill:var(--fg);font:10px system-ui,sans-serif}
svg .ch{text-anchor:end}svg .ch.rhythm{font-weight:700}svg .ch.muted{fill:var(--muted)}
svg .ax{text-anchor:middle;fill:var(--muted)}
svg .tick{stroke:var(--muted);stroke-width:1}
svg .frame{fill:none;stroke:var(--rule)}
.v0{fill:var(--v0)}.v1{fill:var(--v1)}.v2{fill:var(--v2)}.v3{fill:var(--v3)}.v4{fill:var(--v4)}
.v5{fill:var(--v5)}.v6{fill:var(--v6)}.v7{fill:var(--v7)}.v8{fill:var(--v8)}.v9{fill:var(--v9)}
svg text.n{font-size:9px;text-anchor:middle;pointer-events:none}
svg .n0{fill:var(--n0)}svg .n1{fill:var(--n1)}svg .n2{fill:var(--n2)}svg .n3{fill:var(--n3)}
svg .n4{fill:var(--n4)}svg .n5{fill:var(--n5)}svg .n6{fill:var(--n6)}svg .n7{fill:var(--n7)}
svg .n8{fill:var(--n8)}svg .n9{fill:var(--n9)}
rect.short{stroke:var(--short);stroke-width:2}
.bar{fill:var(--bar)}.slot.over .bar{fill:var(--over)}
.mark{fill:var(--over)}
rect.sound{fill:var(--fg)}rect.cut{fill:var(--short);fill-opacity:.35}
.sound-slot:target .hit{fill-opacity:.45}
.hit{fill:var(--target);fill-opacity:0}
.slot:target .hit{fill-opacity:.45}
.cap{stroke:var(--cap);stroke-width:1;stroke-dasharray:3 2}
.cap-label{text-anchor:end}
.start{fill:var(--start)}
.legend{display:flex;flex-wrap:wrap;gap:6px 18px;align-items:center;margin:0 0 10px}
.legend span{display:inline-flex;align-items:center;gap:5px}
.findings li{margin:2px 0}.kind{font-family:ui-monospace,monospace;font-size:.9em}
@media print{.bands{overflow:visible}.band-box{content-visibility:visible}
.band,.sound-band{max-width:100%;height:auto}}
)";

// The headings hold real buttons, so that they can be reached by keyboard; all:inherit makes them
// look like plain heading text. The arrow follows aria-sort, which IndexScript sets, so there is
// no second record of the order.
constexpr std::string_view IndexStyle = R"(
#songs th{border-bottom:2px solid var(--rule);white-space:nowrap}
#songs td{border-bottom:1px solid var(--rule)}
#songs th button{all:inherit;cursor:pointer}
#songs th[aria-sort=ascending] button::after{content:" \25B2"}
#songs th[aria-sort=descending] button::after{content:" \25BC"}
@media print{#songs th button::after{content:""}}
)";

// Sorts the table by the clicked column: numbers (the cells' data-v) as
// numbers, text as text; a second click turns the order round.
constexpr std::string_view IndexScript = R"(
for (const th of document.querySelectorAll('#songs thead th')) {
  th.querySelector('button').addEventListener('click', () => {
    const i = th.cellIndex, body = document.querySelector('#songs tbody');
    const up = th.getAttribute('aria-sort') !== 'ascending';
    for (const other of th.parentNode.children) other.removeAttribute('aria-sort');
    th.setAttribute('aria-sort', up ? 'ascending' : 'descending');
    const key = row => { const c = row.cells[i]; return c.dataset.v !== undefined ? Number(c.dataset.v) : c.textContent; };
    const rows = [...body.rows].sort((a, b) => {
      const x = key(a), y = key(b);
      const d = typeof x === 'number' ? x - y : String(x).localeCompare(String(y));
      return up ? d : -d;
    });
    body.append(...rows);
  });
}
)";

// The page allows no requests at all: styles and scripts are the page's
// own, and the data: icon keeps the browser from asking for favicon.ico.
// writeStyle writes the page's own part of the stylesheet.
template <typename WriteStyle>
void writeHead(HtmlWriter& w, const std::string& title, bool withScript, WriteStyle writeStyle) {
  // Leaves body open; songPageOf and indexPageEnd close it. The charset comes first because
  // browsers look for it near the start of the page.
  w.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  // A policy in a meta element governs only what comes after it, so it has to precede the icon,
  // the styles and the scripts.
  w.raw(
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; img-src data:");
  // The song page does without this: its JSON block has a type that browsers do not run, so the
  // policy does not concern it.
  if (withScript) w.raw("; script-src 'unsafe-inline'");
  w.raw("\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  w.raw("<meta name=\"color-scheme\" content=\"light dark\">\n");
  w.raw(PageGeneratorMark).raw("\n");
  w.raw("<link rel=\"icon\" href=\"data:,\">\n");
  w.element("title", title).raw("\n<style>").raw(CommonStyle);
  writeStyle();
  w.raw("</style>\n</head>\n<body>\n");
}

void writeData(HtmlWriter& w, const json& data) {
  // One line, with UTF-8 left as it is. The replace handler turns bytes that are no valid UTF-8,
  // as a song title may hold, into U+FFFD; the default handler would throw and no page would be
  // made.
  w.raw("<script type=\"application/json\" id=\"zelt2-data\">")
      .jsonInScript(data.dump(-1, ' ', false, json::error_handler_t::replace))
      .raw("</script>\n");
}

void writeFooter(HtmlWriter& w) {
  w.raw("<footer>Made by zelt2-scan. The page's data is in its element #zelt2-data.</footer>\n");
}

std::string fileNameOf(const std::string& path) {
  // Both separators count, so "C:\songs\a.rcp" gives "a.rcp" on any system. A path that ends in a
  // separator gives an empty name, which the callers replace.
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What a page calls the song: its title, else its file name.
std::string songName(const json& song) {
  // An empty title counts as blank too, as all_of is true of no characters. A title that is used
  // keeps its padding.
  std::string title = textAt(song, key::Title);
  bool blank = std::all_of(title.begin(), title.end(),
                           [](char ch) { return ch == ' ' || ch == '\t' || ch == '\0'; });
  if (!blank) return title;
  std::string name = fileNameOf(textAt(song, key::Path));
  return name.empty() ? std::string("(untitled song)") : name;
}

bool songIsOk(const json& song) {
  // JSON without a status is taken as a scanned song, so a document written by hand still gets its
  // full page.
  std::string status = textAt(song, key::Status);
  return status.empty() || status == "ok";
}

// The slots the page draws: the rows of the song's map (none without one).
long long drawnSlots(const json& song) {
  const json* map = field(song, key::Map);
  return map != nullptr && map->is_array() ? static_cast<long long>(map->size()) : 0;
}

// A link to a slot's column in the map, <a href="#slot-N">text</a>, where
// the page draws that slot; else the text alone. (A walk stopped by the
// measure limit names a slot past the last one counted.)
void writeSlotLink(HtmlWriter& w, const json& song, long long label, const std::string& text) {
  // With a map of 40 rows, label 40 becomes a link and 41 stays plain text.
  if (label >= 1 && label <= drawnSlots(song)) {
    w.element("a", {{"href", "#slot-" + str(label)}}, text);
  } else {
    w.text(text);
  }
}

// ---- the song page ----

std::string channelList(const std::vector<long long>& channels) {
  return channels.empty() ? std::string("none") : joined(channels);
}

// The voice table of settings.voiceTable: a module's own tones, or the
// built-in table.
std::string voiceTableText(const json& s) {
  if (const auto module = toneModuleByKey(textAt(s, key::VoiceTable))) {
    return std::string(toneModuleName(*module).table) + ", the " + toneModuleName(*module).name +
           "'s own";
  }
  return "built-in";
}

// <dt>name</dt><dd>value</dd>, the value as text.
void writeFact(HtmlWriter& w, const std::string& name, const std::string& value) {
  w.element("dt", name).element("dd", value).raw("\n");
}

// Shows the settings passed in as those of the song. A key the JSON lacks shows as its fallback
// (192 ticks, 2 voices, auto setup on), so the page can name a value that the document does not.
void writeSettings(HtmlWriter& w, const json& s) {
  w.raw("<h2>Settings</h2>\n<dl class=\"facts\">\n");
  writeFact(w, "Capacity", joined(capacitiesOf(s)) + " voices");
  writeFact(w, "Slot length", str(intAt(s, key::Interval, 192)) + " ticks");
  writeFact(w, "Rhythm channels", channelList(intList(s, key::Rhythm)));
  writeFact(w, "Muted channels", channelList(intList(s, key::Mute)));
  std::vector<long long> priority = intList(s, key::Priority);
  if (!priority.empty()) writeFact(w, "Priority", joined(priority, " "));
  writeFact(
      w, "Tracks counted",
      boolAt(s, key::FirstTrackOnly) ? "the first of each channel" : "every track of each channel");
  writeFact(w, "Voice table", voiceTableText(s));
  // A module's table knows every tone it has.
  if (!toneModuleByKey(textAt(s, key::VoiceTable))) {
    writeFact(w, "Unknown programs", str(intAt(s, key::UnknownVoices, 2)) + " voices");
  }
  std::string autoSetup = boolAt(s, key::AutoSetup, true) ? "on" : "off";
  // Three outcomes: true and false each add their words, and a missing or null key adds none, so
  // the line then says just on or off.
  if (const json* applied = field(s, key::AutoSetupApplied); applied && applied->is_boolean()) {
    autoSetup += applied->get<bool>() ? ", applied from the memo" : ", nothing in the memo";
  }
  writeFact(w, "Auto setup", autoSetup);
  const json* pattern = field(s, key::ReservePattern);
  writeFact(w, "Reserve pattern",
            pattern != nullptr && pattern->is_number_integer() ? str(intValue(*pattern))
                                                               : std::string("none"));
  w.raw("</dl>\n");
}

// "Over N": how many slots are over the capacity, and a link to the first.
void writeOverFact(HtmlWriter& w, const json& song, const json& o) {
  const long long slots = intAt(o, key::Slots);
  w.element("dt", "Over " + str(intAt(o, key::Capacity))).open("dd");
  if (slots == 0) {
    w.text("none");
  } else {
    w.element("span", {{"class", "over-text"}}, str(slots) + (slots == 1 ? " slot" : " slots"));
  }
  if (hasInt(o, key::First)) {
    // No overflow at + 1: intValue holds large numbers to 2^62. The same goes for the other labels
    // made this way.
    const long long label = intAt(o, key::First) + 1;
    w.text(", the first ");
    writeSlotLink(w, song, label, str(label));
  }
  w.close("dd").raw("\n");
}

// Apart from the status of a refused song, a row is written only where its key exists, so a song
// with few facts gets a short list.
void writeFacts(HtmlWriter& w, const json& song) {
  w.raw("<dl class=\"facts\">\n");
  if (!songIsOk(song)) {
    w.element("dt", "Refused").open("dd");
    w.element("span", {{"class", "over-text"}}, textAt(song, key::Status)).close("dd").raw("\n");
  }
  if (hasInt(song, key::Bytes)) writeFact(w, "Size", str(intAt(song, key::Bytes)) + " bytes");
  if (const std::string format = textAt(song, key::Format); !format.empty()) {
    writeFact(w, "Format",
              format == "smf"   ? "Standard MIDI File"
              : format == "g36" ? "RCP3.0 (G36)"
              : format == "rcp" ? "RCP 2.0"
                                : format);
  }
  if (hasInt(song, key::Parts)) writeFact(w, "Parts", str(intAt(song, key::Parts)));
  if (hasInt(song, key::Tracks)) writeFact(w, "Tracks", str(intAt(song, key::Tracks)));
  if (hasInt(song, key::LastMeasure)) {
    // The last slot's number counts from 0, so 39 gives "40 (1 to 40)".
    const std::string slots = str(intAt(song, key::LastMeasure) + 1);
    const json* grid = field(song, key::Slots);
    const std::string kind = grid != nullptr ? textAt(*grid, key::Kind) : std::string();
    // The kind is asked before the width: measures and beats are named as such even if a width is
    // given too. Without either, the length is left unsaid.
    const std::string each = kind == "measure" ? ", one per measure"
                             : kind == "beat"  ? ", one per beat"
                             : grid != nullptr && hasInt(*grid, key::Width)
                                 ? ", " + str(intAt(*grid, key::Width)) + " ticks each"
                                 : std::string();
    writeFact(w, "Slots", slots + " (1 to " + slots + ")" + each);
  }
  if (const json* peak = field(song, key::Peak); peak != nullptr && hasInt(*peak, key::Slot)) {
    const long long label = intAt(*peak, key::Slot) + 1;
    w.element("dt", "Busiest slot").open("dd");
    writeSlotLink(w, song, label, str(label));
    w.text(" with " + str(intAt(*peak, key::Sum)) + " voices").close("dd").raw("\n");
  }
  if (const json* over = field(song, key::Over); over != nullptr && over->is_array()) {
    for (const json& o : *over) writeOverFact(w, song, o);
  }
  if (field(song, key::RhythmChannels) != nullptr) {
    writeFact(w, "Rhythm channels", channelList(intList(song, key::RhythmChannels)));
  }
  w.raw("</dl>\n");
}

void writeFindings(HtmlWriter& w, const json& song) {
  const json* findings = field(song, key::Findings);
  w.raw("<h2>Findings</h2>\n");
  if (findings == nullptr || !findings->is_array() || findings->empty()) {
    w.raw("<p>None.</p>\n");
    return;
  }
  w.raw("<ul class=\"findings\">\n");
  for (const json& f : *findings) {
    w.open("li").element("span", {{"class", "kind"}}, textAt(f, key::Kind));
    // The three places are optional and independent. Slot 4, track 2 and channel 10 read "slot 5
    // track 2 channel 10": only the slot is shifted by one.
    if (hasInt(f, key::Slot)) {
      const long long label = intAt(f, key::Slot) + 1;
      w.text(" ");
      writeSlotLink(w, song, label, "slot " + str(label));
    }
    if (hasInt(f, key::Track)) w.text(" track " + str(intAt(f, key::Track)));
    if (hasInt(f, key::Channel)) w.text(" channel " + str(intAt(f, key::Channel)));
    w.text(": " + textAt(f, key::Text)).close("li").raw("\n");
  }
  w.raw("</ul>\n");
}

// One column per channel: its number, its peak and the slot of the peak.
void writeChannels(HtmlWriter& w, const json& song) {
  // The three rows of the table run over the same array in the same order, which keeps the columns
  // in line. An item that lacks a key still gets its cell: 0 for the peak, a dash for the slot.
  const json* channels = field(song, key::Channels);
  if (channels == nullptr || !channels->is_array() || channels->empty()) return;
  std::set<long long> rhythm;
  for (long long ch : intList(song, key::RhythmChannels)) rhythm.insert(ch);
  w.raw("<h2>Channels</h2>\n<table class=\"channels\">\n<thead><tr><th>Channel</th>");
  for (const json& c : *channels) {
    const long long channel = intAt(c, key::Channel);
    w.element("th", {{"class", "n"}}, str(channel) + (rhythm.count(channel) != 0 ? " R" : ""));
  }
  w.raw("</tr></thead>\n<tbody>\n<tr><th>Peak</th>");
  for (const json& c : *channels) w.element("td", {{"class", "n"}}, str(intAt(c, key::Peak)));
  w.raw("</tr>\n<tr><th>in slot</th>");
  for (const json& c : *channels) {
    w.open("td", {{"class", "n"}});
    if (hasInt(c, key::Slot)) {
      const long long label = intAt(c, key::Slot) + 1;
      writeSlotLink(w, song, label, str(label));
    } else {
      w.raw("&ndash;");
    }
    w.close("td");
  }
  w.raw("</tr>\n</tbody>\n</table>\n");
}

// Takes one or the other whole: a key missing from the song's own settings is not looked up in
// fallback. The result refers to an argument, so both must outlive its use.
const json& settingsOf(const json& song, const json& fallback) {
  const json* own = field(song, key::Settings);
  return own != nullptr && own->is_object() ? *own : fallback;
}

// The song without the tables that only its own page shows.
json summaryOf(const json& song) {
  // Anything but an object becomes an empty one, because erase by key throws on other types; the
  // song keeps its place in the list. Erasing a key that is not there does nothing.
  json summary = song.is_object() ? song : json::object();
  for (const char* key : key::MapKeys) summary.erase(key);
  return summary;
}

// ---- file names ----

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Turns a path into a file name part of letters, digits, ".", "-" and "_". "My Song (1).rcp" gives
// "My_Song_1_.rcp": the blank and the bracket after it share one "_", and the extension stays, so
// that x.rcp and x.g36 get different names.
std::string safeStem(const std::string& path) {
  std::string name = fileNameOf(path);
  std::string stem;
  for (char ch : name) {
    const auto u = static_cast<unsigned char>(ch);
    const bool keep = std::isalnum(u) != 0 || ch == '.' || ch == '-' || ch == '_';
    // Runs of replaced bytes (a multi-byte character) give one "_".
    if (keep) {
      stem += ch;
    } else if (stem.empty() || stem.back() != '_') {
      stem += '_';
    }
  }
  // Leading dots would hide the page in a Unix folder. For a name of dots alone find gives npos,
  // all of it is erased, and "song" steps in below.
  stem.erase(0, stem.find_first_not_of('.'));
  // Leaves room for "-2.html" and the temporary's ending within the usual limit of 255 bytes.
  // Multi-byte characters have been replaced by now, so the cut cannot split one.
  if (stem.size() > 80) stem.resize(80);
  if (stem.empty() || stem == "_") stem = "song";
  return stem;
}

// The page of a song; about names the program (and version) that made the
// data.
std::string songPageOf(const json& song, const json& settings, const json& about) {
  const json& inForce = settingsOf(song, settings);
  const std::string name = songName(song);
  HtmlWriter w;
  w.reserve(std::size_t{256} * 1024);
  writeHead(w, name + " - voice map", false, [&] {
    w.raw(SongStyleToBandHeight).number(band::height(mapParts(song))).raw(SongStyleFromBandHeight);
  });
  w.raw("<header>\n").element("h1", name).raw("\n");
  w.element("p", {{"class", "path"}}, textAt(song, key::Path)).raw("\n</header>\n");
  writeFacts(w, song);
  if (songIsOk(song)) {
    writeVoiceMap(w, song, inForce);
    writeFindings(w, song);
    writeChannels(w, song);
    writeSettings(w, inForce);
  } else {
    writeFindings(w, song);
  }
  writeFooter(w);
  // The embedded data has the shape of a scan document with this one song, map included. The
  // settings are the document's, not inForce: those of the song travel inside the song.
  json data = about;
  data[key::Settings] = settings.is_object() ? settings : json::object();
  data[key::Songs] = json::array({song});
  writeData(w, data);
  w.raw("</body>\n</html>\n");
  return w.take();
}

// "program" and "version" of a document, "zelt2-scan" where it names none.
json aboutOf(const json& document) {
  json about = {{key::Program, "zelt2-scan"}};
  // Just these two are copied, so that the other songs of the document do not end up in this
  // song's page.
  for (const char* key : {key::Program, key::Version}) {
    if (const json* value = field(document, key); value != nullptr && value->is_string()) {
      about[key] = *value;
    }
  }
  return about;
}

// ---- the index page ----

// A number cell that sorts by value; unknown values show a dash and sort
// first.
void writeNumberCell(HtmlWriter& w, bool known, long long value) {
  if (!known) {
    w.raw("<td class=\"n\" data-v=\"-1\">&ndash;</td>");
    return;
  }
  w.element("td", {{"class", "n"}, {"data-v", value}}, str(value));
}

// These headings and the cells of writeIndexRow must stay in the same order and number, since
// IndexScript finds a row's cell by the index of the clicked heading. Table and tbody stay open
// for the rows.
void writeIndexHeadings(HtmlWriter& w, const std::vector<long long>& caps) {
  w.raw("<table id=\"songs\">\n<thead><tr>");
  auto heading = [&](const std::string& text, bool number) {
    if (number) {
      w.open("th", {{"class", "n"}});
    } else {
      w.open("th");
    }
    // IndexScript puts its listener on the button of each heading; a heading without one would
    // stop the script.
    w.element("button", {{"type", "button"}}, text).close("th");
  };
  heading("Song", false);
  heading("File", false);
  heading("Tracks", true);
  heading("Slots", true);
  heading("Busiest slot", true);
  heading("Sum", true);
  for (long long cap : caps) heading("Over " + str(cap), true);
  heading("Findings", true);
  w.raw("</tr></thead>\n<tbody>\n");
}

// Slots over the capacity: red when there are any.
void writeOverCell(HtmlWriter& w, const json& song, bool ok, long long cap) {
  // -1 means that the song has no figure for this capacity, as when its own settings name others
  // or it was refused. The cell then shows a dash, while a known 0 shows as 0.
  long long slots = -1;
  if (const json* over = field(song, key::Over); ok && over != nullptr && over->is_array()) {
    for (const json& o : *over) {
      if (intAt(o, key::Capacity, -1) == cap) slots = intAt(o, key::Slots);
    }
  }
  if (slots <= 0) {
    writeNumberCell(w, slots >= 0, slots);
    return;
  }
  w.open("td", {{"class", "n"}, {"data-v", slots}})
      .element("span", {{"class", "over-text"}}, str(slots))
      .close("td");
}

// One row, with the cells in the order of writeIndexHeadings. An empty page name gives the song's
// name without a link.
void writeIndexRow(HtmlWriter& w, const json& song, const std::string& page,
                   const std::vector<long long>& caps) {
  w.raw("<tr><td>");
  if (page.empty()) {
    w.text(songName(song));
  } else {
    w.element("a", {{"href", page}}, songName(song));
  }
  if (!songIsOk(song)) {
    w.text(" ").element("span", {{"class", "over-text"}}, "(" + textAt(song, key::Status) + ")");
  }
  w.raw("</td>").element("td", textAt(song, key::Path));
  writeNumberCell(w, hasInt(song, key::Tracks), intAt(song, key::Tracks));
  // A refused song shows dashes from Slots to the last capacity, even where its JSON has figures.
  const bool ok = songIsOk(song) && hasInt(song, key::LastMeasure);
  writeNumberCell(w, ok, intAt(song, key::LastMeasure) + 1);
  const json* peak = field(song, key::Peak);
  const bool hasPeak = ok && peak != nullptr && hasInt(*peak, key::Slot);
  // The test is needed for more than the cell: peak may be null here, and the arguments are worked
  // out before writeNumberCell sees that the value is unknown.
  writeNumberCell(w, hasPeak, hasPeak ? intAt(*peak, key::Slot) + 1 : -1);
  writeNumberCell(w, hasPeak, hasPeak ? intAt(*peak, key::Sum) : -1);
  for (long long cap : caps) writeOverCell(w, song, ok, cap);
  const json* findings = field(song, key::Findings);
  // Unlike the other figures, missing findings count as 0, not as unknown.
  writeNumberCell(
      w, true,
      findings != nullptr && findings->is_array() ? static_cast<long long>(findings->size()) : 0);
  w.raw("</tr>\n");
}

}  // namespace

std::string embeddedJson(const nlohmann::json& data) {
  // The dump has no blanks between key and value, which indexDataFrame relies on when it looks for
  // its mark.
  return escapeJsonInScript(data.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string songPage(const nlohmann::json& song, const nlohmann::json& settings,
                     const nlohmann::json& about) {
  return songPageOf(song, settings, aboutOf(about));
}

// The number of songs has to be known here, before the first row. What is returned ends inside the
// open tbody, ready for indexPageRow.
std::string indexPageHead(const nlohmann::json& settings, std::size_t songCount) {
  const std::vector<long long> caps =
      capacitiesOf(settings.is_object() ? settings : json::object());
  const std::string count = str(static_cast<long long>(songCount));
  HtmlWriter w;
  writeHead(w, "Voice maps of " + count + " songs", true, [&] { w.raw(IndexStyle); });
  w.raw("<h1>Voice maps</h1>\n").open("p", {{"class", "path"}});
  w.text(count + " songs, capacity " + joined(caps) + ", voice table " + voiceTableText(settings) +
         ". ");
  w.raw("Click a column's heading to sort by it.</p>\n");
  writeIndexHeadings(w, caps);
  return w.take();
}

// Works the capacities out anew from settings, which must be those given to indexPageHead;
// otherwise the row and the headings differ in their columns.
std::string indexPageRow(const nlohmann::json& song, const std::string& pageName,
                         const nlohmann::json& settings) {
  HtmlWriter w;
  writeIndexRow(w, song, pageName, capacitiesOf(settings.is_object() ? settings : json::object()));
  return w.take();
}

// Closes the table and opens the data element; the JSON goes between this piece and indexPageEnd.
std::string indexPageDataStart() {
  HtmlWriter w;
  w.raw("</tbody>\n</table>\n");
  writeFooter(w);
  w.raw("<script type=\"application/json\" id=\"zelt2-data\">");
  return w.take();
}

std::string indexPageEnd() {
  HtmlWriter w;
  // Ends the data element first. IndexScript comes after the table because it looks for the
  // headings as soon as it runs.
  w.raw("</script>\n<script>").raw(IndexScript).raw("</script>\n</body>\n</html>\n");
  return w.take();
}

nlohmann::json indexSummary(const nlohmann::json& song) {
  return summaryOf(song);
}

IndexDataFrame indexDataFrame(const nlohmann::json& document) {
  // The document with its songs taken out: everything else is kept, and the summaries go between
  // the two halves later, so that they can be written one at a time.
  json frame = document.is_object() ? document : json::object();
  frame[key::Songs] = json::array();
  const std::string text = embeddedJson(frame);
  // The songs' place: their key with its empty list. Inside a string a
  // quote is escaped, so only the key itself reads so.
  const std::string mark = std::string("\"") + key::Songs + "\":[]";
  // Less 1 puts the cut between the brackets: before ends with [ and after begins with ]. The
  // songs follow there, parted by commas.
  const std::size_t split = text.find(mark) + mark.size() - 1;
  return {text.substr(0, split), text.substr(split)};
}

std::string indexPage(const nlohmann::json& document, const std::vector<std::string>& pageNames) {
  const json empty = json::object();
  const json* settingsField = field(document, key::Settings);
  const json& settings = settingsField != nullptr ? *settingsField : empty;
  const json* songsField = field(document, key::Songs);
  const json songs = songsField != nullptr && songsField->is_array() ? *songsField : json::array();

  std::string out = indexPageHead(settings, songs.size());
  for (std::size_t i = 0; i < songs.size(); ++i) {
    // Fewer names than songs is allowed: the rows past the end get no link.
    out += indexPageRow(songs[i], i < pageNames.size() ? pageNames[i] : std::string(), settings);
  }
  out += indexPageDataStart();
  const IndexDataFrame frame = indexDataFrame(document);
  out += frame.before;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    if (i > 0) out += ',';
    out += embeddedJson(summaryOf(songs[i]));
  }
  out += frame.after;
  out += indexPageEnd();
  return out;
}

std::string pageStem(const std::string& songPath) {
  return safeStem(songPath);
}

// Gives one name for each path, in the same order; writeHtmlPages pairs songs and names by index.
std::vector<std::string> pageFileNames(const std::vector<std::string>& songPaths) {
  std::vector<std::string> names;
  // Names are compared in lower case, because on some file systems A.html and a.html are one file.
  // The index page's name is taken from the start, so no song can claim it.
  std::set<std::string> taken = {lowerCase(IndexPageName)};
  for (const std::string& path : songPaths) {
    const std::string stem = safeStem(path);
    std::string name = stem + ".html";
    // Counts up until a name is free: A.rcp and then a.rcp give "A.rcp.html" and "a.rcp-2.html".
    for (int n = 2; taken.count(lowerCase(name)) != 0; ++n) {
      name = stem + "-" + std::to_string(n) + ".html";
    }
    taken.insert(lowerCase(name));
    names.push_back(name);
  }
  return names;
}

namespace {

// The permission bits a new file gets: 0666 less the umask.
unsigned newFileMode() {
  // umask can be read only by setting it, so it is set to 0 and put back at once. A umask of 022
  // gives mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666U & ~static_cast<unsigned>(mask);
}

// Writes under a temporary name and renames at the end, so that a failure midway leaves an earlier
// page at path as it was, and a browser does not meet half a page.
Status writePage(FileSystem& fs, const std::string& path, const std::string& text) {
  Result<Temporary> made = fs.createTemporary(path + ".tmp");
  if (!made) return made.status();
  const std::string temporary = made->path;
  WriteStream stream(std::move(made->sink));
  Status status;
  stream.write(text);
  status = stream.status();
  // Has to come before close, as it works on the open sink.
  if (status) status = fs.setMode(stream.sink(), newFileMode());
  // Close in any case; the first failure is the one to report.
  Status closed = stream.close();
  if (status) status = closed;
  if (status) status = fs.rename(temporary, path);
  // The result of the removal is dropped on purpose: the status to return is the failure that led
  // here.
  if (!status) (void)fs.remove(temporary);
  return status;
}

}  // namespace

// Stops at the first page that fails; files then lists the pages written before it, which stay on
// disk.
HtmlPagesResult writeHtmlPages(const nlohmann::json& document, const std::string& dir,
                               FileSystem& fs) {
  HtmlPagesResult result;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error || !std::filesystem::is_directory(dir)) {
    result.status = Status::error(StatusKind::IoError,
                                  "cannot create the directory " + dir + ": " +
                                      (error ? error.message() : std::string("not a directory")));
    return result;
  }
  const json empty = json::object();
  const json* settingsField = field(document, key::Settings);
  const json& settings = settingsField != nullptr ? *settingsField : empty;
  const json* songsField = field(document, key::Songs);
  const json songs = songsField != nullptr && songsField->is_array() ? *songsField : json::array();

  std::vector<std::string> paths;
  for (const json& song : songs) paths.push_back(textAt(song, key::Path));
  const std::vector<std::string> names = pageFileNames(paths);
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const std::string path = base + names[i];
    result.status = writePage(fs, path, songPageOf(songs[i], settings, aboutOf(document)));
    if (!result.status) return result;
    result.files.push_back(path);
  }
  // The index comes last, so that the pages it links to exist by then. A document with one song or
  // none gets no index.
  if (songs.size() > 1) {
    const std::string path = base + IndexPageName;
    result.status = writePage(fs, path, indexPage(document, names));
    if (!result.status) return result;
    result.files.push_back(path);
  }
  return result;
}

}  // namespace zelt2
