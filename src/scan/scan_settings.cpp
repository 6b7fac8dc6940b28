/*
 * Turns the parsed scan options into the counting settings a song starts from, and gives enum
 * values their fixed output names. baseRunSettings takes its channel order from
 * priorityStartingWith; no state is kept between calls. Channel numbers come in counted from 1 and
 * are stored as indexes from 0.
 */
#include "scan/scan_settings.h"

#include <array>
#include <cstdint>

namespace zelt2 {

PriorityOrder priorityStartingWith(const std::vector<int>& channels) {
  PriorityOrder order{};
  std::array<bool, ChannelCount> placed{};
  std::size_t k = 0;
  for (int channel : channels) {
    const int index = channel - 1;
    // Numbers outside the range and repeats are dropped, so each index is placed exactly once: {3,
    // 3, 1} gives 2, 0, then 1, 3, 4 and so on.
    if (index < 0 || index >= ChannelCount || placed[index]) continue;
    placed[index] = true;
    order[k++] = static_cast<std::uint8_t>(index);
  }
  for (int index = 0; index < ChannelCount; ++index) {
    if (!placed[index]) order[k++] = static_cast<std::uint8_t>(index);
  }
  return order;
}

RunSettings baseRunSettings(const ScanOptions& options) {
  RunSettings s;
  s.voiceCapacity = options.capacities.empty() ? DefaultVoiceCapacity : options.capacities.front();
  s.interval = options.interval;
  // An interval equal to the default counts as not given.
  s.intervalGiven = options.interval != DefaultInterval;
  s.unknownProgramVoices = static_cast<std::uint8_t>(options.unknownVoices);
  s.reservePattern = static_cast<std::int8_t>(options.reservePattern.value_or(NoReservePattern));
  s.autoSetup = options.autoSetup;
  s.allTracksPerChannel = !options.firstTrackOnly;
  s.showMap = false;
  if (options.rhythm) {
    // A given list replaces the default flags whole, so an empty list leaves no rhythm channel.
    s.rhythmPartFlags = RhythmPartFlags{};
    for (int channel : *options.rhythm) {
      // The flags are indexed by GS block, not by channel, hence the conversion.
      if (channel >= 1 && channel <= ChannelCount)
        s.rhythmPartFlags[static_cast<std::size_t>(blockFromChannel(channel - 1))] = 1;
    }
  }
  for (int channel : options.mute) {
    if (channel >= 1 && channel <= ChannelCount)
      s.muteSet[static_cast<std::size_t>(channel - 1)] = true;
  }
  if (!options.priority.empty()) {
    s.priorityOrder = priorityStartingWith(options.priority);
    s.priorityGiven = true;
  }
  return s;
}

const char* countModelName(CountModel model) {
  return model == CountModel::Sounding ? "sounding" : "classic";
}

const char* stealPolicyName(StealPolicy policy) {
  switch (policy) {
    case StealPolicy::ReleasedFirst:
      return "released-first";
    case StealPolicy::Reserve:
      return "reserve";
    case StealPolicy::Engine:
      return "engine";
    case StealPolicy::Oldest:
      break;
  }
  return "oldest";
}

}  // namespace zelt2
