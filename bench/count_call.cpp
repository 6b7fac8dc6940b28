#include "count_call.h"

#include "count/count_engine.h"

using namespace zelt2;

namespace zelt2::bench {

void countSong(ReadStream& in, int trackCount, const RhythmPartFlags& rhythm,
               const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console) {
  // The work tables are large; one per thread of the benchmark is enough.
  static thread_local CountWork work;
  CountSettings settings;
  settings.rhythm = rhythm;
  map.lastMeasure = 0;
  countVoices(in, trackCount, settings, table, map, console, work);
}

}  // namespace zelt2::bench
