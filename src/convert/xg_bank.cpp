#include "convert/xg_bank.h"

#include <utility>

#include "convert/track_pass.h"
#include "rcp/rcp_file.h"
#include "rcp/rewrite.h"

namespace zelt2 {

namespace {

constexpr std::uint8_t BankSelectLsbController = 32;

Status convertTrack(ReadStream& in, WriteStream& out, int track) {
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  std::uint8_t e[EventSize];
  for (;;) {
    if (!in.read(e, EventSize)) return truncatedSong(in, track);
    if (e[0] == cmd::Control && e[2] == BankSelectLsbController) e[3] = 0;
    out.write(e, EventSize);
    if (isTrackEnd(e[0])) return Status::ok();
  }
}

}  // namespace

Status convertGsBankTracks(ReadStream& in, WriteStream& out, int trackCount,
                           std::ostream& console) {
  return convertEachTrack(out, trackCount, "GSbankCv ", console,
                          [&](int track) { return convertTrack(in, out, track); });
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
