#pragma once
// The RCP file header, 1414 bytes. Only these fields are interpreted; every
// other byte is carried along unchanged:
//   0x000  magic "RCM-PC98V2.0" (12)     0x020  title (64, ends at a NUL)
//   0x194  auto setup memo line (28)     0x1E6  track count code (36: 36 tracks,
//                                                anything else: 18)
// and, for the readers that lay slots on measures and name control files:
//   0x1C0  ticks per quarter note, low byte   0x1E7  its high byte
//   0x1C2  beat numerator   0x1C3  beat denominator
//   0x1D6  GSD control file (16, blank-padded): GS setup sent before the song

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/byte_stream.h"

namespace zelt2 {

constexpr std::size_t RcpHeaderSize = 1414;
constexpr std::size_t MagicOffset = 0x000;
constexpr std::size_t MagicSize = 12;
constexpr std::size_t TitleOffset = 0x020;
constexpr std::size_t TitleSize = 64;
constexpr std::size_t AutoSetupLineOffset = 0x194;
constexpr std::size_t AutoSetupLineSize = 28;
constexpr std::size_t TrackCountOffset = 0x1E6;
constexpr std::size_t TimebaseLowOffset = 0x1C0;
constexpr std::size_t TimebaseHighOffset = 0x1E7;
constexpr std::size_t TempoOffset = 0x1C1;  // quarter notes per minute
constexpr std::size_t BeatNumeratorOffset = 0x1C2;
constexpr std::size_t BeatDenominatorOffset = 0x1C3;
constexpr std::size_t PlayBiasOffset = 0x1C5;  // a transposition for the whole song
constexpr std::size_t GsdFileOffset = 0x1D6;
constexpr std::size_t ControlFileNameSize = 16;
constexpr StreamPos FirstTrackPosition = RcpHeaderSize;
constexpr const char* RcpMagic = "RCM-PC98V2.0";
// The magic of the RCP3.0 format (G36), which this header does not describe.
constexpr const char* Rcp3Magic = "COME ON MUSIC RECOMPOSER RCP3.0";
constexpr int ShortTrackCount = 18;
constexpr int LongTrackCount = 36;

struct RcpHeader {
  std::array<std::uint8_t, RcpHeaderSize> image{};
  std::size_t length = 0;  // the bytes of image the file held (at most RcpHeaderSize)
  bool complete = false;   // all 1414 bytes were there
  bool magicMatches = false;
  int trackCount = ShortTrackCount;
  std::string title;  // up to the first NUL, at most 64 bytes

  // Ticks per quarter note (48 in most songs; 0 read as 48).
  int timebase() const {
    const int t = image[TimebaseHighOffset] * 256 + image[TimebaseLowOffset];
    return t == 0 ? 48 : t;
  }
  // The GSD control file the header names, blanks and NULs stripped; empty
  // when none.
  std::string gsdFile() const {
    std::string name(reinterpret_cast<const char*>(image.data()) + GsdFileOffset,
                     ControlFileNameSize);
    name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
  }

  std::string autoSetupLine() const {
    return std::string(reinterpret_cast<const char*>(image.data()) + AutoSetupLineOffset,
                       AutoSetupLineSize);
  }
};

// Whether bytes (the start of a file) begin with the RCP magic, or with the
// RCP3.0 format's.
bool beginsWithRcpMagic(const std::uint8_t* bytes, std::size_t length);
bool beginsWithRcp3Magic(const std::uint8_t* bytes, std::size_t length);

// Reads the header from the start of the stream and leaves the stream at the
// first track (FirstTrackPosition). A file shorter than the header is marked
// incomplete and never matches.
RcpHeader readRcpHeader(ReadStream& in);

// What a file is, told from its header as readRcpHeader read it: the one
// place that decides whether a file is an RCP song this tool reads.
enum class SongForm {
  Song,       // the magic, and all 1414 bytes of the header
  Empty,      // no byte at all
  Rcp3,       // the RCP3.0 format (Rcp3Magic)
  NotRcp,     // no RCP magic
  Truncated,  // the magic, but the file ends inside the header
};
SongForm songFormOf(const RcpHeader& header);
inline bool isRcpSong(const RcpHeader& header) {
  return songFormOf(header) == SongForm::Song;
}

}  // namespace zelt2
