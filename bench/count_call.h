#pragma once
// The counting as every benchmark calls it: the default settings with the
// song's rhythm flags, and one set of work tables kept from call to call.

#include <ostream>

#include "count/measure_voice_map.h"
#include "count/voice_table.h"
#include "io/byte_stream.h"
#include "rcp/channels.h"

namespace zelt2::bench {

// countVoices with the default settings, the song's rhythm flags (channel
// order) and map.lastMeasure set to 0 first.
void countSong(ReadStream& in, int trackCount, const RhythmPartFlags& rhythm,
               const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console);

}  // namespace zelt2::bench
