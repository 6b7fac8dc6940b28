#include "reserve/install_track_search.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "rcp/track.h"
#include "reserve/reserve_body.h"
#include "reserve/reserve_install.h"

namespace zelt2 {

namespace {

// The words of the comment; the rest of the field is padding.
constexpr std::string_view ReserveCommentWords = "Voice Reserve Ex. by ZELT2";
constexpr int PrologueEvents = static_cast<int>(ReservePrologueSize / EventSize);
constexpr int EventsPerLine = PrologueEvents / 2;
// Continuation events of the reserve event sequence: the head, the eight
// pairs of values, the tail.
constexpr int HeadEvents = static_cast<int>(ReserveMessageHead.size() / 2);
constexpr int ValueEvents = ChannelCount / 2;
constexpr int MessageEvents = HeadEvents + ValueEvents + 1;
constexpr std::uint8_t MaxDataByte = 0x7F;

bool sameEvent(const RcpEvent& e, std::uint8_t command, std::uint8_t step, std::uint8_t gate,
               std::uint8_t velocity) {
  return e.command == command && e.step == step && e.gate == gate && e.velocity == velocity;
}

bool isRest(const RcpEvent& e) {
  return e.command == ReserveRestKey && e.gate == 0 && e.velocity == 0;
}

// Takes the events of a track one at a time and tells whether they are a
// reserve track body so far.
class BodyMatcher {
 public:
  void take(const RcpEvent& e) {
    if (failed_) return;
    failed_ = !accepts(e);
  }
  // The events taken make a whole body: prologue and at least one measure.
  bool complete() const { return !failed_ && state_ == State::BetweenMeasures && measures_ > 0; }

 private:
  enum class State { Prologue, BetweenMeasures, Message, InMeasure };

  bool accepts(const RcpEvent& e) {
    switch (state_) {
      case State::Prologue:
        if (!isPrologueEvent(e, index_)) return false;
        if (++index_ == PrologueEvents) state_ = State::BetweenMeasures;
        return true;
      case State::BetweenMeasures:
        if (e.command == cmd::Exclusive && e.gate == 0 && e.velocity == 0) {
          state_ = State::Message;
          index_ = 0;
          return true;
        }
        if (isRest(e)) {
          state_ = State::InMeasure;
          return true;
        }
        return false;
      case State::Message:
        if (!isMessageEvent(e, index_)) return false;
        if (++index_ == MessageEvents) state_ = State::InMeasure;
        return true;
      case State::InMeasure:
        if (isRest(e)) return true;
        if (sameEvent(e, cmd::MeasureEnd, 0, 0, 0)) {
          ++measures_;
          state_ = State::BetweenMeasures;
          return true;
        }
        return false;
    }
    return false;
  }

  // Event k (0-19) of the prologue: a comment start at the head of each
  // line, continuations after it, two characters each.
  static bool isPrologueEvent(const RcpEvent& e, int k) {
    const std::string_view line = ReservePrologueLines[static_cast<std::size_t>(k / EventsPerLine)];
    const auto i = static_cast<std::size_t>(k % EventsPerLine) * 2;
    const std::uint8_t command = i == 0 ? cmd::CommentStart : cmd::Continuation;
    return sameEvent(e, command, 0, static_cast<std::uint8_t>(line[i]),
                     static_cast<std::uint8_t>(line[i + 1]));
  }

  // Continuation k (0-12) after the exclusive start: the head, the values,
  // the tail.
  static bool isMessageEvent(const RcpEvent& e, int k) {
    if (e.command != cmd::Continuation || e.step != 0) return false;
    if (k < HeadEvents) {
      const auto i = static_cast<std::size_t>(k) * 2;
      return e.gate == ReserveMessageHead[i] && e.velocity == ReserveMessageHead[i + 1];
    }
    if (k < HeadEvents + ValueEvents) return e.gate <= MaxDataByte && e.velocity <= MaxDataByte;
    return e.gate == ReserveMessageTail[0] && e.velocity == ReserveMessageTail[1];
  }

  State state_ = State::Prologue;
  int index_ = 0;  // events taken of the prologue or of the message
  int measures_ = 0;
  bool failed_ = false;
};

}  // namespace

bool hasReserveComment(const TrackHeader& header) {
  const std::uint8_t* comment = header.bytes.data() + TrackCommentOffset;
  if (std::memcmp(comment, ReserveCommentWords.data(), ReserveCommentWords.size()) != 0) {
    return false;
  }
  for (std::size_t i = ReserveCommentWords.size(); i < TrackCommentSize; ++i) {
    if (comment[i] != ' ' && comment[i] != 0) return false;
  }
  return true;
}

ReserveBodyWalk readReserveBody(ReadStream& in) {
  BodyMatcher matcher;
  RcpEvent e;
  while (readEvent(in, e)) {
    if (isTrackEnd(e)) return {TrackWalk::Ended, matcher.complete()};
    matcher.take(e);
  }
  return {TrackWalk::FileEnded, false};
}

namespace {

// The events of a track whose header has been read, through its end, and
// whether header and events are an installed reserve.
ReserveBodyWalk readTrackRest(ReadStream& in, const TrackHeader& header) {
  if (hasReserveComment(header)) return readReserveBody(in);
  return {skipEvents(in), false};
}

// What a search finds, from FirstTrackPosition: the first reserve track
// this tool installed (0: none) and the first blank track before it (0:
// none).
struct TrackSearch {
  int reserve = 0;
  int firstBlank = 0;
};

Result<TrackSearch> searchTracks(ReadStream& in, int trackCount) {
  TrackSearch found;
  in.seek(FirstTrackPosition);
  for (int track = 1; track <= trackCount; ++track) {
    TrackHeader header;
    if (!readTrackHeader(in, header)) break;
    if (found.firstBlank == 0 && isBlankTrack(header)) found.firstBlank = track;
    const ReserveBodyWalk walk = readTrackRest(in, header);
    if (walk.reserveBody) {
      found.reserve = track;
      return found;
    }
    if (walk.walk == TrackWalk::FileEnded) break;
  }
  if (!in.status()) return in.status();
  return found;
}

// searchTracks over the map: the tracks it passes over are not read.
Result<TrackSearch> searchMappedTracks(ReadStream& in, int trackCount, const TrackMap& map) {
  TrackSearch found;
  const int tracks = std::min({trackCount, map.tracks, TrackMap::MaxTracks});
  for (int t = 0; t < tracks; ++t) {
    const StreamPos start = map.start[static_cast<std::size_t>(t)];
    // Only the header's bytes are read for it.
    in.keepToRange(start, start + TrackHeaderSize);
    in.seek(start);
    TrackHeader header;
    const bool read = readTrackHeader(in, header);
    in.clearRange();
    if (!read) break;
    if (found.firstBlank == 0 && isBlankTrack(header)) found.firstBlank = t + 1;
    if (!hasReserveComment(header)) continue;
    const ReserveBodyWalk walk = readReserveBody(in);
    if (walk.reserveBody) {
      found.reserve = t + 1;
      return found;
    }
    if (walk.walk == TrackWalk::FileEnded) break;
  }
  if (!in.status()) return in.status();
  return found;
}

}  // namespace

Result<int> findInstallTrack(ReadStream& in, int trackCount, const TrackMap& tracks) {
  Result<TrackSearch> found = searchMappedTracks(in, trackCount, tracks);
  if (!found) return found.status();
  return found->reserve != 0 ? found->reserve : found->firstBlank;
}

Result<int> findInstallTrack(ReadStream& in, int trackCount) {
  Result<TrackSearch> found = searchTracks(in, trackCount);
  if (!found) return found.status();
  return found->reserve != 0 ? found->reserve : found->firstBlank;
}

Result<int> findInstalledReserve(ReadStream& in, int trackCount) {
  Result<TrackSearch> found = searchTracks(in, trackCount);
  if (!found) return found.status();
  return found->reserve;
}

bool holdsInstalledReserve(ReadStream& in, int track) {
  in.seek(FirstTrackPosition);
  for (int t = 1; t < track; ++t) {
    if (skipTrack(in) == TrackWalk::FileEnded) return false;
  }
  TrackHeader header;
  if (track < 1 || !readTrackHeader(in, header)) return false;
  return readTrackRest(in, header).reserveBody;
}

}  // namespace zelt2
