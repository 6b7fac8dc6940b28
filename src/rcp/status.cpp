/*
 * Turns a system error number into a failure Status.
 */
#include "rcp/status.h"

#include <cstring>

namespace zelt2 {

Status Status::ioError(const std::string& action, const std::string& path, int err) {
  // Uses err, not errno, which later calls may overwrite.
  return Status(StatusKind::IoError, "cannot " + action + " " + path + ": " + std::strerror(err));
}

}  // namespace zelt2
