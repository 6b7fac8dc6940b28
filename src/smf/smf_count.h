#pragma once
// The timed count (song/timed_count.h) of a Standard MIDI File read as an
// outline (readSmf with SmfRead::Outline): each track's channel messages are
// decoded from its bytes as the count walks them, so that the song's events
// are never held. The same map and notes as countTimedSong on the song read
// with SmfRead::Events.

#include "smf/smf_reader.h"
#include "song/slot_grid.h"
#include "song/timed_count.h"

namespace zelt2 {

PartVoiceMap countSmf(const TimedSong& outline, const SmfBytes& bytes, const SlotGrid& grid,
                      const TimedCountSettings& settings, const VoiceTable& table,
                      TimedCountNotes& notes);

}  // namespace zelt2
