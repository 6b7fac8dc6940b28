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
    if (!in.read(e, EventSize)) return truncatedSong(in, track);
    if (e[0] == cmd::Control && e[2] == controller::BankSelectLsb) e[3] = 0;
    out.write(e, EventSize);
    if (isTrackEnd(e[0])) return Status::ok();
  }
}

}  // namespace

Status convertGsBankTracks(ReadStream& in, WriteStream& out, int trackCount,
                           std::ostream& console) {
  return convertEachTrack(out, trackCount, "GSbankCv ", console,
                          [&](int track) { return convertGsBankTrack(in, out, track); });
}

RewriteJob xgBankRewriteJob(int trackCount, std::ostream& console) {
  RewriteJob job;
  job.phase = "XG bank conversion";
  std::ostream* out = &console;
  job.trackBody = [trackCount, out](ReadStream& in, WriteStream& temp) {
    return convertGsBankTracks(in, temp, trackCount, *out);
  };
  job.marker = XgBankMarker;
  return job;
}

}  // namespace zelt2
