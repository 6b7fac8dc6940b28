#include "scan/html_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "tones/module_tones.h"

namespace zelt2 {

namespace {

using nlohmann::json;

constexpr int MapChannels = 16;

// Geometry of one band of the map (pixels; the SVG scales in print).
//   0..BarTop          triangles over the slots above a capacity
//   BarTop..BarBottom  the sums as bars, the capacities as lines
//   CellsTop..         16 rows of cells, channel 1 at the top
//   below              ticks and slot labels, reserve start markers
constexpr int LabelWidth = 52;
// Cells are 9 pixels wide; a song of fewer slots than a band gets wider
// ones, up to 20, so that its map is not a sliver beside the legend.
constexpr int CellWidth = 9;
constexpr int WideCellWidth = 20;
constexpr int ShortSongWidth = 900;
constexpr int CellHeight = 12;
constexpr int BarTop = 9;
constexpr int BarHeight = 60;
constexpr int BarBottom = BarTop + BarHeight;
constexpr int CellsTop = BarBottom + 8;
constexpr int CellsBottom = CellsTop + MapChannels * CellHeight;
constexpr int AxisLabelY = CellsBottom + 16;
constexpr int BandHeight = AxisLabelY + 6;
constexpr int RightMargin = 8;
// The style's contain-intrinsic-size holds the band's height.
static_assert(BandHeight == 291);

// ---- reading the JSON without trusting its shape ----

const json* field(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool hasInt(const json& object, const char* key) {
  const json* value = field(object, key);
  return value != nullptr && value->is_number_integer();
}

long long intValue(const json& value, long long fallback = 0) {
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(
                                            value.get<std::uint64_t>(), 1LL << 62))
                                      : value.get<long long>();
  }
  return fallback;
}

long long intAt(const json& object, const char* key, long long fallback = 0) {
  const json* value = field(object, key);
  return value != nullptr ? intValue(*value, fallback) : fallback;
}

std::string textAt(const json& object, const char* key) {
  const json* value = field(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool boolAt(const json& object, const char* key, bool fallback = false) {
  const json* value = field(object, key);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

std::vector<long long> intList(const json& object, const char* key) {
  std::vector<long long> out;
  const json* value = field(object, key);
  if (value == nullptr || !value->is_array()) return out;
  for (const json& item : *value) {
    if (item.is_number_integer()) out.push_back(intValue(item));
  }
  return out;
}

// A table of slots x 16 channels ("map" or "reserve"); rows that are not
// arrays count as all 0, missing channels as 0.
struct SlotTable {
  std::vector<std::array<int, MapChannels>> rows;
};

SlotTable slotTable(const json& song, const char* key) {
  SlotTable table;
  const json* value = field(song, key);
  if (value == nullptr || !value->is_array()) return table;
  table.rows.reserve(value->size());
  for (const json& row : *value) {
    std::array<int, MapChannels> cells{};
    if (row.is_array()) {
      for (std::size_t c = 0; c < MapChannels && c < row.size(); ++c) {
        cells[c] = static_cast<int>(std::clamp<long long>(intValue(row[c]), -32768, 32767));
      }
    }
    table.rows.push_back(cells);
  }
  return table;
}

template <typename Number>
std::string str(Number n) {
  return std::to_string(n);
}

std::string joined(const std::vector<long long>& numbers, const char* separator = ", ") {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i != 0) out += separator;
    out += str(numbers[i]);
  }
  return out;
}

// The capacities in force, smallest first; 24 when none are given.
std::vector<long long> capacitiesOf(const json& settings) {
  std::vector<long long> caps = intList(settings, "capacities");
  if (caps.empty()) caps.push_back(24);
  std::sort(caps.begin(), caps.end());
  caps.erase(std::unique(caps.begin(), caps.end()), caps.end());
  return caps;
}

// ---- the shared head of both pages ----

// Colours as custom properties, so that the dark scheme and print only
// swap values. The cell shades run from few voices (light) to many (dark),
// the other way round under the dark scheme; no shade is red, which stays
// for the slots over a capacity.
constexpr std::string_view CommonStyle = R"(
:root{color-scheme:light dark;--bg:#fff;--fg:#1b1f24;--muted:#5b6470;--rule:#d5d9de;
--v0:#eef0f3;--v1:#ffffd9;--v2:#edf8b1;--v3:#c7e9b4;--v4:#7fcdbb;--v5:#41b6c4;--v6:#1d91c0;
--v7:#225ea8;--v8:#253494;--v9:#081d58;--bar:#8593a8;--over:#d62728;--cap:#1b1f24;
--short:#e7298a;--start:#6a3d9a;--target:#f2c200;--link:#0b57d0}
@media (prefers-color-scheme:dark){:root{--bg:#16181c;--fg:#e4e7eb;--muted:#9aa3ad;
--rule:#3a3f46;--v0:#24272d;--v1:#2b3a55;--v2:#26496b;--v3:#1f5f7a;--v4:#1b7a83;--v5:#23977f;
--v6:#4fb36c;--v7:#92cb52;--v8:#d3df3f;--v9:#fff27a;--bar:#7d8797;--over:#ff5a4f;
--cap:#e4e7eb;--short:#ff6ec7;--start:#c9a3ff;--target:#b38f00;--link:#8ab4f8}}
@media print{:root{--bg:#fff;--fg:#000;--muted:#333;--rule:#999;--v0:#f4f4f4;--v1:#ffffd9;
--v2:#edf8b1;--v3:#c7e9b4;--v4:#7fcdbb;--v5:#41b6c4;--v6:#1d91c0;--v7:#225ea8;--v8:#253494;
--v9:#081d58;--bar:#8593a8;--over:#d62728;--cap:#000;--short:#e7298a;--start:#6a3d9a;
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
constexpr std::string_view SongStyle = R"(
.bands{overflow-x:auto}
.band-box{margin:0 0 10px;break-inside:avoid;content-visibility:auto;
contain-intrinsic-size:auto 291px}
.band{display:block}
svg text{fill:var(--fg);font:10px system-ui,sans-serif}
svg .ch{text-anchor:end}svg .ch.rhythm{font-weight:700}svg .ch.muted{fill:var(--muted)}
svg .ax{text-anchor:middle;fill:var(--muted)}
svg .tick{stroke:var(--muted);stroke-width:1}
svg .frame{fill:none;stroke:var(--rule)}
.v0{fill:var(--v0)}.v1{fill:var(--v1)}.v2{fill:var(--v2)}.v3{fill:var(--v3)}.v4{fill:var(--v4)}
.v5{fill:var(--v5)}.v6{fill:var(--v6)}.v7{fill:var(--v7)}.v8{fill:var(--v8)}.v9{fill:var(--v9)}
rect.short{stroke:var(--short);stroke-width:2}
.bar{fill:var(--bar)}.slot.over .bar{fill:var(--over)}
.mark{fill:var(--over)}
.hit{fill:var(--target);fill-opacity:0}
.slot:target .hit{fill-opacity:.45}
.cap{stroke:var(--cap);stroke-width:1;stroke-dasharray:3 2}
.cap-label{text-anchor:end}
.start{fill:var(--start)}
.legend{display:flex;flex-wrap:wrap;gap:6px 18px;align-items:center;margin:0 0 10px}
.legend span{display:inline-flex;align-items:center;gap:5px}
.findings li{margin:2px 0}.kind{font-family:ui-monospace,monospace;font-size:.9em}
@media print{.bands{overflow:visible}.band-box{content-visibility:visible}
.band{max-width:100%;height:auto}}
)";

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
void appendHead(std::string& out, const std::string& title, bool withScript,
                std::string_view pageStyle) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; img-src data:";
  if (withScript) out += "; script-src 'unsafe-inline'";
  out += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"color-scheme\" content=\"light dark\">\n";
  out += "<link rel=\"icon\" href=\"data:,\">\n";
  out += "<title>" + escapeHtml(title) + "</title>\n<style>";
  out += CommonStyle;
  out += pageStyle;
  out += "</style>\n</head>\n<body>\n";
}

void appendData(std::string& out, const json& data) {
  out += "<script type=\"application/json\" id=\"zelt2-data\">";
  out += embeddedJson(data);
  out += "</script>\n";
}

std::string fileNameOf(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What a page calls the song: its title, else its file name.
std::string songName(const json& song) {
  std::string title = textAt(song, "title");
  bool blank = std::all_of(title.begin(), title.end(),
                           [](char ch) { return ch == ' ' || ch == '\t' || ch == '\0'; });
  if (!blank) return title;
  std::string name = fileNameOf(textAt(song, "path"));
  return name.empty() ? std::string("(untitled song)") : name;
}

bool songIsOk(const json& song) {
  std::string status = textAt(song, "status");
  return status.empty() || status == "ok";
}

// ---- the song page ----

std::string channelList(const std::vector<long long>& channels) {
  return channels.empty() ? std::string("none") : joined(channels);
}

// The voice table of settings.voiceTable: a module's own tones, or none
// for the built-in table.
std::string voiceTableText(const json& s) {
  if (const auto module = toneModuleByKey(textAt(s, "voiceTable"))) {
    return std::string(toneModuleName(*module).table) + ", the " + toneModuleName(*module).name +
           "'s own";
  }
  return "built-in";
}

void appendSettings(std::string& out, const json& s) {
  out += "<h2>Settings</h2>\n<dl class=\"facts\">\n";
  auto row = [&](const char* name, const std::string& value) {
    out += "<dt>";
    out += name;
    out += "</dt><dd>" + escapeHtml(value) + "</dd>\n";
  };
  row("Capacity", joined(capacitiesOf(s)) + " voices");
  row("Slot length", str(intAt(s, "interval", 192)) + " ticks");
  row("Rhythm channels", channelList(intList(s, "rhythm")));
  row("Muted channels", channelList(intList(s, "mute")));
  std::vector<long long> priority = intList(s, "priority");
  if (!priority.empty()) row("Priority", joined(priority, " "));
  row("Tracks counted",
      boolAt(s, "firstTrackOnly") ? "the first of each channel" : "every track of each channel");
  row("Voice table", voiceTableText(s));
  // A module's table knows every tone it has.
  if (!toneModuleByKey(textAt(s, "voiceTable"))) {
    row("Unknown programs", str(intAt(s, "unknownVoices", 2)) + " voices");
  }
  std::string autoSetup = boolAt(s, "autoSetup", true) ? "on" : "off";
  if (const json* applied = field(s, "autoSetupApplied"); applied && applied->is_boolean()) {
    autoSetup += applied->get<bool>() ? ", applied from the memo" : ", nothing in the memo";
  }
  row("Auto setup", autoSetup);
  const json* pattern = field(s, "reservePattern");
  row("Reserve pattern", pattern != nullptr && pattern->is_number_integer()
                             ? str(intValue(*pattern))
                             : std::string("none"));
  out += "</dl>\n";
}

// Cell shades: 0, 1, 2, 3, 4, 5-6, 7-8, 9-11, 12-15, 16 and more.
int shadeOf(int voices) {
  if (voices <= 0) return 0;
  if (voices <= 4) return voices;
  if (voices <= 6) return 5;
  if (voices <= 8) return 6;
  if (voices <= 11) return 7;
  if (voices <= 15) return 8;
  return 9;
}

constexpr const char* ShadeLabels[10] = {"0",   "1",   "2",    "3",     "4",
                                         "5-6", "7-8", "9-11", "12-15", "16+"};

void appendLegend(std::string& out, bool withReserve, const std::vector<long long>& caps) {
  out += "<div class=\"legend\" aria-label=\"legend\">\n<span>voices:</span>\n";
  for (int shade = 0; shade < 10; ++shade) {
    out +=
        "<span><svg width=\"14\" height=\"12\" aria-hidden=\"true\"><rect width=\"14\" "
        "height=\"12\" class=\"v" +
        str(shade) + "\"/></svg>" + ShadeLabels[shade] + "</span>\n";
  }
  out +=
      "<span><svg width=\"22\" height=\"14\" aria-hidden=\"true\"><line x1=\"0\" y1=\"7\" "
      "x2=\"22\" y2=\"7\" class=\"cap\"/></svg>capacity (" +
      joined(caps) + ")</span>\n";
  out +=
      "<span><svg width=\"12\" height=\"20\" aria-hidden=\"true\"><path d=\"M1 0h10l-5 6z\" "
      "class=\"mark\"/><rect x=\"2\" y=\"8\" width=\"8\" height=\"12\" class=\"bar\" "
      "style=\"fill:var(--over)\"/></svg>sum over capacity</span>\n";
  if (withReserve) {
    out +=
        "<span><svg width=\"14\" height=\"12\" aria-hidden=\"true\"><rect x=\"1\" y=\"1\" "
        "width=\"12\" height=\"10\" class=\"v3 short\"/></svg>needs more voices than "
        "reserved</span>\n";
    out +=
        "<span><svg width=\"12\" height=\"12\" aria-hidden=\"true\"><path d=\"M6 0l5 8H1z\" "
        "class=\"start\"/></svg>new Voice Reserve message</span>\n";
  }
  out += "<span><b>R</b> rhythm channel</span>\n</div>\n";
}

struct SongMap {
  SlotTable map;
  SlotTable reserve;
  std::vector<long long> sums;
  std::set<long long> reserveStarts;
  std::vector<long long> caps;
  std::set<long long> rhythm;
  std::set<long long> muted;
  long long scaleMax = 1;
  bool withReserve = false;
  int cellWidth = CellWidth;
};

long long sumOf(const SongMap& m, std::size_t slot) {
  if (slot < m.sums.size()) return m.sums[slot];
  long long sum = 0;
  for (int v : m.map.rows[slot]) sum += v;
  return sum;
}

std::string channelName(const SongMap& m, int channel) {
  std::string name = "channel " + str(channel);
  if (m.rhythm.count(channel) != 0) name += " (rhythm)";
  if (m.muted.count(channel) != 0) name += " (muted)";
  return name;
}

void appendBand(std::string& out, const SongMap& m, std::size_t first, std::size_t count) {
  const int cellWidth = m.cellWidth;
  const int width = LabelWidth + static_cast<int>(count) * cellWidth + RightMargin;
  const std::string w = str(width);
  out += "<div class=\"band-box\"><svg class=\"band\" data-first=\"" +
         str(static_cast<long long>(first)) + "\" width=\"" + w + "\" height=\"" + str(BandHeight) +
         "\" viewBox=\"0 0 " + w + " " + str(BandHeight) + "\" role=\"img\" aria-label=\"slots " +
         str(first + 1) + " to " + str(first + count) + "\">\n";
  auto x = [&](std::size_t i) { return LabelWidth + static_cast<int>(i) * cellWidth; };
  auto barY = [&](long long value) {
    long long clamped = std::clamp<long long>(value, 0, m.scaleMax);
    return BarBottom - static_cast<int>(clamped * BarHeight / m.scaleMax);
  };

  // Sums, one group per slot: the group is the link target of its slot and
  // carries the title, so the whole column above the cells answers a hover.
  out += "<text x=\"4\" y=\"" + str(BarTop + 10) + "\">sum</text>\n";
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t slot = first + i;
    const long long sum = sumOf(m, slot);
    const long long label = static_cast<long long>(slot) + 1;
    std::string title = "slot " + str(label) + ": " + str(sum) + " voices in all";
    bool over = false;
    for (long long cap : m.caps) {
      if (sum > cap) {
        title += ", " + str(sum - cap) + " over " + str(cap);
        over = true;
      }
    }
    if (m.withReserve && slot < m.reserve.rows.size()) {
      long long given = 0;
      int shortChannels = 0;
      for (int c = 0; c < MapChannels; ++c) {
        given += m.reserve.rows[slot][c];
        if (m.map.rows[slot][c] > m.reserve.rows[slot][c]) ++shortChannels;
      }
      title += "; reserve " + str(given) + " in all";
      if (shortChannels > 0) {
        title +=
            ", " + str(shortChannels) + (shortChannels == 1 ? " channel" : " channels") + " short";
      }
    }
    if (m.reserveStarts.count(static_cast<long long>(slot)) != 0) {
      title += "; a new Voice Reserve message starts here";
    }
    out += "<g id=\"slot-" + str(label) + "\" class=\"slot" + (over ? " over" : "") + "\"><title>" +
           title + "</title>";
    out += "<rect class=\"hit\" x=\"" + str(x(i)) + "\" y=\"0\" width=\"" + str(cellWidth) +
           "\" height=\"" + str(BarBottom) + "\"/>";
    const int top = barY(sum);
    if (top < BarBottom) {
      out += "<rect class=\"bar\" x=\"" + str(x(i) + 1) + "\" y=\"" + str(top) + "\" width=\"" +
             str(cellWidth - 2) + "\" height=\"" + str(BarBottom - top) + "\"/>";
    }
    if (over) {
      out += "<path class=\"mark\" d=\"M" + str(x(i)) + " 0h" + str(cellWidth) + "l-" +
             str(cellWidth / 2) + " 7z\"/>";
    }
    out += "</g>\n";
  }
  for (long long cap : m.caps) {
    const std::string y = str(barY(cap));
    out += "<line class=\"cap\" x1=\"" + str(LabelWidth) + "\" x2=\"" + str(width - RightMargin) +
           "\" y1=\"" + y + "\" y2=\"" + y + "\"/>";
    out += "<text class=\"cap-label\" x=\"" + str(LabelWidth - 4) + "\" y=\"" + str(barY(cap) + 3) +
           "\">" + str(cap) + "</text>\n";
  }

  // The cells, one row per channel.
  for (int c = 0; c < MapChannels; ++c) {
    const int channel = c + 1;
    const int y = CellsTop + c * CellHeight;
    std::string label = str(channel);
    std::string labelClass = "ch";
    if (m.rhythm.count(channel) != 0) {
      label += " R";
      labelClass += " rhythm";
    }
    if (m.muted.count(channel) != 0) labelClass += " muted";
    out += "<text class=\"" + labelClass + "\" x=\"" + str(LabelWidth - 4) + "\" y=\"" +
           str(y + CellHeight - 2) + "\">" + label + "</text>\n";
    // The row's place is its transform, so that each of its many cells
    // carries no y of its own.
    out += "<g class=\"row\" data-channel=\"" + str(channel) + "\" transform=\"translate(0 " +
           str(y) + ")\">";
    const std::string name = channelName(m, channel);
    const std::string size =
        "\" width=\"" + str(cellWidth) + "\" height=\"" + str(CellHeight) + "\"";
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t slot = first + i;
      const int voices = m.map.rows[slot][c];
      std::string title = "slot " + str(static_cast<long long>(slot) + 1) + ", " + name + ": " +
                          str(voices) + (voices == 1 ? " voice" : " voices");
      std::string cls = "v" + str(shadeOf(voices));
      if (m.withReserve && slot < m.reserve.rows.size()) {
        const int given = m.reserve.rows[slot][c];
        title += ", reserve " + str(given);
        if (voices > given) {
          title += " (" + str(voices - given) + " short)";
          cls += " short";
        }
      }
      out += "<rect x=\"" + str(x(i)) + size + " class=\"" + cls + "\"><title>" + title +
             "</title></rect>";
    }
    out += "</g>\n";
  }
  out += "<rect class=\"frame\" x=\"" + str(LabelWidth) + "\" y=\"" + str(CellsTop) +
         "\" width=\"" + str(static_cast<long long>(count) * cellWidth) + "\" height=\"" +
         str(CellsBottom - CellsTop) + "\"/>\n";

  // Reserve starts: a triangle under the slot (lines through the cells would
  // hide them where a message starts at almost every slot).
  for (std::size_t i = 0; i < count; ++i) {
    const long long slot = static_cast<long long>(first) + static_cast<long long>(i);
    if (m.reserveStarts.count(slot) == 0) continue;
    out += "<g class=\"reserve-start\"><title>slot " + str(slot + 1) +
           ": a new Voice Reserve message starts</title><path class=\"start\" d=\"M" +
           str(x(i) + cellWidth / 2) + " " + str(CellsBottom) + "l4 6h-8z\"/></g>\n";
  }

  // Slot labels as the text map numbers them: the band's first slot, then
  // every tenth and the band's last, where that does not crowd them.
  for (std::size_t i = 0; i < count; ++i) {
    const long long label = static_cast<long long>(first + i) + 1;
    const auto sinceLabel =
        static_cast<int>(std::min<long long>(label % 10, static_cast<long long>(i)));
    const bool last = i + 1 == count && sinceLabel * cellWidth >= 28;
    if (i != 0 && label % 10 != 0 && !last) continue;
    const std::string cx = str(x(i) + cellWidth / 2);
    out += "<line class=\"tick\" x1=\"" + cx + "\" x2=\"" + cx + "\" y1=\"" + str(CellsBottom) +
           "\" y2=\"" + str(CellsBottom + 4) + "\"/><text class=\"ax\" x=\"" + cx + "\" y=\"" +
           str(AxisLabelY) + "\">" + str(label) + "</text>\n";
  }
  out += "</svg></div>\n";
}

void appendMap(std::string& out, const json& song, const json& settings) {
  SongMap m;
  m.map = slotTable(song, "map");
  out += "<h2>Voice map</h2>\n";
  if (m.map.rows.empty()) {
    out += "<p>This data holds no voice map for the song.</p>\n";
    return;
  }
  m.reserve = slotTable(song, "reserve");
  m.withReserve = !m.reserve.rows.empty();
  m.sums = intList(song, "sums");
  if (m.sums.size() != m.map.rows.size()) m.sums.clear();
  for (long long slot : intList(song, "reserveStarts")) m.reserveStarts.insert(slot);
  m.caps = capacitiesOf(settings);
  for (long long ch : intList(song, "rhythmChannels")) m.rhythm.insert(ch);
  for (long long ch : intList(settings, "mute")) m.muted.insert(ch);
  const auto slots = static_cast<int>(m.map.rows.size());
  if (slots < SlotsPerBand) {
    m.cellWidth = std::clamp(ShortSongWidth / slots, CellWidth, WideCellWidth);
  }
  m.scaleMax = std::max<long long>(1, m.caps.back());
  for (std::size_t slot = 0; slot < m.map.rows.size(); ++slot) {
    m.scaleMax = std::max(m.scaleMax, sumOf(m, slot));
  }

  appendLegend(out, m.withReserve, m.caps);
  out += "<div class=\"bands\">\n";
  for (std::size_t first = 0; first < m.map.rows.size(); first += SlotsPerBand) {
    appendBand(out, m, first, std::min<std::size_t>(SlotsPerBand, m.map.rows.size() - first));
  }
  out += "</div>\n";
}

void appendFacts(std::string& out, const json& song) {
  out += "<dl class=\"facts\">\n";
  auto row = [&](const char* name, const std::string& html) {
    out += "<dt>";
    out += name;
    out += "</dt><dd>" + html + "</dd>\n";
  };
  if (!songIsOk(song)) {
    row("Refused", "<span class=\"over-text\">" + escapeHtml(textAt(song, "status")) + "</span>");
  }
  if (hasInt(song, "bytes")) row("Size", str(intAt(song, "bytes")) + " bytes");
  if (hasInt(song, "tracks")) row("Tracks", str(intAt(song, "tracks")));
  if (hasInt(song, "lastMeasure")) {
    row("Slots", str(intAt(song, "lastMeasure") + 1) + " (1 to " +
                     str(intAt(song, "lastMeasure") + 1) + ")");
  }
  if (const json* peak = field(song, "peak"); peak != nullptr && hasInt(*peak, "slot")) {
    const long long label = intAt(*peak, "slot") + 1;
    row("Busiest slot", "<a href=\"#slot-" + str(label) + "\">" + str(label) + "</a> with " +
                            str(intAt(*peak, "sum")) + " voices");
  }
  if (const json* over = field(song, "over"); over != nullptr && over->is_array()) {
    for (const json& o : *over) {
      const long long slots = intAt(o, "slots");
      std::string html = slots == 0 ? std::string("none")
                                    : "<span class=\"over-text\">" + str(slots) +
                                          (slots == 1 ? " slot" : " slots") + "</span>";
      if (hasInt(o, "first")) {
        const long long label = intAt(o, "first") + 1;
        html += ", the first <a href=\"#slot-" + str(label) + "\">" + str(label) + "</a>";
      }
      out += "<dt>Over " + str(intAt(o, "capacity")) + "</dt><dd>" + html + "</dd>\n";
    }
  }
  std::vector<long long> rhythm = intList(song, "rhythmChannels");
  if (field(song, "rhythmChannels") != nullptr) row("Rhythm channels", channelList(rhythm));
  out += "</dl>\n";
}

void appendFindings(std::string& out, const json& song) {
  const json* findings = field(song, "findings");
  out += "<h2>Findings</h2>\n";
  if (findings == nullptr || !findings->is_array() || findings->empty()) {
    out += "<p>None.</p>\n";
    return;
  }
  const bool linkable = field(song, "map") != nullptr;
  out += "<ul class=\"findings\">\n";
  for (const json& f : *findings) {
    out += "<li><span class=\"kind\">" + escapeHtml(textAt(f, "kind")) + "</span>";
    if (hasInt(f, "slot")) {
      const std::string label = str(intAt(f, "slot") + 1);
      out +=
          linkable ? " <a href=\"#slot-" + label + "\">slot " + label + "</a>" : " slot " + label;
    }
    if (hasInt(f, "track")) out += " track " + str(intAt(f, "track"));
    if (hasInt(f, "channel")) out += " channel " + str(intAt(f, "channel"));
    out += ": " + escapeHtml(textAt(f, "text")) + "</li>\n";
  }
  out += "</ul>\n";
}

// One column per channel: its number, its peak and the slot of the peak.
void appendChannels(std::string& out, const json& song) {
  const json* channels = field(song, "channels");
  if (channels == nullptr || !channels->is_array() || channels->empty()) return;
  const bool linkable = field(song, "map") != nullptr;
  std::set<long long> rhythm;
  for (long long ch : intList(song, "rhythmChannels")) rhythm.insert(ch);
  std::string numbers = "<tr><th>Channel</th>";
  std::string peaks = "<tr><th>Peak</th>";
  std::string slots = "<tr><th>in slot</th>";
  for (const json& c : *channels) {
    const long long channel = intAt(c, "channel");
    numbers +=
        "<th class=\"n\">" + str(channel) + (rhythm.count(channel) != 0 ? " R" : "") + "</th>";
    peaks += "<td class=\"n\">" + str(intAt(c, "peak")) + "</td>";
    slots += "<td class=\"n\">";
    if (hasInt(c, "slot")) {
      const std::string label = str(intAt(c, "slot") + 1);
      slots += linkable ? "<a href=\"#slot-" + label + "\">" + label + "</a>" : label;
    } else {
      slots += "&ndash;";
    }
    slots += "</td>";
  }
  out += "<h2>Channels</h2>\n<table class=\"channels\">\n<thead>" + numbers +
         "</tr></thead>\n<tbody>\n" + peaks + "</tr>\n" + slots + "</tr>\n</tbody>\n</table>\n";
}

const json& settingsOf(const json& song, const json& fallback) {
  const json* own = field(song, "settings");
  return own != nullptr && own->is_object() ? *own : fallback;
}

// The song without the tables that only its own page shows.
json summaryOf(const json& song) {
  json summary = song.is_object() ? song : json::object();
  for (const char* key : {"map", "sums", "reserve", "reserveStarts"}) summary.erase(key);
  return summary;
}

// ---- file names ----

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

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
  stem.erase(0, stem.find_first_not_of('.'));
  if (stem.size() > 80) stem.resize(80);
  if (stem.empty() || stem == "_") stem = "song";
  return stem;
}

}  // namespace

std::string escapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string embeddedJson(const nlohmann::json& data) {
  const std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + 64);
  // Outside strings JSON has none of these characters, so every one stands
  // inside a string, where the escape reads back as the same character.
  for (char ch : text) {
    switch (ch) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

namespace {

// The page of a song; about names the program (and version) that made the
// data.
std::string songPageOf(const json& song, const json& settings, const json& about) {
  const json& inForce = settingsOf(song, settings);
  const std::string name = songName(song);
  std::string out;
  out.reserve(std::size_t{256} * 1024);
  appendHead(out, name + " - voice map", false, SongStyle);
  out += "<header>\n<h1>" + escapeHtml(name) + "</h1>\n<p class=\"path\">" +
         escapeHtml(textAt(song, "path")) + "</p>\n</header>\n";
  appendFacts(out, song);
  if (songIsOk(song)) {
    appendMap(out, song, inForce);
    appendFindings(out, song);
    appendChannels(out, song);
    appendSettings(out, inForce);
  } else {
    appendFindings(out, song);
  }
  out += "<footer>Made by zelt2-scan. The page's data is in its element #zelt2-data.</footer>\n";
  json data = about;
  data["settings"] = settings.is_object() ? settings : json::object();
  data["songs"] = json::array({song});
  appendData(out, data);
  out += "</body>\n</html>\n";
  return out;
}

// "program" and "version" of a document, "zelt2-scan" where it names none.
json aboutOf(const json& document) {
  json about = {{"program", "zelt2-scan"}};
  for (const char* key : {"program", "version"}) {
    if (const json* value = field(document, key); value != nullptr && value->is_string()) {
      about[key] = *value;
    }
  }
  return about;
}

}  // namespace

std::string songPage(const nlohmann::json& song, const nlohmann::json& settings) {
  return songPageOf(song, settings, aboutOf(json::object()));
}

std::string indexPage(const nlohmann::json& document, const std::vector<std::string>& pageNames) {
  const json empty = json::object();
  const json* settingsField = field(document, "settings");
  const json& settings = settingsField != nullptr ? *settingsField : empty;
  const std::vector<long long> caps = capacitiesOf(settings);
  const json* songsField = field(document, "songs");
  const json songs = songsField != nullptr && songsField->is_array() ? *songsField : json::array();

  std::string out;
  appendHead(out, "Voice maps of " + str(static_cast<long long>(songs.size())) + " songs", true,
             IndexStyle);
  out += "<h1>Voice maps</h1>\n<p class=\"path\">" + str(static_cast<long long>(songs.size())) +
         " songs, capacity " + joined(caps) + ", voice table " +
         escapeHtml(voiceTableText(settings)) + ". Click a column's heading to sort by it.</p>\n";
  out += "<table id=\"songs\">\n<thead><tr>";
  auto heading = [&](const std::string& text, bool number) {
    out += std::string("<th") + (number ? " class=\"n\"" : "") + "><button type=\"button\">" +
           text + "</button></th>";
  };
  heading("Song", false);
  heading("File", false);
  heading("Tracks", true);
  heading("Slots", true);
  heading("Busiest slot", true);
  heading("Sum", true);
  for (long long cap : caps) heading("Over " + str(cap), true);
  heading("Findings", true);
  out += "</tr></thead>\n<tbody>\n";

  json summaries = json::array();
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const json& song = songs[i];
    summaries.push_back(summaryOf(song));
    const std::string page = i < pageNames.size() ? pageNames[i] : std::string();
    const std::string name = escapeHtml(songName(song));
    auto number = [&](bool known, long long value, const std::string& shown) {
      out += known ? "<td class=\"n\" data-v=\"" + str(value) + "\">" + shown + "</td>"
                   : std::string("<td class=\"n\" data-v=\"-1\">&ndash;</td>");
    };
    out += "<tr><td>";
    out += page.empty() ? name : "<a href=\"" + escapeHtml(page) + "\">" + name + "</a>";
    if (!songIsOk(song)) {
      out += " <span class=\"over-text\">(" + escapeHtml(textAt(song, "status")) + ")</span>";
    }
    out += "</td><td>" + escapeHtml(textAt(song, "path")) + "</td>";
    number(hasInt(song, "tracks"), intAt(song, "tracks"), str(intAt(song, "tracks")));
    const bool ok = songIsOk(song) && hasInt(song, "lastMeasure");
    number(ok, intAt(song, "lastMeasure") + 1, str(intAt(song, "lastMeasure") + 1));
    const json* peak = field(song, "peak");
    const bool hasPeak = ok && peak != nullptr && hasInt(*peak, "slot");
    const long long peakSlot = hasPeak ? intAt(*peak, "slot") + 1 : -1;
    number(hasPeak, peakSlot, str(peakSlot));
    number(hasPeak, hasPeak ? intAt(*peak, "sum") : -1, hasPeak ? str(intAt(*peak, "sum")) : "");
    for (long long cap : caps) {
      long long slots = -1;
      if (const json* over = field(song, "over"); ok && over != nullptr && over->is_array()) {
        for (const json& o : *over) {
          if (intAt(o, "capacity", -1) == cap) slots = intAt(o, "slots");
        }
      }
      number(slots >= 0, slots,
             slots > 0 ? "<span class=\"over-text\">" + str(slots) + "</span>" : str(slots));
    }
    const json* findings = field(song, "findings");
    const long long findingCount =
        findings != nullptr && findings->is_array() ? static_cast<long long>(findings->size()) : 0;
    number(true, findingCount, str(findingCount));
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out += "<footer>Made by zelt2-scan. The page's data is in its element #zelt2-data.</footer>\n";
  json data = document.is_object() ? document : json::object();
  data["songs"] = summaries;
  appendData(out, data);
  out += "<script>";
  out += IndexScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

std::vector<std::string> pageFileNames(const std::vector<std::string>& songPaths) {
  std::vector<std::string> names;
  std::set<std::string> taken = {lowerCase(IndexPageName)};
  for (const std::string& path : songPaths) {
    const std::string stem = safeStem(path);
    std::string name = stem + ".html";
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
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666U & ~static_cast<unsigned>(mask);
}

Status writePage(FileSystem& fs, const std::string& path, const std::string& text) {
  Status status;
  std::string temporary;
  std::unique_ptr<ByteSink> sink = fs.createTemporary(path + ".tmp", temporary, status);
  if (!sink) return status;
  WriteStream stream(std::move(sink));
  stream.write(text);
  status = stream.status();
  if (status) status = fs.setMode(stream.sink(), newFileMode());
  // Close in any case; the first failure is the one to report.
  Status closed = stream.close();
  if (status) status = closed;
  if (status) status = fs.rename(temporary, path);
  if (!status) (void)fs.remove(temporary);
  return status;
}

}  // namespace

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
  const json* settingsField = field(document, "settings");
  const json& settings = settingsField != nullptr ? *settingsField : empty;
  const json* songsField = field(document, "songs");
  const json songs = songsField != nullptr && songsField->is_array() ? *songsField : json::array();

  std::vector<std::string> paths;
  for (const json& song : songs) paths.push_back(textAt(song, "path"));
  const std::vector<std::string> names = pageFileNames(paths);
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const std::string path = base + names[i];
    result.status = writePage(fs, path, songPageOf(songs[i], settings, aboutOf(document)));
    if (!result.status) return result;
    result.files.push_back(path);
  }
  if (songs.size() > 1) {
    const std::string path = base + IndexPageName;
    result.status = writePage(fs, path, indexPage(document, names));
    if (!result.status) return result;
    result.files.push_back(path);
  }
  return result;
}

}  // namespace zelt2
