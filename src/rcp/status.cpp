#include "rcp/status.h"

#include <cstring>

Status Status::ioError(const std::string& action, const std::string& path, int err) {
  return Status(StatusKind::IoError, "cannot " + action + " " + path + ": " + std::strerror(err));
}
