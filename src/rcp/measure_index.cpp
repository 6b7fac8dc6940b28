#include "rcp/measure_index.h"

namespace zelt2 {

MeasureSearch findMeasureStart(ReadStream& in, StreamPos firstEvent, int m, MeasureIndex& index) {
  if (index.known == 0) {
    index.start[0] = firstEvent;
    index.known = 1;
  }
  if (m < 0 || m >= MeasureNumbers) return MeasureSearch::Missing;
  if (m < index.known) {
    in.seek(index.start[m]);
    return MeasureSearch::Found;
  }
  if (index.complete) return MeasureSearch::Missing;
  // The search goes on from the start of the last measure whose start is
  // known.
  in.seek(index.start[index.known - 1]);
  while (index.known <= m) {
    bool hasEvents = false;
    for (;;) {
      const StreamPos at = in.position();
      RcpEvent e;
      if (!readEvent(in, e)) return MeasureSearch::FileEnded;
      if (isTrackEnd(e)) {
        index.complete = true;
        return MeasureSearch::Missing;
      }
      if (e.command == cmd::MeasureEnd) break;
      if (e.command == cmd::SameMeasure) {
        // Straight after ordinary events it ends their measure and is read
        // again as the first event of the next one.
        if (hasEvents) in.seek(at);
        break;
      }
      hasEvents = true;
    }
    index.start[index.known++] = in.position();
  }
  in.seek(index.start[m]);
  return MeasureSearch::Found;
}

}  // namespace zelt2
