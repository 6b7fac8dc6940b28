#include "rcp/system_messages.h"

#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "rcp/header.h"

namespace zelt2 {

void walkSystemMessages(ReadStream& in, int trackCount,
                        const std::function<void(int track, const TrackHeader& header)>& onTrack,
                        const std::function<void(const SystemMessageAt& at)>& onMessage) {
  in.seek(FirstTrackPosition);
  RolandBaseAddress base;
  for (int track = 1; track <= trackCount; ++track) {
    TrackHeader header;
    if (!readTrackHeader(in, header)) return;
    if (onTrack) onTrack(track, header);
    long tick = 0;
    int measure = 1;
    RcpEvent e;
    bool pending = false;  // e holds an event read but not yet looked at
    for (;;) {
      if (!pending && !readEvent(in, e)) return;
      pending = false;
      if (isTrackEnd(e)) break;
      const SystemMessageAt at{track, tick, measure, GsSystemMessage::None};
      if (takesTime(e)) tick += e.step;
      if (e.command == cmd::MeasureEnd) ++measure;
      GsSystemMessage m = GsSystemMessage::None;
      if (e.command == cmd::Exclusive) {
        // The message as the module receives it: up to its F7, or up to the
        // next event that is no continuation.
        std::uint8_t bytes[8];
        TrackExclusive x;
        readTrackExclusive(in, ExclusiveEnd::F7OrOtherEvent, bytes, static_cast<int>(sizeof bytes),
                           x);
        if (!x.ended) return;
        if (x.hasNext) {
          e = x.next;
          pending = true;
        }
        m = gsSystemMessage(bytes, x.length);
      } else if (e.command == cmd::RolandBase) {
        base.take(e);
      } else if (e.command == cmd::RolandParam && base.set) {
        m = gsSystemAddress(base.of(e));
      }
      if (m != GsSystemMessage::None) onMessage({at.track, at.tick, at.measure, m});
    }
  }
}

}  // namespace zelt2
