#include "rcp/track_expansion.h"

Status expandTo36Tracks(const RcpHeader&, const std::string&, const std::string&, FileSystem&) {
  return Status::error(StatusKind::Refused, "expansion not ready");
}
