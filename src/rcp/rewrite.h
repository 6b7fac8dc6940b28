#pragma once
// Rewriting the song. Every phase that changes the RCP file (the track
// expansion, the reserve install, the converters) is a job: the track body
// that reads the old tracks and writes the new ones, and what comes around
// it (the header, the trailer, a second pass, the phase marker). The jobs of
// one run form a chain: each reads the file the job before it left (the
// first reads the song), writes a new temporary file, and the song is
// replaced once, at the end, by one rename.
//
// RewriteChain::apply (one job):
//   1. the input's 1414-byte header (patched by the job, if asked), the
//      job's track body over the input's tracks, then (keepTrailer) the
//      input's trailer unchanged, into a new temporary file;
//   2. with a second pass, that file read from its start by the pass into
//      another new temporary file, followed by its rest;
//   3. the marker appended. The job before's file is deleted.
// RewriteChain::commit:
//   4. the last file given the song's permission bits and made durable;
//   5. renamed over the song (where its symbolic link leads, if it is one;
//      across file systems, first copied beside the song), the directory
//      synced.
//
// Temporary files are made exclusively under unique names with the bits
// 0600: "ZELTTMP." and six random characters in the TMP folder when TMP is
// set, "<song>.tmp" and six characters beside the song otherwise. A
// failure anywhere before step 5 leaves the song exactly as it was, deletes
// every temporary file and returns one Status naming the phase, the file
// and the cause; so does destroying a chain that was never committed. Only
// a failure to sync the directory after the rename comes with the song
// already replaced; its message ends with "(<song> was replaced)".
//
// A song whose permission bits let no one write it is not rewritten
// ("cannot rewrite <song>: the file is read-only").
//
// Each job reads a stream and writes a stream; nothing but the chain knows
// that files lie between them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rcp/byte_stream.h"
#include "rcp/file_system.h"
#include "rcp/rcp_file.h"
#include "rcp/status.h"

namespace zelt2 {

constexpr std::size_t CopyBlockSize = 1024;
// The start of the temporary files' names in the TMP folder.
constexpr const char* TempFileStem = "ZELTTMP.";

// Reads the old tracks from `in` (at FirstTrackPosition) and writes the new
// ones to `out` (right after its header). Must read exactly the old tracks,
// so that `in` stands at the start of the trailer when it returns. A song
// that ends inside a track is refused: return truncatedSong(in, track).
using TrackBody = std::function<Status(ReadStream& in, WriteStream& out)>;

struct RewriteJob {
  std::string phase;  // names the phase in failure messages: "reserve install"
  // Optional: changes the header image before it is written (expansion).
  std::function<void(std::array<std::uint8_t, RcpHeaderSize>&)> patchHeader;
  TrackBody trackBody;      // required
  bool keepTrailer = true;  // copy the old trailer behind the new tracks
  // Optional: reads the first file from its start (header included) and
  // writes the header and tracks of the next; the rest of the first file is
  // copied after it.
  TrackBody secondPass;
  std::string marker;  // the phase's marker text, appended at the end; may be empty
};

class RewriteChain {
 public:
  // song: the song, open (openSong gave it and `facts`); the chain reads it
  // but does not own it. songPath: its name as the user gave it. tmpDir: the
  // TMP value, empty when unset (the files then go beside the song).
  RewriteChain(FileSystem& fs, ByteSource& song, std::string songPath, SongFacts facts,
               std::string tmpDir);
  ~RewriteChain();
  RewriteChain(const RewriteChain&) = delete;
  RewriteChain& operator=(const RewriteChain&) = delete;

  // Runs one job on the song as the jobs before left it.
  Status apply(const RewriteJob& job);
  // Reads the song as the jobs so far have left it.
  std::unique_ptr<ByteSource> current(Status& status);
  // Whether a job has run.
  bool changed() const;
  // Puts the result in place of the song; nothing to do when no job ran.
  Status commit();

 private:
  class TempFile;
  Status makeTemp(std::unique_ptr<TempFile>& file, bool besideSong);
  Status runJob(const RewriteJob& job);

  FileSystem& fs_;
  ByteSource& song_;
  std::string songPath_;
  SongFacts facts_;
  std::string tmpDir_;
  std::unique_ptr<TempFile> last_;
};

// One job as a whole run of its own: opens the song, applies the job and
// commits.
Status rewriteRcpFile(const std::string& songPath, const std::string& tmpDir, const RewriteJob& job,
                      FileSystem& fs = realFileSystem());

// Copies `in` from its position to its end in blocks of CopyBlockSize bytes,
// stopping after the first short block (which may be empty). Returns the
// first read or write error of the two streams.
Status copyRest(ReadStream& in, WriteStream& out);

// For track bodies: the Status of a song that ends inside track `track`
// (1-based): the input's read error when it had one, else Truncated
// "<song> ends inside track <n>".
Status truncatedSong(const ReadStream& in, int track);

}  // namespace zelt2
