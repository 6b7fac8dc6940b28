#pragma once
// The counting settings of a run: the fields of RunSettings that the
// counting engine reads, once the memo has had its say, and the rhythm
// flags that the rhythm part scan made of them (in channel order). Shared
// by zelt2's run and zelt2-scan, so that both count a song with the same
// settings.

#include "count/count_engine.h"
#include "settings/run_settings.h"

namespace zelt2 {

inline CountSettings countSettingsFor(const RunSettings& s,
                                      const RhythmPartFlags& rhythmByChannel) {
  CountSettings count;
  count.priority = s.priorityOrder;
  count.mute = s.muteSet;
  count.rhythm = rhythmByChannel;
  count.allTracksPerChannel = s.allTracksPerChannel;
  count.interval = s.interval;
  count.unknownProgramVoices = s.unknownProgramVoices;
  count.debug = s.debugSwitch;
  return count;
}

}  // namespace zelt2
