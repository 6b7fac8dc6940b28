#pragma once
// The picture of a song's voice map on its page: a legend, then SVG bands
// of SlotsPerBand slots. Per band, the sum of each slot as a bar against
// the capacities, and below it one row of cells per MIDI channel. Every
// cell and bar names its slot, channel, voices and reserve in an SVG title
// (shown on hover). Over capacity is red and marked by a triangle; a
// channel given fewer voices than it needs is outlined.
//
// Geometry of one band (pixels; the SVG scales in print):
//   0..BarTop          triangles over the slots above a capacity
//   BarTop..BarBottom  the sums as bars, the capacities as lines
//   CellsTop..         16 rows of cells, channel 1 at the top (32 for a
//                      map of two ports: parts 17-32 are port B)
//   below              ticks and slot labels, reserve start markers

#include <nlohmann/json.hpp>

#include "scan/html_writer.h"

namespace zelt2 {

// Slots per band; bands start at slots 0, 100, ... so that their first
// labels are 1, 101, 201...
constexpr int SlotsPerBand = 100;

namespace band {
constexpr int Channels = 16;
constexpr int MaxParts = 32;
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
constexpr int CellsBottom = CellsTop + Channels * CellHeight;
constexpr int AxisLabelY = CellsBottom + 16;
// The song page's style reserves this height for a band not yet drawn.
constexpr int Height = AxisLabelY + 6;
// The same for a map of parts rows.
constexpr int cellsBottom(int parts) {
  return CellsTop + parts * CellHeight;
}
constexpr int axisLabelY(int parts) {
  return cellsBottom(parts) + 16;
}
constexpr int height(int parts) {
  return axisLabelY(parts) + 6;
}
constexpr int RightMargin = 8;
}  // namespace band

// The "Voice map" section of a song's page: song is a song object of the
// scan's JSON, settings those in force for it. A song without "map" gets
// a line that says so.
void writeVoiceMap(HtmlWriter& w, const nlohmann::json& song, const nlohmann::json& settings);

// The rows of a song's map: its "parts", 16 or 32.
int mapParts(const nlohmann::json& song);

}  // namespace zelt2
