#include "scan/html_voice_map.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "scan/advice_text.h"
#include "scan/html_json_read.h"
#include "scan/scan_json_keys.h"

namespace zelt2 {

namespace {

using nlohmann::json;
using namespace band;
using namespace html;

std::string str(long long n) {
  return std::to_string(n);
}

// The prefix and the number: "v3", "M52". Built in place, since GCC 12
// warns falsely (-Wrestrict) on "literal" + std::string&&.
std::string numbered(std::string_view prefix, long long n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

// A table of slots x 16 channels ("map" or "reserve"), or 32 parts; rows
// that are not arrays count as all 0, missing channels as 0.
using SlotTable = std::vector<std::array<int, MaxParts>>;

SlotTable slotTable(const json& song, const char* key) {
  SlotTable table;
  const json* value = field(song, key);
  if (value == nullptr || !value->is_array()) return table;
  table.reserve(value->size());
  for (const json& row : *value) {
    std::array<int, MaxParts> cells{};
    if (row.is_array()) {
      for (std::size_t c = 0; c < MaxParts && c < row.size(); ++c) {
        cells[c] = static_cast<int>(std::clamp<long long>(intValue(row[c]), -32768, 32767));
      }
    }
    table.push_back(cells);
  }
  return table;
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

// Cells this wide and wider (songs of up to 75 slots) carry their numbers;
// the narrow cells of longer songs do not, which keeps their pages light.
constexpr int NumberedCellWidth = 12;

// Whether the number, in the cells' 9px digits (some 5.5px each), fits a
// cell of this width with a pixel to spare on each side.
bool fitsInCell(const std::string& number, int cellWidth) {
  return cellWidth >= NumberedCellWidth &&
         static_cast<int>(number.size()) * 11 + 4 <= cellWidth * 2;
}

constexpr std::array<const char*, 10> ShadeLabels = {"0",   "1",   "2",    "3",     "4",
                                                     "5-6", "7-8", "9-11", "12-15", "16+"};

void writeLegend(HtmlWriter& w, bool withReserve, bool withSound,
                 const std::vector<long long>& caps) {
  w.raw("<div class=\"legend\" aria-label=\"legend\">\n<span>voices:</span>\n");
  for (int shade = 0; shade < static_cast<int>(ShadeLabels.size()); ++shade) {
    w.raw("<span><svg width=\"14\" height=\"12\" aria-hidden=\"true\">")
        .empty("rect", {{"width", 14}, {"height", 12}, {"class", numbered("v", shade)}})
        .raw("</svg>")
        .text(ShadeLabels[static_cast<std::size_t>(shade)])
        .raw("</span>\n");
  }
  w.raw(
       "<span><svg width=\"22\" height=\"14\" aria-hidden=\"true\"><line x1=\"0\" y1=\"7\" "
       "x2=\"22\" y2=\"7\" class=\"cap\"/></svg>capacity (")
      .text(joined(caps))
      .raw(")</span>\n");
  w.raw(
      "<span><svg width=\"12\" height=\"20\" aria-hidden=\"true\"><path d=\"M1 0h10l-5 6z\" "
      "class=\"mark\"/><rect x=\"2\" y=\"8\" width=\"8\" height=\"12\" class=\"bar\" "
      "style=\"fill:var(--over)\"/></svg>sum over capacity</span>\n");
  if (withReserve) {
    w.raw(
        "<span><svg width=\"14\" height=\"12\" aria-hidden=\"true\"><rect x=\"1\" y=\"1\" "
        "width=\"12\" height=\"10\" class=\"v3 short\"/></svg>needs more voices than "
        "reserved</span>\n");
    w.raw(
        "<span><svg width=\"12\" height=\"12\" aria-hidden=\"true\"><path d=\"M6 0l5 8H1z\" "
        "class=\"start\"/></svg>new Voice Reserve message</span>\n");
  }
  if (withSound) {
    w.raw(
        "<span><svg width=\"14\" height=\"12\" aria-hidden=\"true\"><rect x=\"0\" y=\"5\" "
        "width=\"14\" height=\"2\" class=\"sound\"/></svg>most voices sounding at once "
        "(the sounding model)</span>\n");
    w.raw(
        "<span><svg width=\"12\" height=\"12\" aria-hidden=\"true\"><rect width=\"12\" "
        "height=\"12\" class=\"cut\"/></svg>held notes cut</span>\n");
  }
  w.raw("<span><b>R</b> rhythm channel</span>\n</div>\n");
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
  int parts = Channels;
  // Measure and beat slots: each slot's measure (and beat); empty for
  // slots of a fixed width, which are numbered from 1.
  std::vector<long long> measures;
  std::vector<long long> beats;
  // --model sounding: per slot the most voices sounding at once, the held
  // notes and tails cut, each part's most; empty without it.
  std::vector<long long> soundTotal;
  std::vector<long long> soundHeld;
  std::vector<long long> soundTails;
  SlotTable soundParts;
  // This map is the sounding one: its slots are named apart.
  bool isSound = false;

  // "12", "12.3" (measure 12, beat 3) or the slot's number.
  std::string label(std::size_t slot) const {
    if (slot < measures.size()) {
      std::string out = std::to_string(measures[slot]);
      if (slot < beats.size()) out += "." + std::to_string(beats[slot]);
      return out;
    }
    return std::to_string(static_cast<long long>(slot) + 1);
  }
  // "slot 12", "measure 12", "measure 12 beat 3".
  std::string slotName(std::size_t slot) const {
    if (slot < measures.size()) {
      std::string out = "measure " + std::to_string(measures[slot]);
      if (slot < beats.size()) out += " beat " + std::to_string(beats[slot]);
      return out;
    }
    return "slot " + std::to_string(static_cast<long long>(slot) + 1);
  }
  int cellsBottom() const { return band::cellsBottom(parts); }

  long long sumOf(std::size_t slot) const {
    if (slot < sums.size()) return sums[slot];
    long long sum = 0;
    for (int v : map[slot]) sum += v;
    return sum;
  }
  bool hasReserve(std::size_t slot) const { return withReserve && slot < reserve.size(); }
  bool startsReserve(std::size_t slot) const {
    return reserveStarts.count(static_cast<long long>(slot)) != 0;
  }
  bool hasSound(std::size_t slot) const { return slot < soundTotal.size(); }
  long long heldCuts(std::size_t slot) const {
    return slot < soundHeld.size() ? soundHeld[slot] : 0;
  }
};

// One band: the slots first .. first + count - 1.
struct Band {
  const SongMap& m;
  std::size_t first;
  std::size_t count;

  int x(std::size_t i) const { return LabelWidth + static_cast<int>(i) * m.cellWidth; }
  int barY(long long value) const {
    const long long clamped = std::clamp<long long>(value, 0, m.scaleMax);
    return BarBottom - static_cast<int>(clamped * BarHeight / m.scaleMax);
  }
  int width() const { return LabelWidth + static_cast<int>(count) * m.cellWidth + RightMargin; }
};

// What hovering over a slot's column tells: its sum, by how much it is
// over each capacity, the reserve given in all and the channels short.
std::string slotTitle(const SongMap& m, std::size_t slot, bool& over) {
  const long long sum = m.sumOf(slot);
  std::string title = m.slotName(slot) + ": " + str(sum) + " voices in all";
  over = false;
  for (long long cap : m.caps) {
    if (sum > cap) {
      title += ", " + str(sum - cap) + " over " + str(cap);
      over = true;
    }
  }
  if (m.hasReserve(slot)) {
    long long given = 0;
    int shortChannels = 0;
    for (int c = 0; c < m.parts; ++c) {
      given += m.reserve[slot][c];
      if (m.map[slot][c] > m.reserve[slot][c]) ++shortChannels;
    }
    title += "; reserve " + str(given) + " in all";
    if (shortChannels > 0) {
      title +=
          ", " + str(shortChannels) + (shortChannels == 1 ? " channel" : " channels") + " short";
    }
  }
  if (m.startsReserve(slot)) title += "; a new Voice Reserve message starts here";
  if (m.hasSound(slot)) {
    title += "; sounding: " + str(m.soundTotal[slot]) + " voices at most";
    if (m.heldCuts(slot) > 0) title += ", " + str(m.heldCuts(slot)) + " held notes cut";
    if (slot < m.soundTails.size() && m.soundTails[slot] > 0) {
      title += ", " + str(m.soundTails[slot]) + " tails cut";
    }
  }
  return title;
}

// The sounding map's slot: the most voices at once and the cuts.
std::string soundSlotTitle(const SongMap& m, std::size_t slot) {
  std::string title = m.slotName(slot) + ": " + str(m.sumOf(slot)) + " voices sounding at most";
  if (m.heldCuts(slot) > 0) title += ", " + str(m.heldCuts(slot)) + " held notes cut";
  if (slot < m.soundTails.size() && m.soundTails[slot] > 0) {
    title += ", " + str(m.soundTails[slot]) + " tails cut";
  }
  return title;
}

// Sums, one group per slot: the group is the link target of its slot and
// carries the title, so the whole column above the cells answers a hover.
// Then one line per capacity.
void writeSums(HtmlWriter& w, const Band& b) {
  const SongMap& m = b.m;
  w.element("text", {{"x", 4}, {"y", BarTop + 10}}, m.isSound ? "most" : "sum").raw("\n");
  for (std::size_t i = 0; i < b.count; ++i) {
    const std::size_t slot = b.first + i;
    bool over = false;
    const std::string title = m.isSound ? soundSlotTitle(m, slot) : slotTitle(m, slot, over);
    std::string cls = m.isSound ? "sound-slot" : over ? "slot over" : "slot";
    const bool cut = m.heldCuts(slot) > 0;
    if (cut) cls += " cut";
    w.open("g",
           {{"id", numbered(m.isSound ? "sound-slot-" : "slot-", static_cast<long long>(slot) + 1)},
            {"class", cls}})
        .element("title", title)
        .empty("rect", {{"class", "hit"},
                        {"x", b.x(i)},
                        {"y", 0},
                        {"width", m.cellWidth},
                        {"height", BarBottom}});
    // Held-note cuts first catch the eye: the whole column behind the bar.
    if (cut) {
      w.empty("rect", {{"class", "cut"},
                       {"x", b.x(i)},
                       {"y", BarTop},
                       {"width", m.cellWidth},
                       {"height", BarHeight}});
    }
    const int top = b.barY(m.sumOf(slot));
    if (top < BarBottom) {
      w.empty("rect", {{"class", "bar"},
                       {"x", b.x(i) + 1},
                       {"y", top},
                       {"width", m.cellWidth - 2},
                       {"height", BarBottom - top}});
    }
    // The sounding total over the classic sum's bar.
    if (!m.isSound && m.hasSound(slot)) {
      w.empty("rect", {{"class", "sound"},
                       {"x", b.x(i)},
                       {"y", b.barY(m.soundTotal[slot]) - 1},
                       {"width", m.cellWidth},
                       {"height", 2}});
    }
    if (over) {
      w.empty("path", {{"class", "mark"},
                       {"d", numbered("M", b.x(i)) + " 0h" + str(m.cellWidth) + "l-" +
                                 str(m.cellWidth / 2) + " 7z"}});
    }
    w.close("g").raw("\n");
  }
  for (long long cap : m.caps) {
    const int y = b.barY(cap);
    w.empty("line", {{"class", "cap"},
                     {"x1", LabelWidth},
                     {"x2", b.width() - RightMargin},
                     {"y1", y},
                     {"y2", y}});
    w.element("text", {{"class", "cap-label"}, {"x", LabelWidth - 4}, {"y", y + 3}}, str(cap))
        .raw("\n");
  }
}

std::string channelName(const SongMap& m, int channel) {
  std::string name = channel <= Channels ? "channel " + str(channel)
                                         : "part " + str(channel) + " (port B channel " +
                                               str(channel - Channels) + ")";
  if (m.rhythm.count(channel) != 0) name += " (rhythm)";
  if (m.muted.count(channel) != 0) name += " (muted)";
  return name;
}

// The row of one channel: its label, then a cell per slot.
void writeChannelRow(HtmlWriter& w, const Band& b, int c) {
  const SongMap& m = b.m;
  const int channel = c + 1;
  const int y = CellsTop + c * CellHeight;
  const bool rhythm = m.rhythm.count(channel) != 0;
  std::string labelClass = rhythm ? "ch rhythm" : "ch";
  if (m.muted.count(channel) != 0) labelClass += " muted";
  w.element("text", {{"class", labelClass}, {"x", LabelWidth - 4}, {"y", y + CellHeight - 2}},
            rhythm ? str(channel) + " R" : str(channel))
      .raw("\n");
  // The row's place is its transform, so that each of its many cells
  // carries no y of its own.
  w.open(
      "g",
      {{"class", "row"}, {"data-channel", channel}, {"transform", "translate(0 " + str(y) + ")"}});
  const std::string name = channelName(m, channel);
  for (std::size_t i = 0; i < b.count; ++i) {
    const std::size_t slot = b.first + i;
    const int voices = m.map[slot][c];
    std::string title = m.slotName(slot) + ", " + name + ": " + str(voices) +
                        (voices == 1 ? " voice" : " voices") +
                        (m.isSound ? " sounding at most" : "");
    std::string cls = numbered("v", shadeOf(voices));
    if (m.hasReserve(slot)) {
      const int given = m.reserve[slot][c];
      title += ", reserve " + str(given);
      if (voices > given) {
        title += " (" + str(voices - given) + " short)";
        cls += " short";
      }
    }
    w.open("rect", {{"x", b.x(i)}, {"width", m.cellWidth}, {"height", CellHeight}, {"class", cls}})
        .element("title", title)
        .close("rect");
    // The number itself where the cell is wide enough for it; an empty
    // cell stays blank.
    const std::string number = str(voices);
    if (voices != 0 && fitsInCell(number, m.cellWidth)) {
      w.element("text",
                {{"class", "n " + numbered("n", shadeOf(voices))},
                 {"x", b.x(i) + m.cellWidth / 2},
                 {"y", CellHeight - 3}},
                number);
    }
  }
  w.close("g").raw("\n");
}

// Reserve starts: a triangle under the slot (lines through the cells would
// hide them where a message starts at almost every slot).
void writeReserveStarts(HtmlWriter& w, const Band& b) {
  for (std::size_t i = 0; i < b.count; ++i) {
    const std::size_t slot = b.first + i;
    if (!b.m.startsReserve(slot)) continue;
    w.open("g", {{"class", "reserve-start"}})
        .element("title", b.m.slotName(slot) + ": a new Voice Reserve message starts")
        .empty("path", {{"class", "start"},
                        {"d", numbered("M", b.x(i) + b.m.cellWidth / 2) + " " +
                                  str(b.m.cellsBottom()) + "l4 6h-8z"}})
        .close("g")
        .raw("\n");
  }
}

// Slot labels as the text map numbers them: the band's first slot, then
// every tenth and the band's last, where that does not crowd them. Measure
// and beat slots show their measure (and beat).
void writeAxis(HtmlWriter& w, const Band& b) {
  const int bottom = b.m.cellsBottom();
  for (std::size_t i = 0; i < b.count; ++i) {
    const long long number = static_cast<long long>(b.first + i) + 1;
    const auto sinceLabel =
        static_cast<int>(std::min<long long>(number % 10, static_cast<long long>(i)));
    const bool last = i + 1 == b.count && sinceLabel * b.m.cellWidth >= 28;
    if (i != 0 && number % 10 != 0 && !last) continue;
    const int cx = b.x(i) + b.m.cellWidth / 2;
    w.empty("line", {{"class", "tick"}, {"x1", cx}, {"x2", cx}, {"y1", bottom}, {"y2", bottom + 4}})
        .element("text", {{"class", "ax"}, {"x", cx}, {"y", axisLabelY(b.m.parts)}},
                 b.m.label(b.first + i))
        .raw("\n");
  }
}

void writeBand(HtmlWriter& w, const Band& b) {
  const std::string width = str(b.width());
  const int bandHeight = height(b.m.parts);
  w.raw("<div class=\"band-box\">")
      .open("svg", {{"class", b.m.isSound ? "sound-band" : "band"},
                    {"data-first", static_cast<long long>(b.first)},
                    {"width", b.width()},
                    {"height", bandHeight},
                    {"viewBox", "0 0 " + width + " " + str(bandHeight)},
                    {"role", "img"},
                    {"aria-label",
                     "slots " + str(static_cast<long long>(b.first) + 1) + " to " +
                         str(static_cast<long long>(b.first) + static_cast<long long>(b.count))}})
      .raw("\n");
  writeSums(w, b);
  for (int c = 0; c < b.m.parts; ++c) writeChannelRow(w, b, c);
  w.empty("rect", {{"class", "frame"},
                   {"x", LabelWidth},
                   {"y", CellsTop},
                   {"width", static_cast<long long>(b.count) * b.m.cellWidth},
                   {"height", b.m.cellsBottom() - CellsTop}})
      .raw("\n");
  writeReserveStarts(w, b);
  writeAxis(w, b);
  w.raw("</svg></div>\n");
}

SongMap songMapOf(const json& song, const json& settings, SlotTable map) {
  SongMap m;
  m.map = std::move(map);
  m.reserve = slotTable(song, key::Reserve);
  m.withReserve = !m.reserve.empty();
  m.sums = intList(song, key::Sums);
  if (m.sums.size() != m.map.size()) m.sums.clear();
  for (long long slot : intList(song, key::ReserveStarts)) m.reserveStarts.insert(slot);
  m.caps = capacitiesOf(settings);
  m.parts = mapParts(song);
  if (const json* slots = field(song, key::Slots); slots != nullptr && slots->is_object()) {
    m.measures = intList(*slots, key::Measure);
    m.beats = intList(*slots, key::Beat);
    if (m.measures.size() != m.map.size()) m.measures.clear();
    if (m.beats.size() != m.measures.size()) m.beats.clear();
  }
  if (const json* sounding = field(song, key::Sounding); sounding != nullptr) {
    const json* slots = field(*sounding, key::Map);
    if (slots != nullptr && slots->is_array() && slots->size() == m.map.size()) {
      for (const json& slot : *slots) {
        m.soundTotal.push_back(std::max<long long>(0, intAt(slot, key::Total)));
        m.soundHeld.push_back(std::max<long long>(0, intAt(slot, key::Held)));
        m.soundTails.push_back(std::max<long long>(0, intAt(slot, key::Tails)));
        std::array<int, MaxParts> cells{};
        if (const json* parts = field(slot, key::Parts); parts != nullptr && parts->is_array()) {
          for (std::size_t c = 0; c < MaxParts && c < parts->size(); ++c) {
            cells[c] = static_cast<int>(std::clamp<long long>(intValue((*parts)[c]), 0, 32767));
          }
        }
        m.soundParts.push_back(cells);
      }
    }
  }
  for (long long ch : intList(song, key::RhythmChannels)) m.rhythm.insert(ch);
  for (long long ch : intList(settings, key::Mute)) m.muted.insert(ch);
  const auto slots = static_cast<int>(m.map.size());
  if (slots < SlotsPerBand) {
    m.cellWidth = std::clamp(ShortSongWidth / slots, CellWidth, WideCellWidth);
  }
  m.scaleMax = std::max<long long>(1, m.caps.back());
  for (std::size_t slot = 0; slot < m.map.size(); ++slot) {
    m.scaleMax = std::max(m.scaleMax, m.sumOf(slot));
  }
  return m;
}

// --advise: the plan and the cuts of each way to reserve, then the
// sentences of the slots that still cut, all text escaped.
void writeAdvice(HtmlWriter& w, const json& song) {
  const json* advice = field(song, key::Advice);
  if (advice == nullptr || !advice->is_object()) return;
  w.raw("<h2 id=\"advice\">Advice</h2>\n");
  if (const json* plan = field(*advice, key::Plan); plan != nullptr && plan->is_array()) {
    for (const json& section : *plan) {
      std::string parts;
      const std::vector<long long> voices = intList(section, key::Parts);
      for (std::size_t c = 0; c < voices.size() && c < Channels; ++c) {
        if (voices[c] <= 0) continue;
        parts += (parts.empty() ? "ch" : ", ch") + str(static_cast<long long>(c) + 1) + " " +
                 str(voices[c]);
      }
      std::string said = "Plan";
      if (plan->size() > 1) said += " from slot " + str(intAt(section, key::FromSlot) + 1);
      w.element("p", said + ": " + (parts.empty() ? "no reserve" : parts)).raw("\n");
    }
  }
  if (const json* cuts = field(*advice, key::Cuts); cuts != nullptr && cuts->is_object()) {
    const json* own = field(*cuts, key::Own);
    const std::string ownSaid = own != nullptr && own->is_number() ? str(intValue(*own)) : "-";
    w.element("p", "Held-note cuts: none " + str(intAt(*cuts, key::NoReserve)) + ", own " +
                       ownSaid + ", pattern 0 " + str(intAt(*cuts, key::Pattern0)) +
                       ", pattern 1 " + str(intAt(*cuts, key::Pattern1)) + ", plan " +
                       str(intAt(*cuts, key::Plan)));
  }
  if (boolAt(*advice, key::SecondPort)) w.element("p", SecondPortNotPlanned);
  const json* sentences = field(*advice, key::Sentences);
  if (sentences == nullptr || !sentences->is_array() || sentences->empty()) return;
  w.raw("<ul class=\"advice\">\n");
  for (const json& sentence : *sentences) {
    w.element("li", textAt(sentence, key::Text)).raw("\n");
  }
  w.raw("</ul>\n");
}

}  // namespace

int mapParts(const json& song) {
  const json* parts = field(song, key::Parts);
  return parts != nullptr && intValue(*parts) == MaxParts ? MaxParts : Channels;
}

void writeVoiceMap(HtmlWriter& w, const json& song, const json& settings) {
  SlotTable map = slotTable(song, key::Map);
  w.raw("<h2>Voice map</h2>\n");
  if (map.empty()) {
    w.raw("<p>This data holds no voice map for the song.</p>\n");
    return;
  }
  const SongMap m = songMapOf(song, settings, std::move(map));
  const bool withSound = !m.soundTotal.empty();
  writeLegend(w, m.withReserve, withSound, m.caps);
  w.raw("<div class=\"bands\">\n");
  for (std::size_t first = 0; first < m.map.size(); first += SlotsPerBand) {
    writeBand(w, Band{m, first, std::min<std::size_t>(SlotsPerBand, m.map.size() - first)});
  }
  w.raw("</div>\n");
  if (!withSound) {
    writeAdvice(w, song);
    return;
  }
  // The sounding map beside the classic one: each part's most voices at
  // once, on the same scale.
  SongMap sound = m;
  sound.isSound = true;
  sound.map = m.soundParts;
  sound.sums = m.soundTotal;
  sound.reserve.clear();
  sound.withReserve = false;
  sound.reserveStarts.clear();
  w.raw(
      "<h2 id=\"sounding-map\">Sounding map</h2>\n<p>The voices that sound at one moment "
      "(release tails, drum decay and pedals included), with the notes the module cuts past its "
      "capacity: the sounding model of zelt2-scan --model sounding.</p>\n");
  w.raw("<div class=\"bands sound-bands\">\n");
  for (std::size_t first = 0; first < sound.map.size(); first += SlotsPerBand) {
    writeBand(w, Band{sound, first, std::min<std::size_t>(SlotsPerBand, sound.map.size() - first)});
  }
  w.raw("</div>\n");
  writeAdvice(w, song);
}

}  // namespace zelt2
