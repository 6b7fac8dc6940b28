#include "rcp/system_messages.h"

#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "rcp/header.h"

namespace zelt2 {

void walkSystemMessages(ReadStream& in, int trackCount,
                        const std::function<void(int track, const TrackHeader& header)>& onTrack,
                        const std::function<void(const SystemMessageAt& at)>& onMessage) {
  in.seek(FirstTrackPosition);
  std::uint8_t baseHigh = 0;
  std::uint8_t baseMiddle = 0;
  bool baseSet = false;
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
      if (e.command == cmd::Exclusive) {
        // The continuation events that follow carry the message bytes.
        std::uint8_t bytes[8];
        int length = 0;
        bool ended = false;
        while (!ended) {
          if (!readEvent(in, e)) return;
          if (e.command != cmd::Continuation) {
            pending = true;
            break;
          }
          for (std::uint8_t b : {e.gate, e.velocity}) {
            if (b == gs::EndOfExclusive) {
              ended = true;
              break;
            }
            if (length < static_cast<int>(sizeof bytes)) bytes[length++] = b;
          }
        }
        const GsSystemMessage m = gsSystemMessage(bytes, length);
        if (m != GsSystemMessage::None) onMessage({at.track, at.tick, at.measure, m});
      } else if (e.command == cmd::RolandBase) {
        baseHigh = e.gate;
        baseMiddle = e.velocity;
        baseSet = true;
      } else if (e.command == cmd::RolandParam && baseSet) {
        const GsSystemMessage m = gsSystemAddress(baseHigh, baseMiddle, e.gate);
        if (m != GsSystemMessage::None) onMessage({at.track, at.tick, at.measure, m});
      }
    }
  }
}

}  // namespace zelt2
