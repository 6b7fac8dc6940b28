/*
 * Runs countVoices on a copy of the settings with shortcuts switched off, leaving the caller's
 * settings untouched and passing everything else through.
 */
#include "count/count_engine.h"
#include "reference/plain_twins.h"

namespace zelt2::reference {

Status countVoicesPlain(ReadStream& in, int trackCount, const CountSettings& settings,
                        const VoiceTable& table, MeasureVoiceMap& map, std::ostream& console,
                        CountWork& work) {
  CountSettings plain = settings;
  plain.shortcuts = false;
  return countVoices(in, trackCount, plain, table, map, console, work);
}

}  // namespace zelt2::reference
