#pragma once
// The settings of one run: what the command line, the front-end call and the
// song's memo ask for. The driver owns them; each phase gets the fields it
// needs. They keep what was asked: what the run makes of them (the song's
// name with its extension, the part file's name, the track the reserve goes
// into, the rhythm flags in channel order) the run holds apart.

#include <cstdint>
#include <string>

#include "count/measure_voice_map.h"
#include "rcp/channels.h"

namespace zelt2 {

// installTrack value that asks the driver to search for the first blank track.
constexpr int SearchBlankTrack = 127;
constexpr int DefaultVoiceCapacity = 24;
constexpr int DefaultInterval = 192;
// The counting takes slots of MinInterval to MaxInterval ticks.
constexpr int MinInterval = 1;

struct RunSettings {
  // Voices of the sound module, 0..255: the low 8 bits of the -V number.
  int voiceCapacity = DefaultVoiceCapacity;
  // Ticks per measure slot; the command line lets only 1..512 through.
  int interval = DefaultInterval;
  bool intervalGiven = false;
  // Voices of a program the voice table does not know: 0, 1 or 2.
  std::uint8_t unknownProgramVoices = 2;
  // 0 or 1: the reserve pattern; any other value writes no reserve.
  std::int8_t reservePattern = 0;
  // 0: no install; 1..36: the track replaced by the reserve track;
  // SearchBlankTrack: the first blank track, which the run looks for. 0..255
  // (the low 8 bits of -S).
  int installTrack = 0;
  bool skipCheck = false;
  bool showMap = true;
  bool autoSetup = true;
  bool cutoffConvert = false;
  bool program88Convert = false;
  bool xgBankConvert = false;
  bool expandTo36 = false;  // asked for; a song of 36 tracks is not expanded
  bool allTracksPerChannel = true;
  bool frontEndMode = false;
  bool debugSwitch = false;
  bool priorityGiven = false;

  std::string rcpName;
  std::string prtName;
  std::string textName;

  PriorityOrder priorityOrder = defaultPriorityOrder();
  MuteSet muteSet{};
  // In GS block order, as -D and the memo write them; the rhythm part scan
  // starts from them and the run reads its result in channel order.
  RhythmPartFlags rhythmPartFlags = defaultRhythmPartFlags();
};

}  // namespace zelt2
