#pragma once
// The counting phase: for each channel in priority order, reads the song
// once, walks every track of that channel in time order (unrolling repeats
// and same-measure references) and adds each slot's busiest tick into the
// channel's row of the MeasureVoiceMap.

#include <array>
#include <cstdint>
#include <ostream>

#include "count/count_work.h"
#include "count/measure_voice_map.h"
#include "count/track_map.h"
#include "count/voice_table.h"
#include "io/byte_stream.h"
#include "io/status.h"

namespace zelt2 {

// Maps the tracks from FirstTrackPosition, walking each one event by event
// (the map the rhythm part scan hands over is the same, found on its way).
void mapTracks(ReadStream& in, int trackCount, TrackMap& map);

// Prints "DATA CHECK ", "." or "P" per priority entry and " ok" (with the
// debug lines). Fills map.counts and map.lastMeasure; the caller sets
// lastMeasure to 0 before. Walks start at FirstTrackPosition. A read error
// of the song stops the count: the line ends there and the error is
// returned (the map then holds a part of the count only). tracks: the
// tracks as the rhythm part scan mapped them (scanRhythmParts); null: they
// are mapped here.
Status countVoices(ReadStream& in, int trackCount, const CountSettings& settings,
                   const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console,
                   CountWork& work, const TrackMap* tracks = nullptr);

}  // namespace zelt2
