#include "scan/scan_output.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_json_keys.h"
#include "scan/scan_version.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

using nlohmann::json;

constexpr const char* Red = "\x1b[31m";
constexpr const char* Plain = "\x1b[0m";
constexpr int TitleWidth = 32;

// One UTF-8 code point from text at i (i moves past it); U+FFFD for a
// broken sequence.
char32_t nextCodePoint(const std::string& text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  const int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
  if (extra <= 0) {
    ++i;
    return extra == 0 ? b : 0xFFFD;
  }
  char32_t cp = b & (0x7F >> (extra + 1));
  for (int k = 1; k <= extra; ++k) {
    const std::size_t at = i + static_cast<std::size_t>(k);
    if (at >= text.size() || (byte(at) & 0xC0) != 0x80) {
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

std::string padRight(const std::string& text, int width) {
  return text + std::string(static_cast<std::size_t>(std::max(0, width - displayWidth(text))), ' ');
}
std::string padLeft(const std::string& text, int width) {
  return std::string(static_cast<std::size_t>(std::max(0, width - displayWidth(text))), ' ') + text;
}

// Table: songs are held as their short rows and printed, aligned, at the end.
class TableWriter : public SongWriter {
 public:
  TableWriter(const ScanOptions& options, std::ostream& out, bool color)
      : options_(options), out_(out), color_(color) {}

  void song(const SongResult& song) override {
    if (!song.ok()) return;  // reported on standard error
    Row row;
    // Whole, but with control characters shown as blanks: a name cannot
    // steer the terminal.
    row.cells = {fitToWidth(song.path, displayWidth(song.path)), fitToWidth(song.title, TitleWidth),
                 std::to_string(song.tracks)};
    if (wide()) row.cells.push_back(std::to_string(song.parts));
    // Measure and beat slots are shown by measure (and beat).
    row.cells.insert(row.cells.end(),
                     {std::to_string(song.lastMeasure + 1), slotLabel(song, song.peakSlot),
                      std::to_string(song.peakSum)});
    if (sounding()) {
      const bool has = song.sounding.has_value();
      row.cells.push_back(has ? std::to_string(song.sounding->peakVoices) : "-");
      row.cells.push_back(has ? std::to_string(song.sounding->held) : "-");
    }
    for (const CapacityOver& o : song.over) {
      row.cells.push_back(std::to_string(o.slots));
      row.cells.push_back(o.first < 0 ? "-" : slotLabel(song, o.first));
      row.over.push_back(o.slots > 0);
    }
    rows_.push_back(std::move(row));
  }

  void end(const ScanSummary& summary) override {
    std::vector<std::string> heading = {"SONG", "TITLE", "TRACKS"};
    // A map of two ports says so in a column of its own.
    if (wide()) heading.emplace_back("PARTS");
    heading.insert(heading.end(), {"SLOTS", "PEAK", "SUM"});
    // --model sounding: the most voices sounding at once, the held notes cut.
    if (sounding()) heading.insert(heading.end(), {"SOUNDING", "CUTS"});
    const std::size_t firstOver = heading.size();
    for (int capacity : options_.capacities) {
      heading.push_back(formatText("OVER%d", capacity));
      heading.push_back("FIRST");
    }
    std::vector<int> widths(heading.size(), 0);
    for (std::size_t k = 0; k < heading.size(); ++k) widths[k] = displayWidth(heading[k]);
    for (const Row& row : rows_) {
      for (std::size_t k = 0; k < row.cells.size(); ++k)
        widths[k] = std::max(widths[k], displayWidth(row.cells[k]));
    }
    auto line = [&](const std::vector<std::string>& cells, const std::vector<bool>* over) {
      std::string text;
      for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k > 0) text += "  ";
        const bool left = k < 2;
        std::string cell = left ? padRight(cells[k], widths[k]) : padLeft(cells[k], widths[k]);
        const bool marked = over != nullptr && k >= firstOver && (*over)[(k - firstOver) / 2];
        if (marked && color_) cell = Red + cell + Plain;
        text += cell;
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out_ << text << "\n";
    };
    line(heading, nullptr);
    for (const Row& row : rows_) line(row.cells, &row.over);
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
    out_.flush();
  }

 private:
  struct Row {
    std::vector<std::string> cells;
    std::vector<bool> over;
  };
  bool wide() const { return partsFor(options_) == TwoPortParts; }
  bool sounding() const { return options_.model == CountModel::Sounding; }
  const ScanOptions& options_;
  std::ostream& out_;
  bool color_;
  std::vector<Row> rows_;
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

std::unique_ptr<SongWriter> makeWriter(const ScanOptions& options, std::ostream& out, bool color) {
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
  return std::make_unique<TableWriter>(options, out, color);
}

}  // namespace zelt2
