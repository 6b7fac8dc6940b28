#pragma once
// Rewriting the song: every phase that changes the RCP file (the reserve
// install, the converters, the track expansion) builds the whole new version
// and only then replaces the song by it.
//
// rewriteRcpFile:
//   1. pass 1: the song's 1414-byte header (patched by the job, if asked),
//      then the job's track body from the old tracks, then (keepTrailer) the
//      old trailer unchanged, into the pass-1 file: the file named by TMP
//      when it is set (tempPath()), otherwise a new file with a unique name
//      beside the song;
//   2. the final file, beside the song under a unique name: the pass-1 file
//      copied whole, or the job's second pass over it followed by the rest;
//      when TMP is unset and there is no second pass, the pass-1 file is the
//      final file;
//   3. the marker appended; the final file made durable and given the song's
//      permission bits; the pass-1 file deleted;
//   4. the final file renamed over the song, the directory synced.
// Any failure before step 4 leaves the song exactly as it was, removes the
// files made, appends nothing and returns one Status naming the file and the
// cause. A crash at any moment leaves the old song or the whole new one.
// Only a failure to sync the directory after the rename comes with the song
// already replaced; its message ends with "(<song> was replaced)".
//
// The fixed-name TMP file may lie in a shared folder: it is opened without
// following a symbolic link and held under an exclusive lock while in use,
// so a second run with the same TMP is refused (Busy) instead of sharing it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "rcp/byte_stream.h"
#include "rcp/file_system.h"
#include "rcp/rcp_file.h"
#include "rcp/status.h"

namespace zelt2 {

constexpr const char* TempFileName = "ZELTTMP.TMP";
constexpr std::size_t CopyBlockSize = 1024;

// The fixed temporary file name for a TMP value: the value followed directly
// by "ZELTTMP.TMP" (no separator is put between them, so a value without a
// closing "/" names a file beside that directory). Null or empty: "" (the
// rewrite then uses a unique file beside the song). Values of any length are
// kept whole; a name the system cannot take is refused when it is created.
std::string tempPath(const char* tmpValue);

// Reads the old tracks from `in` (at FirstTrackPosition) and writes the new
// ones to `out` (right after its header). Must read exactly the old tracks,
// so that `in` stands at the start of the trailer when it returns. A song
// that ends inside a track is refused: return truncatedSong(in, track).
using TrackBody = std::function<Status(ReadStream& in, WriteStream& out)>;

struct RewriteJob {
  std::string rcpPath;   // the song
  std::string tempPath;  // from tempPath(); empty: a unique file beside the song
  // Optional: changes the header image before it is written (expansion).
  std::function<void(std::array<std::uint8_t, RcpHeaderSize>&)> patchHeader;
  TrackBody trackBody;      // required
  bool keepTrailer = true;  // copy the old trailer behind the new tracks
  // Optional: reads the pass-1 file from its start (header included) and
  // writes the header and tracks of the final file; the rest of the pass-1
  // file is copied after it.
  TrackBody secondPass;
  std::string marker;  // the phase's marker text, appended at the end; may be empty
};

Status rewriteRcpFile(const RewriteJob& job, FileSystem& fs = realFileSystem());

// Copies `in` from its position to its end in blocks of CopyBlockSize bytes,
// stopping after the first short block (which may be empty). Returns the
// first read or write error of the two streams.
Status copyRest(ReadStream& in, WriteStream& out);

// For track bodies: the Status of a song that ends inside track `track`
// (1-based): the input's read error when it had one, else Truncated
// "<song> ends inside track <n>".
Status truncatedSong(const ReadStream& in, int track);

}  // namespace zelt2
