/*
 * Builds Statuses from operating system errors, ending the message in strerror's text and keeping
 * the errno for osError().
 */
#include "io/status.h"

#include <cstring>

namespace zelt2 {

Status Status::ioError(const std::string& action, const std::string& path, int err) {
  return Status(StatusKind::IoError, "cannot " + action + " " + path + ": " + std::strerror(err),
                err);
}

Status Status::readError(const std::string& path, int err) {
  return Status(StatusKind::ReadError, "cannot read " + path + ": " + std::strerror(err), err);
}

}  // namespace zelt2
