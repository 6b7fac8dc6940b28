#pragma once
// The counting settings of a run: the fields of RunSettings that the
// counting engine reads, once the memo and the rhythm part scan have had
// their say (rhythm flags in channel order). Shared by zelt2's run and
// zelt2-scan, so that both count a song with the same settings.

#include "app/run_settings.h"
#include "count/count_engine.h"

namespace zelt2 {

inline CountSettings countSettingsFor(const RunSettings& s) {
  CountSettings count;
  count.priority = s.priorityOrder;
  count.mute = s.muteSet;
  count.rhythm = s.rhythmPartFlags;
  count.allTracksPerChannel = s.allTracksPerChannel;
  count.interval = s.interval;
  count.unknownProgramVoices = s.unknownProgramVoices;
  count.debug = s.debugSwitch;
  return count;
}

}  // namespace zelt2
