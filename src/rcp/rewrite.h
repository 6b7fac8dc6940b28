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
// and the cause; so does destroying a chain that was never committed. A
// folder that cannot be opened or synced after the rename is no failure:
// the song is the new one, the commit succeeds and warning() says that the
// rename may not yet survive a power cut.
//
// A song whose permission bits let no one write it is not rewritten
// ("cannot rewrite <song>: the file is read-only").
//
// Each job reads a stream and writes a stream; nothing but the chain knows
// that files lie between them.
//
// One pass (ChainMode::OnePass, what a run uses): the jobs of the phases are
// given as track stages (a job's track body and its second pass, each cut
// into its steps: begin, one track, end). apply() then only queues such a
// job; the queued jobs run together, when the song is next read or at the
// commit, as one chain of filters over one pass: the song is read once and
// each track goes through every stage in turn, one stage's output held in a
// bounded buffer (TrackBufferSize) for the next, the last stage writing the
// one temporary file. The header gets every job's patch, the trailer every
// job's trailer handling and marker, in the jobs' order; each stage's
// console text is held and printed, stage after stage, once the pass has
// gone through. The file is the same, byte for byte, as the plain chain
// (ChainMode::Plain: one temporary file per job, each job reading the
// whole file of the job before) would write, and so is the console. A
// failure of the pass (a song that ends inside a track, a track longer than
// the buffer, a read or write error, a stage that refuses) discards its
// file and its console text and runs the queued jobs again as the plain
// chain, whose result then stands: the song is never touched by a failure
// and the message and console are the plain chain's. A job with a track
// body of its own (no stages) runs at once, as in the plain chain, after
// the queued jobs before it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "io/byte_stream.h"
#include "io/file_system.h"
#include "io/status.h"
#include "rcp/rcp_file.h"

namespace zelt2 {

constexpr std::size_t CopyBlockSize = 1024;
// The start of the temporary files' names in the TMP folder.
constexpr const char* TempFileStem = "ZELTTMP.";

// Reads the old tracks from `in` (at FirstTrackPosition) and writes the new
// ones to `out` (right after its header). Must read exactly the old tracks,
// so that `in` stands at the start of the trailer when it returns. A song
// that ends inside a track is refused: return truncatedSong(in, track).
using TrackBody = std::function<Status(ReadStream& in, WriteStream& out)>;

// One track of a stage: reads track `track` (1-based) from `in` (at its
// header) and writes the new track to `out`, printing its progress mark.
using TrackStep =
    std::function<Status(int track, ReadStream& in, WriteStream& out, std::ostream& console)>;

// A track body cut into its steps, so that the stages of several jobs can
// run track by track over one pass. As a whole body: begin, then `track` for
// tracks 1 to `tracks`, then end.
struct TrackStage {
  int tracks = 0;  // the tracks it reads
  // On a failing track the console line is ended with "\n" unless quiet.
  bool quiet = false;
  // Optional: before the first track (the console tag, checks that refuse
  // the job before anything is read); `in` is the stream the tracks will
  // come from.
  std::function<Status(const ReadStream& in, std::ostream& console)> begin;
  TrackStep track;  // required
  // Optional: after the last track; may write tracks of its own.
  std::function<Status(WriteStream& out, std::ostream& console)> end;
};

// A stage as a whole track body over `in` and `out`.
Status runTrackStage(const TrackStage& stage, ReadStream& in, WriteStream& out,
                     std::ostream& console);

// The largest output of one stage for one track that the one-pass chain
// holds: a track can describe at most 65535 bytes in its size field, and
// the cutoff conversion may make one grow past that before it is refused.
constexpr std::size_t TrackBufferSize = std::size_t{512} * 1024;

enum class ChainMode {
  OnePass,  // the queued jobs' stages over one pass
  Plain,    // one temporary file per job: the reference
};

struct RewriteJob {
  std::string phase;  // names the phase in failure messages: "reserve install"
  // The job as track stages: the track body, and optionally the second pass
  // (which copies the header of the first file and its tracks; the rest of
  // the first file follows). When given, trackBody and secondPass are not
  // used, and the stages print to *console (required then).
  std::vector<TrackStage> stages;
  std::ostream* console = nullptr;
  // Optional: changes the header image before it is written (expansion).
  std::function<void(std::array<std::uint8_t, RcpHeaderSize>&)> patchHeader;
  TrackBody trackBody;      // required
  bool keepTrailer = true;  // copy the old trailer behind the new tracks
  // Optional: reads the first file from its start (header included) and
  // writes the header and tracks of the next; the rest of the first file is
  // copied after it.
  TrackBody secondPass;
  std::string marker;  // the phase's marker text, appended at the end; may be empty
  // Optional: the job's result as a view over its input, for reading the
  // song before the job has run (the expansion, which the run reads before
  // the phases after it are known); null when no view can be made: with
  // status Ok the job then runs, else the status (a read error) is the
  // job's failure.
  std::function<std::unique_ptr<ByteSource>(std::unique_ptr<ByteSource> input, Status& status)>
      view;
};

class RewriteChain {
 public:
  // song: the song, open (openSong gave it and `facts`); the chain reads it
  // but does not own it. songPath: its name as the user gave it. tmpDir: the
  // TMP value, empty when unset (the files then go beside the song).
  RewriteChain(FileSystem& fs, ByteSource& song, std::string songPath, SongFacts facts,
               std::string tmpDir, ChainMode mode = ChainMode::OnePass);
  ~RewriteChain();
  RewriteChain(const RewriteChain&) = delete;
  RewriteChain& operator=(const RewriteChain&) = delete;

  // Runs one job on the song as the jobs before left it; in one-pass mode a
  // job given as stages is queued (its failures come from runQueued).
  Status apply(const RewriteJob& job);
  // Runs the queued jobs (one pass, or the plain chain after a failure).
  Status runQueued();
  // Reads the song as the jobs so far have left it: through the queued
  // jobs' views when each has one, else after running them.
  std::unique_ptr<ByteSource> current(Status& status);
  // Whether a job has run or is queued.
  bool changed() const;
  // Runs the queued jobs and puts the result in place of the song; nothing
  // to do when no job ran.
  Status commit();
  // After a commit: empty, or the one warning of a folder that could not be
  // opened or synced after the rename ("cannot sync directory <dir>: <cause>;
  // <song> was replaced, but the change may not yet survive a power cut").
  const std::string& warning() const { return warning_; }
  // How many bytes the jobs have written to temporary files so far (for
  // tests and benchmarks).
  std::uint64_t bytesWritten() const { return bytesWritten_; }

 private:
  class TempFile;
  class OnePass;
  Status makeTemp(std::unique_ptr<TempFile>& file, bool besideSong);
  Status runJob(const RewriteJob& job);
  Status runOnePass(const std::vector<RewriteJob>& jobs);
  Status onePassOver(const std::vector<RewriteJob>& jobs, std::size_t& job);
  std::unique_ptr<ByteSource> lastResult(Status& status);
  void keep(std::unique_ptr<TempFile> result);

  FileSystem& fs_;
  ByteSource& song_;
  std::string songPath_;
  SongFacts facts_;
  std::string tmpDir_;
  ChainMode mode_;
  std::unique_ptr<TempFile> last_;
  std::vector<RewriteJob> queued_;
  std::uint64_t bytesWritten_ = 0;
  std::string warning_;
};

// One job as a whole run of its own: opens the song, applies the job and
// commits; sets *warning (when given) to the commit's warning.
Status rewriteRcpFile(const std::string& songPath, const std::string& tmpDir, const RewriteJob& job,
                      FileSystem& fs = realFileSystem(), ChainMode mode = ChainMode::OnePass,
                      std::string* warning = nullptr);

// Copies `in` from its position to its end in blocks of CopyBlockSize bytes,
// stopping after the first short block (which may be empty). Returns the
// first read or write error of the two streams.
Status copyRest(ReadStream& in, WriteStream& out);

// For track bodies: the Status of a song that ends inside track `track`
// (1-based): the input's read error when it had one, else Truncated
// "<song> ends inside track <n>".
Status truncatedSong(const ReadStream& in, int track);

}  // namespace zelt2
