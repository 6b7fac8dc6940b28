/*
 * Sets the value of every bank select LSB event to 0 while copying the song track by track. Only
 * that one byte changes, so event positions and track sizes stay valid.
 */
#include "convert/xg_bank.h"

#include <utility>

#include "convert/track_pass.h"
#include "rcp/event.h"
#include "rcp/rewrite.h"
#include "rcp/track.h"

namespace zelt2 {

namespace {

Status convertGsBankTrack(ReadStream& in, WriteStream& out, int track) {
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  std::uint8_t e[EventSize];
  for (;;) {
    // The events it leaves as they are go over a window at a time.
    copyEventsUntil(in, out, [](const std::uint8_t* b) {
      return b[0] == cmd::Control && b[2] == controller::BankSelectLsb;
    });
    if (!in.read(e, EventSize)) return truncatedSong(in, track);
    // Tested again because the track's end event also arrives here and must pass unchanged. For
    // example, EB 18 20 08 becomes EB 18 20 00, its step kept.
    if (e[0] == cmd::Control && e[2] == controller::BankSelectLsb) e[3] = 0;
    out.write(e, EventSize);
    // Checked after the write, so the end event itself reaches the output.
    if (isTrackEnd(e[0])) return Status::ok();
  }
}

TrackStage xgBankStage(int trackCount) {
  return eachTrackStage(trackCount, "GSbankCv ", [](int track, ReadStream& in, WriteStream& out) {
    return convertGsBankTrack(in, out, track);
  });
}

}  // namespace

RewriteJob xgBankRewriteJob(int trackCount, std::ostream& console) {
  RewriteJob job;
  job.phase = "XG bank conversion";
  job.stages.push_back(xgBankStage(trackCount));
  job.console = &console;
  job.marker = XgBankMarker;
  return job;
}

}  // namespace zelt2
