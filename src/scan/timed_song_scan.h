#pragma once
// The voice analysis of a Standard MIDI File (or RIFF MIDI) and of an
// RCP3.0 (G36) song: read into a timed song, counted by the timed count on
// the slots asked for, and summed up with the same findings as an RCP song.

#include <memory>

#include "io/byte_stream.h"
#include "scan/scan_settings.h"
#include "scan/song_scan.h"

namespace zelt2 {

enum class TimedFormat { Smf, G36, Rcp };

// song holds the path, size and the format's name; in reads the file.
// settings: those in force for an RCP song (its memo applied); null: the
// options' own.
SongResult scanTimedSong(ReadStream& in, SongResult song, TimedFormat format,
                         const ScanOptions& options, const RunSettings* settings = nullptr);

}  // namespace zelt2
