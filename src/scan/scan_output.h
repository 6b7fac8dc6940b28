#pragma once
// The four ways zelt2-scan writes its results: an aligned table for a
// terminal, CSV, one JSON document, JSON lines. Each writer gets the songs
// in the order of the input, one at a time, as they are done.

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "scan/scan_json.h"
#include "scan/scan_settings.h"
#include "scan/song_scan.h"

namespace zelt2 {

class SongWriter {
 public:
  virtual ~SongWriter() = default;
  virtual void begin() {}
  virtual void song(const SongResult& song) = 0;
  virtual void end(const ScanSummary& summary) = 0;
};

// color: over-capacity figures in red. columns: the width the table fits
// (0: no limit).
std::unique_ptr<SongWriter> makeWriter(const ScanOptions& options, std::ostream& out, bool color,
                                       int columns = 0);

// A CSV field: quoted when it holds a comma, a quote or a line end; a text
// that begins with =, +, -, @, a tab or a carriage return gets a leading
// apostrophe, so that a spreadsheet shows it instead of running it as a
// formula.
std::string csvField(const std::string& text);
// Columns a UTF-8 text takes on a terminal (East Asian wide characters two).
int displayWidth(const std::string& text);
// The text cut to at most width columns, with "…" where it was cut; control
// characters shown as blanks.
std::string fitToWidth(const std::string& text, int width);

}  // namespace zelt2
