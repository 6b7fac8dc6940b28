#pragma once
// The voice map as a table: one row per measure slot 0..lastMeasure, the 16
// channel cells and their sum. A sum above the voice capacity is marked, in
// red on the console and with "  over" in the text file; a sum equal to it
// is not.
//
// Row: "%3d " slot + 1, "%2d " per channel (cells as signed bytes), " %2d"
// the sum. Numbers are never cut: a wider one pushes the rest of the row
// to the right. The tables are written a chunk of rows at a time, without a
// printf per number (the test library's voiceMapRowPlain is the same row by
// printf formats, for the comparison).

#include <ostream>
#include <string>

#include "count/measure_voice_map.h"
#include "io/byte_stream.h"
#include "io/status.h"
#include "rcp/channels.h"
#include "report/version.h"

namespace zelt2 {

constexpr const char* VoiceMapHeading = "MEAS 1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 SUM";

// Heading and rows on the console; a sum over voiceCapacity (0..255) is
// printed between ESC[31m and ESC[37m.
void printVoiceMap(const MeasureVoiceMap& map, int voiceCapacity, std::ostream& console);

// The text file: banner with version and attribution, "TITLE:" and the
// title bytes as they stand, "Filetype : N track version" ("/WIN" for the
// WIN variant), heading, rows with "  over". Every line ends in CR LF.
// Returns the first write error of the stream (its buffer is flushed).
Status writeVoiceMapFile(WriteStream& out, const MeasureVoiceMap& map, int voiceCapacity,
                         const std::string& title, int trackCount, bool winVariant);

}  // namespace zelt2
