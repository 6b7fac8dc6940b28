#include "scan/scan_output.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "rcp/channels.h"
#include "scan/advice_text.h"
#include "scan/scan_json_keys.h"
#include "scan/scan_version.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

using nlohmann::json;

constexpr const char* Red = "\x1b[31m";
constexpr const char* Plain = "\x1b[0m";

// One UTF-8 code point from text at i (i moves past it); U+FFFD for a
// broken sequence.
char32_t nextCodePoint(const std::string& text, std::size_t& i) {
  // Unsigned, since a plain char may be negative from 0x80 up and the comparisons below would then
  // go wrong.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  // The lead byte tells how many continuation bytes follow: 0xE3 gives 2. A stray continuation
  // byte, or 0xF8 and above, gives -1.
  const int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
  if (extra <= 0) {
    ++i;
    return extra == 0 ? b : 0xFFFD;
  }
  // Keeps the payload bits of the lead byte. With extra 2 the mask is 0x7F >> 3 = 0x0F, so 0xE3
  // leaves 3; each continuation byte then adds six bits.
  char32_t cp = b & (0x7F >> (extra + 1));
  for (int k = 1; k <= extra; ++k) {
    const std::size_t at = i + static_cast<std::size_t>(k);
    if (at >= text.size() || (byte(at) & 0xC0) != 0x80) {
      // Steps over the lead byte alone, so that a good character right after it is not lost: C3 41
      // gives U+FFFD and then "A".
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(at) & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

bool isWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// The width is in columns, so "%-32s" style padding by bytes would not do. The max keeps a text
// that is already too wide from turning a negative count into a huge size.
std::string padRight(const std::string& text, int width) {
  return text + std::string(static_cast<std::size_t>(std::max(0, width - displayWidth(text))), ' ');
}
std::string padLeft(const std::string& text, int width) {
  return std::string(static_cast<std::size_t>(std::max(0, width - displayWidth(text))), ' ') + text;
}

// The table's columns, and the order in which they go when the rows do not
// fit the width: first the title is cut (to MinTitleWidth columns), then
// TRACKS, PARTS, SLOTS, PEAK, SOUNDING and CUTS, KIND, each FIRST (the last
// capacity's first) and TITLE are left out, one by one, until they fit.
// SONG, SUM, each OVER and FINDINGS stay.
constexpr int MinTitleWidth = 12;
enum class Drop { Never, Tracks, Parts, Slots, Peak, Sounding, Kind, First, Title };

// Up to this many songs over a capacity are named in the summary.
constexpr std::size_t NamedOver = 5;
// The channels named as most often to blame per capacity.
constexpr int NamedBlame = 3;

// --advise in the table: "plan: ch1 4, ch2 2; held-note cuts: none 12, own
// -, pattern 0 15, pattern 1 14, plan 3", then one line per sentence.
std::vector<std::string> adviceLines(const SongResult::Advice& advice) {
  std::vector<std::string> out;
  for (const PlannedSection& section : advice.plan) {
    std::string text = "plan";
    if (advice.plan.size() > 1) text += formatText(" from slot %d", section.slot + 1);
    std::string parts;
    for (int c = 0; c < PortParts; ++c) {
      const int voices = section.voices[static_cast<std::size_t>(c)];
      if (voices == 0) continue;
      parts += formatText("%sch%d %d", parts.empty() ? "" : ", ", c + 1, voices);
    }
    out.push_back(text + ": " + (parts.empty() ? "no reserve" : parts));
  }
  const ReserveComparison& c = advice.cuts;
  const std::string own = advice.sendsOwn ? std::to_string(c.own.held) : "-";
  const std::string cuts =
      formatText("held-note cuts: none %d, own %s, pattern 0 %d, pattern 1 %d, plan %d",
                 c.none.held, own.c_str(), c.pattern0.held, c.pattern1.held, c.plan.held);
  if (out.empty()) {
    out.push_back(cuts);
  } else {
    out.back() += "; " + cuts;
  }
  if (advice.secondPort) out.emplace_back(SecondPortNotPlanned);
  for (const SlotAdvice& a : advice.sentences) out.push_back(a.sentence);
  return out;
}

// Table: songs are held as their short rows and printed, aligned, at the
// end, fitted to the width when there is one.
class TableWriter : public SongWriter {
 public:
  TableWriter(const ScanOptions& options, std::ostream& out, bool color, int columns)
      : options_(options),
        out_(out),
        color_(color),
        width_(columns),
        overNames_(options.capacities.size()),
        overCount_(options.capacities.size()),
        blame_(options.capacities.size()) {
    add("SONG", true, Drop::Never);
    add("TITLE", true, Drop::Title);
    add("TRACKS", false, Drop::Tracks);
    // A map of two ports says so in a column of its own.
    if (wide()) add("PARTS", false, Drop::Parts);
    add("SLOTS", false, Drop::Slots);
    add("PEAK", false, Drop::Peak);
    add("SUM", false, Drop::Never);
    // --model sounding: the most voices sounding at once, the held notes cut.
    if (sounding()) {
      add("SOUNDING", false, Drop::Sounding);
      add("CUTS", false, Drop::Sounding);
    }
    for (int capacity : options.capacities) {
      add(formatText("OVER%d", capacity), false, Drop::Never);
      add("FIRST", false, Drop::First);
    }
    add("FINDINGS", false, Drop::Never);
    add("KIND", true, Drop::Kind);
  }

  void song(const SongResult& song) override {
    if (!song.ok()) return;  // reported on standard error
    Row row;
    // Whole, but with control characters shown as blanks: a name cannot
    // steer the terminal.
    row.cells = {fitToWidth(song.path, displayWidth(song.path)),
                 fitToWidth(song.title, displayWidth(song.title)), std::to_string(song.tracks)};
    if (wide()) row.cells.push_back(std::to_string(song.parts));
    // Measure and beat slots are shown by measure (and beat).
    row.cells.insert(row.cells.end(),
                     {std::to_string(song.lastMeasure + 1), slotLabel(song, song.peakSlot),
                      std::to_string(song.peakSum)});
    row.red.assign(row.cells.size(), false);
    if (sounding()) {
      const bool has = song.sounding.has_value();
      row.cells.push_back(has ? std::to_string(song.sounding->peakVoices) : "-");
      row.cells.push_back(has ? std::to_string(song.sounding->held) : "-");
      row.red.push_back(false);
      row.red.push_back(false);
    }
    for (std::size_t i = 0; i < song.over.size(); ++i) {
      const CapacityOver& o = song.over[i];
      row.cells.push_back(std::to_string(o.slots));
      row.cells.push_back(o.first < 0 ? "-" : slotLabel(song, o.first));
      row.red.push_back(o.slots > 0);
      row.red.push_back(o.slots > 0);
      if (o.slots == 0 || i >= overNames_.size()) continue;
      ++overCount_[i];
      if (overNames_[i].size() < NamedOver) overNames_[i].push_back(row.cells[0]);
      for (std::size_t c = 0; c < o.blame.size(); ++c) blame_[i][c] += o.blame[c];
    }
    row.cells.push_back(std::to_string(song.findings.size()));
    row.cells.push_back(song.findings.empty() ? "-" : song.findings.front().kind);
    row.red.push_back(false);
    row.red.push_back(false);
    if (song.advice) row.after = adviceLines(*song.advice);
    rows_.push_back(std::move(row));
  }

  void end(const ScanSummary& summary) override {
    std::vector<int> widths(columns_.size(), 0);
    for (std::size_t k = 0; k < columns_.size(); ++k) widths[k] = displayWidth(columns_[k].heading);
    for (const Row& row : rows_) {
      for (std::size_t k = 0; k < row.cells.size(); ++k)
        widths[k] = std::max(widths[k], displayWidth(row.cells[k]));
    }
    std::vector<bool> shown(columns_.size(), true);
    fit(widths, shown);
    auto line = [&](const std::vector<std::string>& cells, const std::vector<bool>* red) {
      std::string text;
      bool first = true;
      for (std::size_t k = 0; k < cells.size(); ++k) {
        if (!shown[k]) continue;
        if (!first) text += "  ";
        first = false;
        const std::string fitted = fitToWidth(cells[k], widths[k]);
        std::string cell =
            columns_[k].left ? padRight(fitted, widths[k]) : padLeft(fitted, widths[k]);
        if (red != nullptr && (*red)[k] && color_) cell = Red + cell + Plain;
        text += cell;
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out_ << text << "\n";
    };
    std::vector<std::string> heading;
    for (const Column& c : columns_) heading.push_back(c.heading);
    line(heading, nullptr);
    for (const Row& row : rows_) {
      line(row.cells, &row.red);
      for (const std::string& text : row.after) out_ << "    " << text << "\n";
    }
    std::string sum = formatText("%d song%s read", summary.songs, summary.songs == 1 ? "" : "s");
    for (std::size_t i = 0; i < options_.capacities.size(); ++i) {
      const int n = i < summary.over.size() ? summary.over[i] : 0;
      std::string part = formatText("%d over %d", n, options_.capacities[i]);
      if (n > 0 && color_) part = Red + part + Plain;
      sum += ", " + part;
    }
    sum += formatText(", %d file%s refused", summary.refused, summary.refused == 1 ? "" : "s");
    sum += "; voices by the " + voiceTableTitle(options_);
    out_ << sum << "\n";
    for (std::size_t i = 0; i < options_.capacities.size(); ++i) {
      if (overCount_[i] > 0) out_ << overLine(i) << "\n";
    }
    out_.flush();
  }

 private:
  struct Column {
    std::string heading;
    bool left = false;  // text, aligned left; numbers align right
    Drop drop = Drop::Never;
  };
  struct Row {
    std::vector<std::string> cells;
    std::vector<bool> red;
    std::vector<std::string> after;  // with --advise: the plan and the sentences
  };

  bool wide() const { return partsFor(options_) == TwoPortParts; }

  void add(std::string heading, bool left, Drop drop) {
    columns_.push_back({std::move(heading), left, drop});
  }

  // Cuts the title, then leaves columns out in their order, until the rows
  // fit the width (when there is one).
  void fit(std::vector<int>& widths, std::vector<bool>& shown) const {
    if (width_ <= 0) return;
    auto total = [&] {
      int sum = 0;
      int count = 0;
      for (std::size_t k = 0; k < widths.size(); ++k) {
        if (!shown[k]) continue;
        sum += widths[k];
        ++count;
      }
      return sum + 2 * std::max(0, count - 1);
    };
    const std::size_t title = 1;
    if (total() > width_) {
      const int room = widths[title] - (total() - width_);
      widths[title] = std::min(widths[title], std::max(room, MinTitleWidth));
    }
    for (Drop drop : {Drop::Tracks, Drop::Parts, Drop::Slots, Drop::Peak, Drop::Sounding,
                      Drop::Kind, Drop::First, Drop::Title}) {
      for (std::size_t k = columns_.size(); k-- > 0;) {
        if (total() <= width_) return;
        if (columns_[k].drop == drop) shown[k] = false;
      }
    }
  }

  // "over 24: 3 songs (a.rcp, b.rcp, c.rcp); most often to blame: channel
  // 10 (12 slots), channel 1 (4 slots)".
  std::string overLine(std::size_t i) const {
    std::string text = formatText("over %d: %d song%s (", options_.capacities[i], overCount_[i],
                                  overCount_[i] == 1 ? "" : "s");
    for (std::size_t k = 0; k < overNames_[i].size(); ++k)
      text += (k > 0 ? ", " : "") + overNames_[i][k];
    const int more = overCount_[i] - static_cast<int>(overNames_[i].size());
    if (more > 0) text += formatText(" and %d more", more);
    text += ")";
    std::array<int, 32> channels{};
    for (int c = 0; c < static_cast<int>(channels.size()); ++c) channels[c] = c;
    // The most blamed first; channels in their order among equals.
    std::stable_sort(channels.begin(), channels.end(),
                     [&](int a, int b) { return blame_[i][a] > blame_[i][b]; });
    std::string named;
    for (int k = 0; k < NamedBlame && blame_[i][channels[k]] > 0; ++k) {
      const int slots = blame_[i][channels[k]];
      // Parts 17-32 are the second port's.
      named += formatText("%s%s %d (%d slot%s)", k > 0 ? ", " : "",
                          channels[k] < ChannelCount ? "channel" : "part", channels[k] + 1, slots,
                          slots == 1 ? "" : "s");
    }
    if (!named.empty()) text += "; most often to blame: " + named;
    return text;
  }

  bool sounding() const { return options_.model == CountModel::Sounding; }
  const ScanOptions& options_;
  std::ostream& out_;
  bool color_;
  int width_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::vector<std::vector<std::string>> overNames_;
  std::vector<int> overCount_;
  std::vector<std::array<int, 32>> blame_;
};

class CsvWriter : public SongWriter {
 public:
  CsvWriter(const ScanOptions& options, std::ostream& out) : options_(options), out_(out) {}

  void begin() override {
    std::string head = "path,title,status,bytes,tracks,lastMeasure,peakSlot,peakSum";
    for (int capacity : options_.capacities)
      head += formatText(",over%d,firstOver%d", capacity, capacity);
    head += ",findings,format,parts,slots";
    // --model sounding: the sounding peak and its slot, the cuts.
    if (sounding()) head += ",soundingPeak,soundingSlot,heldCuts,tailCuts";
    head += "\r\n";
    out_ << head;
    out_.flush();
  }

  void song(const SongResult& song) override {
    std::string row = csvField(song.path) + "," + csvField(song.title) + "," +
                      csvField(statusText(song)) + "," + std::to_string(song.bytes);
    if (song.ok()) {
      row += formatText(",%d,%d,%d,%d", song.tracks, song.lastMeasure, song.peakSlot, song.peakSum);
      for (const CapacityOver& o : song.over) {
        row += ',';
        row += std::to_string(o.slots);
        row += ',';
        if (o.first >= 0) row += std::to_string(o.first);
      }
      std::string kinds;
      for (const Finding& f : song.findings) {
        if (kinds.find(f.kind) != std::string::npos) continue;
        if (!kinds.empty()) kinds += ' ';
        kinds += f.kind;
      }
      row += ',';
      row += csvField(kinds);
      row += formatText(",%s,%d,%s", song.format.c_str(), song.parts, slotKindName(song.slotKind));
      if (sounding() && song.sounding) {
        const SongResult::Sounding& m = *song.sounding;
        row += formatText(",%d,%d,%d,%d", m.peakVoices, m.peakSlot, m.held, m.tails);
      } else if (sounding()) {
        row += ",,,,";
      }
    } else {
      row += ",,,,";
      for (std::size_t i = 0; i < options_.capacities.size(); ++i) row += ",,";
      row += ",,,,";  // findings, format, parts, slots
      if (sounding()) row += ",,,,";
    }
    out_ << row << "\r\n";
    out_.flush();
  }

  void end(const ScanSummary&) override { out_.flush(); }

 private:
  bool sounding() const { return options_.model == CountModel::Sounding; }
  const ScanOptions& options_;
  std::ostream& out_;
};

class JsonLinesWriter : public SongWriter {
 public:
  JsonLinesWriter(const ScanOptions& options, std::ostream& out) : options_(options), out_(out) {}
  void song(const SongResult& song) override {
    // An indent of -1 keeps the object on one line. A path may hold bytes that are not UTF-8, on
    // which dump would throw by default; the replace handler writes U+FFFD instead.
    out_ << songJson(song, options_).dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    out_.flush();
  }
  void end(const ScanSummary&) override { out_.flush(); }

 private:
  const ScanOptions& options_;
  std::ostream& out_;
};

// A key as JSON text.
std::string quoted(const char* key) {
  return json(key).dump();
}

// One document, written as it goes: the settings first, each song as it is
// done, the summary last, so that memory does not grow with the songs.
class JsonDocumentWriter : public SongWriter {
 public:
  JsonDocumentWriter(const ScanOptions& options, std::ostream& out)
      : options_(options), out_(out) {}
  void begin() override {
    out_ << "{" << quoted(key::Program) << ":\"zelt2-scan\"," << quoted(key::Version) << ":"
         << json(ScanVersion).dump() << ",\n"
         << quoted(key::Settings) << ":" << settingsJson(options_).dump() << ",\n"
         << quoted(key::Songs) << ":[";
  }
  void song(const SongResult& song) override {
    out_ << (first_ ? "\n" : ",\n")
         << songJson(song, options_).dump(-1, ' ', false, json::error_handler_t::replace);
    first_ = false;
  }
  void end(const ScanSummary& summary) override {
    out_ << "\n],\n"
         << quoted(key::Summary) << ":" << summaryJson(summary, options_).dump() << "}\n";
    out_.flush();
  }

 private:
  const ScanOptions& options_;
  std::ostream& out_;
  bool first_ = true;
};

}  // namespace

std::string csvField(const std::string& text) {
  // A cell that a spreadsheet would take for a formula (=, +, -, @, and the
  // tab and carriage return that some of them skip before one) is kept as
  // text by a leading apostrophe.
  const bool formula =
      !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  const std::string cell = formula ? "'" + text : text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int displayWidth(const std::string& text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = nextCodePoint(text, i);
    width += isWide(cp) ? 2 : 1;
  }
  return width;
}

std::string fitToWidth(const std::string& text, int width) {
  const bool cut = displayWidth(text) > width;
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = i;
    const char32_t cp = nextCodePoint(text, i);
    const int w = isWide(cp) ? 2 : 1;
    // A cut text keeps one column free for the ellipsis. At width 32, with 30 columns used, a wide
    // character would reach 32 > 31, so the text ends there. A text of exactly 32 columns is not
    // cut.
    if (cut && used + w > width - 1) return out + "\xE2\x80\xA6";
    if (cp < 0x20 || cp == 0x7F) {
      out += ' ';
    } else {
      out.append(text, from, i - from);
    }
    used += w;
  }
  return out;
}

std::unique_ptr<SongWriter> makeWriter(const ScanOptions& options, std::ostream& out, bool color,
                                       int columns) {
  switch (options.format) {
    case ScanFormat::Csv:
      return std::make_unique<CsvWriter>(options, out);
    case ScanFormat::Json:
      return std::make_unique<JsonDocumentWriter>(options, out);
    case ScanFormat::Jsonl:
      return std::make_unique<JsonLinesWriter>(options, out);
    case ScanFormat::Table:
      break;
  }
  return std::make_unique<TableWriter>(options, out, color, columns);
}

}  // namespace zelt2
