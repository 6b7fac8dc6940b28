#pragma once
// What a file is, by its first bytes, whatever its name (each format's own
// test of its magic, in its vocabulary):
//   "RCM-PC98V2.0"                        RCP 2.0
//   "COME ON MUSIC RECOMPOSER RCP3.0"     RCP3.0 (G36)
//   "MThd"                                Standard MIDI File
//   "RIFF" .... "RMID"                    Standard MIDI File in a RIFF wrapper

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "g36/g36_file.h"
#include "rcp/header.h"
#include "smf/smf_format.h"

namespace zelt2 {

enum class SongFileKind { Unknown, Rcp, G36, Smf };

// The bytes needed to tell every kind apart.
constexpr std::size_t SongKindBytes = 32;

inline SongFileKind recogniseSong(const std::uint8_t* b, std::size_t n) {
  if (beginsWithRcpMagic(b, n)) return SongFileKind::Rcp;
  if (g36::beginsWithG36(b, n)) return SongFileKind::G36;
  if (smf::beginsWithSmf(b, n) || smf::beginsWithRmid(b, n)) return SongFileKind::Smf;
  return SongFileKind::Unknown;
}

inline const char* songFileKindName(SongFileKind k) {
  switch (k) {
    case SongFileKind::Rcp:
      return "an RCP song";
    case SongFileKind::G36:
      return "an RCP3.0 (G36) song";
    case SongFileKind::Smf:
      return "a Standard MIDI File";
    case SongFileKind::Unknown:
      break;
  }
  return "no song";
}

}  // namespace zelt2
