#pragma once
// The programs and songs of the zelt2-export tests.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/byte_stream.h"
#include "smf/smf_reader.h"
#include "song/timed_song.h"
#include "support/run_binary.h"

namespace fx {

inline RunResult runExport(const std::string& dir, const std::vector<std::string>& args) {
  return runProgram(ZELT2_EXPORT_BINARY, dir, args);
}
inline RunResult runScan(const std::string& dir, const std::vector<std::string>& args) {
  return runProgram(ZELT2_SCAN_BINARY, dir, args);
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file read back by the project's SMF reader; ok false when it refuses.
struct ReadBack {
  bool ok = false;
  zelt2::TimedSong song;
};
inline ReadBack readSmfFile(const std::string& path) {
  ReadBack r;
  zelt2::ReadStream in(std::make_unique<zelt2::MemorySource>(readBytes(path), path));
  zelt2::Result<zelt2::SmfSong> read = zelt2::readSmf(in);
  if (!read) return r;
  r.song = std::move(read->song);
  r.ok = r.song.cutTrack == 0 && read->notes.noStatusTrack == 0;
  return r;
}

}  // namespace fx
