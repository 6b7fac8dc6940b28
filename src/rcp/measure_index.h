#pragma once
// The measures of a track, by number, as same-measure events name them.
//
// Measures are numbered from 0 at the track's first event. A measure ends
// at a measure end event (0xFD). A same-measure event (0xFC) stands for one
// whole measure of its own; one that comes straight after ordinary events
// (no measure end between them) first ends the measure those events belong
// to, so it counts as two measure boundaries. Events inside the measures
// are not interpreted: repeats are not followed.
//
// Both the counting walk (a same-measure jump) and the cutoff conversion
// (recomputing the offsets of same-measure events) search measures here.

#include <array>

#include "io/byte_stream.h"
#include "rcp/event.h"

namespace zelt2 {

// Where each measure of one track starts, filled as far as the searches
// have gone, so each track is read once for them: start[m] for m < known.
// complete: the search met the track end; measures from known on do not
// exist.
struct MeasureIndex {
  // Not cleared: read below known only, so a short track touches only the
  // front of the table.
  std::array<StreamPos, MeasureNumbers> start;
  int known = 0;
  bool complete = false;
};

enum class MeasureSearch {
  Found,      // the stream stands at the first event of the measure
  Missing,    // the track has no such measure (the stream stands anywhere)
  FileEnded,  // the file ended during the search
};

// Finds measure m (0 to MeasureNumbers - 1) of the track whose first event
// stands at firstEvent. index belongs to that track.
MeasureSearch findMeasureStart(ReadStream& in, StreamPos firstEvent, int m, MeasureIndex& index);

}  // namespace zelt2
