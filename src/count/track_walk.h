#pragma once
// The walk of one counted track: its events in time order, repeats and
// same-measure references unrolled, each note's voices added into the
// TickBuffer, and every slot that the walk's time passes closed into the
// channel's row of the map.
//
// One step per family of events:
//   note           the note's voices (note_voices.h); time moves on by its step
//   timed command  time moves on by its step; a bank or program change
//                  chooses the voices of the notes after it
//   navigation     measure end, same measure, repeat start and repeat end
//                  (navigation.h); no time passes
//   track end      the slot in progress closes; the walk ends
//   file end       the file ends inside the track: the slot in progress
//                  closes as at a track end, and the walk ends
// Every other command takes no time. After each event the slots that the
// time has passed close; the walk ends at the measure limit, and when its
// bound (walk_bound.h) takes it to be caught in a loop.
//
// The shortcuts (CountSettings::shortcuts) give the same counts with less
// work: the look-ahead of long notes remembers what it read (look_ahead.h),
// a chain of same-measure events known to end in a measure is passed at
// once (navigation.h), and the later passes of a repeated passage are
// played from a list of its steps (repeat_passage.h). Without them the
// walk follows the rules event by event: the reference that the shortcuts
// are tested against. The debug lines show every event, so a walk with them
// passes no chain at once and plays no passage from its list. With the
// shortcuts and no debug lines, the plain events (notes, timed commands
// that change no voices, measure ends, the ends of referenced measures and
// repeat starts) are walked in a run straight over the stream's window, the
// walk's state in registers.

#include <cstdint>
#include <ostream>

#include "count/count_work.h"
#include "count/measure_voice_map.h"
#include "count/navigation.h"
#include "count/voice_table.h"
#include "count/walk_bound.h"
#include "io/byte_stream.h"
#include "rcp/rcp_file.h"

namespace zelt2 {

class CountWalk {
 public:
  // The walk of a track of channel from the event after its header:
  // work.walk holds the start tick, trackStart and trackIndex, the rest of
  // it reset.
  CountWalk(ReadStream& in, int channel, const CountSettings& settings, const VoiceTable& table,
            CountWork& work, MeasureVoiceMap& map, std::ostream& console);

  WalkEnd run();

 private:
  // What one event did, for what follows every event.
  struct Step {
    int ticks = 0;           // the time it takes
    bool walked = true;      // it counts as walked for the navigation
    int passes = 0;          // passes of the innermost repeat to play from its passage's list
    bool fileEnded = false;  // the file ended inside a measure search
  };

  Step note(const RcpEvent& e);
  Step timedCommand(const RcpEvent& e);
  Step navigation(const RcpEvent& e, WalkBound& bound);
  WalkEnd trackEnd(const RcpEvent& e);
  WalkEnd fileEnd();

  // What follows every event: the navigation's flags, the time, the debug
  // line, the bound, the slot closes with the measure limit, and the play
  // of the passes of a repeat. true when the walk ends there, as how says.
  bool afterStep(const RcpEvent& e, const Step& step, WalkBound& bound, WalkEnd& how);
  // Plays passes of the innermost repeat from the list of its passage;
  // true when the measure limit is reached.
  bool playPasses(int passes, WalkBound& bound);
  // The slots the tick has passed close; true at the measure limit.
  bool closeSlots();
  // Walks the plain events that follow inside the stream's window, each as
  // its step and afterStep would, up to the first other event (left for
  // them). true when the walk ends there, as how says.
  bool walkPlainEvents(WalkBound& bound, WalkEnd& how);
  // Ends the walk; stop closes the partial slot first, as at a track end.
  WalkEnd end(WalkEnd how);
  WalkEnd stop(WalkEnd how);
  // Whether the file ends inside a track end event.
  bool trackEndCutShort();
  void programChanged();
  void printWalkLine(const RcpEvent& e, int step);

  ReadStream& in_;
  const int channel_;
  const VoiceTable& table_;
  CountWork& work_;
  TrackWalkState& state_;
  NavigationState& nav_;
  TickBuffer& buffer_;
  MeasureVoiceMap& map_;
  std::ostream& console_;
  std::ostream* debug_;
  LookAheadCache* lookAhead_;  // null: the plain scan
  const bool rhythm_;
  const bool playPassages_;
  const int interval_;
  const std::uint8_t unknownProgramVoices_;
  const ModuleTones* tones_;  // null: the voice table and the kit rules
  int tick_;
  // The voices of a melodic note follow the bank and program; they are
  // looked up again only when one of them changes.
  std::uint8_t voices_ = 0;
  // The voices of each key of the drum kit in force (128 keys).
  const std::uint8_t* drumKeys_ = nullptr;
  // Whether the bank and program in force are unknown to the table (with a
  // module's tones: select no tone or drum set) and no sounding note has
  // been counted with them yet (for WalkNotes).
  bool unknownUnmet_ = false;
};

// A console line of fixed form, formatted on the stack.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
// The count's console lines are printf formats, checked by the attribute above.
void printLine(std::ostream& out, const char* format, ...);  // NOLINT(cert-dcl50-cpp)

}  // namespace zelt2
