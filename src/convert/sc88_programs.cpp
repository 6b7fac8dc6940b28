/*
 * Copies a song track by track and rewrites program and bank bytes inside existing events, so
 * every event keeps its length and the copied track headers stay right. The job's one stage runs
 * the converter on each track, and the converter remembers the current program only within that
 * track.
 */
#include "convert/sc88_programs.h"

#include <utility>

#include "convert/track_pass.h"
#include "rcp/event.h"
#include "rcp/rewrite.h"
#include "rcp/track.h"

namespace zelt2 {

namespace {

// A drum set of its own that keeps its program.
constexpr std::uint8_t KeptDrumSet = 25;

// A negative index is rejected before the lookup. The flag is compared as a signed byte, so
// 0x01-0x7F mean rhythm while 0 and 0x80-0xFF do not.
bool isRhythm(const RhythmPartFlags& flags, int index) {
  return index >= 0 && static_cast<std::int8_t>(flags[static_cast<std::size_t>(index)]) > 0;
}

std::uint8_t knownBankOrZero(const VoiceTable& table, std::uint8_t bank, std::uint8_t program) {
  return voiceEntry(table, bank, program) == VoiceUnknown ? 0 : bank;
}

Status convertSc88Track(ReadStream& in, WriteStream& out, int track, const VoiceTable& table,
                        const RhythmPartFlags& flags) {
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  const bool rhythm = isRhythm(flags, header.channelIndex());
  // Tests for exactly 0, unlike isRhythm: with a first flag of 0x80 or more, bank selects stay as
  // they are.
  const bool firstChannelMelodic = flags[0] == 0;
  std::uint8_t currentProgram = 0;

  std::uint8_t e[EventSize];
  for (;;) {
    // The events it neither changes nor learns from go over a window at a
    // time.
    copyEventsUntil(in, out, [](const std::uint8_t* b) {
      return b[0] == cmd::BankProgram || b[0] == cmd::Program ||
             (b[0] == cmd::Control && b[2] == controller::BankSelect);
    });
    if (!in.read(e, EventSize)) return truncatedSong(in, track);
    switch (e[0]) {
      case cmd::BankProgram:
        // Kept as read, before the drum-set mapping, so that later bank selects are looked up with
        // the song's own program. The bank lookup also precedes the mapping: program 30 is looked
        // up as 30, then becomes 24 on a rhythm channel.
        currentProgram = e[2];
        e[3] = knownBankOrZero(table, e[3], e[2]);
        if (rhythm) e[2] = baseDrumSet(e[2]);
        break;
      case cmd::Control:
        if (e[2] == controller::BankSelect && firstChannelMelodic) {
          e[3] = knownBankOrZero(table, e[3], currentProgram);
        }
        break;
      case cmd::Program:
        currentProgram = e[2];
        if (rhythm) e[2] = baseDrumSet(e[2]);
        break;
      default:
        break;
    }
    out.write(e, EventSize);
    if (isTrackEnd(e[0])) return Status::ok();
  }
}

}  // namespace

std::uint8_t baseDrumSet(std::uint8_t program) {
  if (program == KeptDrumSet) return program;
  // The last bound, 255, closes the 127 group; program 255 itself joins it
  // as well, like every byte above the last real drum set.
  for (int k = 8; k > 0; --k) {
    // Going down from the highest bound makes the first hit the group's start: 60 fails 127 and
    // gives 56.
    if (program >= drumSetBounds[k]) return drumSetBounds[k];
  }
  return drumSetBounds[0];
}

namespace {

TrackStage sc88Stage(int trackCount, const VoiceTable& table, const RhythmPartFlags& flags) {
  // The stage runs after this function returns, so it holds the addresses of the caller's objects.
  const VoiceTable* t = &table;
  const RhythmPartFlags* f = &flags;
  return eachTrackStage(trackCount, "88ProgCv ",
                        [t, f](int track, ReadStream& in, WriteStream& out) {
                          return convertSc88Track(in, out, track, *t, *f);
                        });
}

}  // namespace

RewriteJob sc88RewriteJob(int trackCount, const VoiceTable& table, const RhythmPartFlags& flags,
                          std::ostream& console) {
  RewriteJob job;
  job.phase = "SC-88 program conversion";
  job.stages.push_back(sc88Stage(trackCount, table, flags));
  job.console = &console;
  job.marker = Program88Marker;
  return job;
}

}  // namespace zelt2
