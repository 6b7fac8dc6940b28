#pragma once
// A song whose every read fails with EIO: for the walks that must report a
// read error rather than take it for the end of the file.

#include <cerrno>
#include <cstdint>
#include <string>

#include "io/byte_stream.h"
#include "io/status.h"

namespace fx {

struct FailingSource : zelt2::ByteSource {
  std::string n = "SONG.RCP";
  zelt2::Status readAt(zelt2::StreamPos, std::uint8_t*, std::size_t, std::size_t& got) override {
    got = 0;
    return zelt2::Status::readError(n, EIO);
  }
  const std::string& name() const override { return n; }
};

}  // namespace fx
