/*
 * Turns a timed song and its reserve plan into the bytes of a Standard MIDI File. exportSong first
 * fixes how far the song must move to make room for the reset and its delay, because the later
 * ticks depend on that shift. It then gathers signatures, tempos, reset and reserve sections into
 * one sorted list for the conductor track, and writes the song's events port by port, leaving out
 * messages that would clash with those in front. The message builders serve both the file and the
 * front messages handed back to the caller.
 */
#include "export/song_export.h"

#include <algorithm>

#include "rcp/gs_exclusive.h"
#include "rcp/gs_messages.h"
#include "smf/smf_format.h"
#include "smf/smf_writer.h"
#include "song/gs_sysex.h"

namespace zelt2 {

namespace {

constexpr std::uint32_t DefaultMicrosPerQuarter = 500000;
constexpr std::int64_t MicrosPerMilli = 1000;
constexpr std::uint8_t PortB = 1;

// What a song's own message is, when the export leaves it out.
const char* frontMessageKind(const TimedSong& song, const TimedEvent& e) {
  const std::uint8_t* b = song.exclusiveBytes(e);
  const std::size_t n = e.exclusiveLength;
  switch (receivedSystemMessage(b, n)) {
    case GsSystemMessage::VoiceReserve:
      return "Voice Reserve";
    case GsSystemMessage::GsReset:
      return "GS reset";
    case GsSystemMessage::SystemModeSet:
      return "system mode set";
    case GsSystemMessage::None:
      break;
  }
  // Null means the message stays in the song. exportSong compares the text returned for a reserve,
  // so that wording must match there.
  return isGmSystemOn(b, n) ? "GM System On" : nullptr;
}

// Only a tempo at tick 0 governs the delay in front; one that comes later leaves the default of
// 120 quarter notes per minute in force.
std::uint32_t firstTempo(const TimedSong& song) {
  for (const TempoChange& t : song.tempos) {
    if (t.tick == 0) return t.microsPerQuarter;
  }
  return DefaultMicrosPerQuarter;
}

// Looks at the front event of each track, so it relies on events being in time order. A song with
// no events gives 0.
std::uint32_t firstEventTick(const TimedSong& song) {
  std::uint32_t first = UINT32_MAX;
  for (const TimedTrack& t : song.tracks) {
    if (!t.events.empty()) first = std::min(first, t.events.front().tick);
  }
  return first == UINT32_MAX ? 0 : first;
}

// A tick of the song in the exported file: moved by the shift, except what
// stands at tick 0 (the song's first tempo and signature), which stays.
std::uint32_t moved(std::uint32_t tick, std::uint32_t shift) {
  return tick == 0 ? 0 : tick + shift;
}

}  // namespace

std::vector<std::uint8_t> gsResetMessage() {
  const std::uint8_t data[] = {0x00};
  return receivedMessage(gsDataSet(gs::GsResetAddress, data, sizeof data, 0));
}

// The message lists parts in block order while voices is in channel order, hence the mapping. The
// clamp keeps each number within a 7-bit data byte.
std::vector<std::uint8_t> voiceReserveMessage(const std::array<int, PortParts>& voices) {
  std::uint8_t data[PortParts];
  for (int block = 0; block < PortParts; ++block) {
    data[block] = static_cast<std::uint8_t>(std::clamp(voices[channelFromBlock(block)], 0, 127));
  }
  return receivedMessage(gsDataSet(gs::VoiceReserveAddress, data, sizeof data, 0));
}

std::vector<TimeSignature> measureSignatures(const SlotGrid& measures, TimeSignature beat,
                                             int ticksPerQuarter) {
  constexpr int MaxDenominator = 64;
  constexpr int MaxNumerator = 255;
  beat.tick = 0;
  std::vector<TimeSignature> out{beat};
  const std::int64_t whole = std::int64_t{4} * ticksPerQuarter;  // ticks of a whole note
  std::int64_t last = whole * beat.numerator / std::max(beat.denominator, 1);
  const std::int64_t beatLength = last;
  for (int m = 0; m < measures.slots(); ++m) {
    std::int64_t length =
        std::int64_t{measures.slotEnd(m)} - measures.start[static_cast<std::size_t>(m)];
    // The last measure, cut by the song's end: a measure of the beat (the
    // grid goes on by the beat past the measure ends), unless it is longer.
    if (m + 1 == measures.slots()) length = std::max(length, beatLength);
    if (length == last || length <= 0) continue;
    TimeSignature s;
    s.tick = measures.start[static_cast<std::size_t>(m)];
    s.numerator = 0;
    // Starting at the beat's denominator keeps its unit. At 48 ticks per quarter a whole note is
    // 192 ticks: after 4/4, a measure of 168 fails at 4 (672 leaves 96) and fits at 8 (1344 /
    // 192), giving 7/8. In 6/8, a measure of 96 becomes 4/8, not 2/4.
    for (int d = beat.denominator; s.numerator == 0 && d <= MaxDenominator; d *= 2) {
      if (length * d % whole == 0) s = {s.tick, static_cast<int>(length * d / whole), d};
    }
    for (int d = 1; s.numerator == 0 && d < beat.denominator; d *= 2) {
      if (length * d % whole == 0) s = {s.tick, static_cast<int>(length * d / whole), d};
    }
    if (s.numerator < 1 || s.numerator > MaxNumerator) continue;
    out.push_back(s);
    // Updated only when a signature is written, so a measure skipped above leaves the next one
    // compared with the signature still in force.
    last = length;
  }
  return out;
}

std::string hexLine(const std::vector<std::uint8_t>& message) {
  constexpr const char* Digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : message) {
    // The space goes before each byte but the first, so the line ends without one.
    if (!out.empty()) out += ' ';
    out += Digits[b >> 4];
    out += Digits[b & 0x0F];
  }
  return out;
}

ExportResult exportSong(const TimedSong& song, const ReservePlan& plan,
                        const ExportSettings& settings) {
  ExportResult result;
  const bool installs = !plan.sections.empty();
  const bool reset = settings.reset == ResetMode::Gs;
  const bool front = installs || reset;

  // Where the song may start: the delay after the reset.
  const std::uint32_t tempo = firstTempo(song);
  // Rounded up so the wait is never shorter than asked: 50 ms at 48 ticks per quarter and 500000
  // microseconds is 4.8 ticks, which becomes 5. Without a reset there is nothing to wait for.
  const std::int64_t delayTicks =
      reset ? (static_cast<std::int64_t>(settings.delayMs) * MicrosPerMilli * song.ticksPerQuarter +
               tempo - 1) /
                  tempo
            : 0;
  result.reserveTick = static_cast<std::uint32_t>(std::min<std::int64_t>(delayTicks, 0x0FFFFFFF));
  const std::uint32_t first = firstEventTick(song);
  // The song moves just enough for its first event to meet the reserve: with the reserve at 5, a
  // first event at 2 gives a shift of 3, and one at 10 gives none.
  result.shift = front && first < result.reserveTick ? result.reserveTick - first : 0;
  const std::uint32_t shift = result.shift;

  std::vector<std::vector<std::uint8_t>> tracks;
  const std::uint32_t songEnd = song.endTick();
  // The conductor must reach the reserve even when the song is empty or very short.
  const std::uint32_t end = std::max(result.reserveTick, songEnd + shift);

  // The conductor.
  {
    SmfTrackWriter w;
    if (!song.title.empty()) w.text(0, smf::meta::TrackName, song.title);
    std::vector<TimeSignature> signatures = song.timeSignatures;
    if (signatures.empty()) signatures.push_back(settings.beat);
    // Meta events, the reset and the reserve in time order: at one tick,
    // the signature and tempo first, then the reset, then the reserve.
    struct Item {
      std::uint32_t tick;
      int order;
      // Position in the list that order selects: signatures, tempos or plan sections; the reset
      // ignores it.
      std::size_t index;
    };
    std::vector<Item> items;
    for (std::size_t i = 0; i < signatures.size(); ++i)
      items.push_back({moved(signatures[i].tick, shift), 0, i});
    for (std::size_t i = 0; i < song.tempos.size(); ++i)
      items.push_back({moved(song.tempos[i].tick, shift), 1, i});
    if (reset) {
      result.frontMessages.push_back(gsResetMessage());
      items.push_back({0, 2, 0});
    }
    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
      const std::uint32_t at =
          i == 0 ? result.reserveTick : std::max(result.reserveTick, plan.sections[i].tick + shift);
      // The first section goes to reserveTick whatever its own tick, and later ones are held back
      // to it at the earliest. Only the first joins the front messages, since later ones belong to
      // points within the song.
      if (i == 0) result.frontMessages.push_back(voiceReserveMessage(plan.sections[i].voices));
      items.push_back({at, 3, i});
    }
    // Stability matters when sections meet on one tick: they keep the plan's order, so the later
    // section is written last.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    for (const Item& item : items) {
      switch (item.order) {
        case 0:
          w.timeSignature(item.tick, signatures[item.index].numerator,
                          signatures[item.index].denominator);
          break;
        case 1:
          w.tempo(item.tick, song.tempos[item.index].microsPerQuarter);
          break;
        case 2: {
          const std::vector<std::uint8_t> m = gsResetMessage();
          w.exclusive(item.tick, m.data(), m.size());
          break;
        }
        default: {
          const std::vector<std::uint8_t> m = voiceReserveMessage(plan.sections[item.index].voices);
          w.exclusive(item.tick, m.data(), m.size());
          break;
        }
      }
    }
    tracks.push_back(w.finish(end));
  }

  // The song's tracks, one per port they play on.
  for (std::size_t t = 0; t < song.tracks.size(); ++t) {
    const TimedTrack& track = song.tracks[t];
    // The part of each event picks the port, so a track playing on both ports is read twice and
    // becomes two tracks.
    for (int port = 0; port < TwoPortParts / PortParts; ++port) {
      SmfTrackWriter w;
      bool any = false;
      for (const TimedEvent& e : track.events) {
        if (portOf(e.part) != port) continue;
        // Name and port are written when the first event for this port turns up, so a port without
        // events adds no track. An event dropped below still counts as one.
        if (!any) {
          std::string name = track.name;
          name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
          // For a name of blanks alone the search gives npos, and adding 1 wraps to 0, which
          // erases it all.
          name.erase(name.find_last_not_of(' ') + 1);
          if (!name.empty()) w.text(0, smf::meta::TrackName, name);
          if (port == PortB) w.port(0, PortB);
          any = true;
        }
        if (isExclusive(e)) {
          const char* kind = front ? frontMessageKind(song, e) : nullptr;
          const bool reserve = kind != nullptr && std::string(kind) == "Voice Reserve";
          // The song's resets go whenever anything stands in front, as they could undo it. Its own
          // reserve goes only if the plan installs another; with a reset alone it is kept.
          if (kind != nullptr && (!reserve || installs)) {
            result.dropped.push_back({static_cast<int>(t) + 1, e.tick, kind});
            continue;
          }
          w.exclusive(e.tick + shift, song.exclusiveBytes(e), e.exclusiveLength);
        } else {
          // A note still held when the song ends is let go there, as a
          // player stops it.
          const std::uint32_t at = isNoteOff(e) ? std::min(e.tick, songEnd) : e.tick;
          w.channel(at + shift, e.status, e.data1, e.data2);
        }
      }
      // The track's end is held to the song's end and shifted like its events, so it stays in line
      // with the notes let go there.
      if (any) tracks.push_back(w.finish(std::min(track.endTick, songEnd) + shift));
    }
  }
  result.tracks = static_cast<int>(tracks.size());
  result.smf = smfFile(song.ticksPerQuarter, tracks);
  return result;
}

}  // namespace zelt2
