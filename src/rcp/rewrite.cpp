#include "rcp/rewrite.h"

const char* const InstallMarker = "ZELT2 Voice Reserve installed   ";
const char* const CutoffMarker = "ZELT2 Cutoff Frequency converted   ";
const char* const Program88Marker = "ZELT2 88program converted   ";
const char* const XgBankMarker = "ZELT2 GS control32 converted   ";

std::string tempPath(const char* tmpValue) {
  if (tmpValue == nullptr || *tmpValue == '\0') return std::string();
  return std::string(tmpValue) + TempFileName;
}

Status rewriteRcpFile(const RewriteJob&, FileSystem&) {
  return Status::error(StatusKind::Refused, "rewrite not ready");
}

Status copyRest(ReadStream&, WriteStream&) { return Status::ok(); }

Status truncatedSong(const ReadStream& in, int track) {
  if (!in.status().isOk()) return in.status();
  return Status::error(StatusKind::Truncated,
                       in.name() + " ends inside track " + std::to_string(track));
}
