#pragma once
// Rewriting the song. Every phase that changes the RCP file (the track
// expansion, the reserve install, the converters) is a job: its track
// stages, which read the old tracks and write the new ones (a second stage
// reads what the first wrote), and what comes around them (the header, the
// trailer, the phase marker). The jobs of one run form a chain: each reads
// what the job before it left (the first reads the song), and the song is
// replaced once, at the end, by one rename.
//
// RewriteChain::apply (one job, in the plain chain): each stage of the job
// in turn is a pass of its own into a new temporary file:
//   1. the header of the file before (patched by the job, if asked, in its
//      first pass), the stage's tracks over that file's tracks, then the
//      rest of that file (the first pass drops the trailer, if asked);
//   2. after the last stage's tracks and trailer, the marker. The file
//      before is deleted.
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
// One pass (ChainMode::OnePass, what a run uses): apply() only queues the
// job; the queued jobs run together, when the song is next read or at the
// commit, as one chain of filters over one pass: the song is read once and
// each track goes through every stage in turn, one stage's output held in a
// bounded buffer (TrackBufferSize) for the next, the last stage writing the
// one temporary file. The header gets every job's patch, the trailer every
// job's trailer handling and marker, in the jobs' order; each stage's
// console text is held and printed, stage after stage, once the pass has
// gone through. The file is the same, byte for byte, as the plain chain
// (ChainMode::Plain: the same passes, one stage each, each reading the
// whole file of the stage before) would write, and so is the console. A
// failure of the pass (a song that ends inside a track, a track longer than
// the buffer, a read or write error, a stage that refuses) discards its
// file and its console text and runs the queued jobs again as the plain
// chain, whose result then stands: the song is never touched by a failure
// and the message and console are the plain chain's.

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
#include "io/result.h"
#include "io/status.h"
#include "rcp/rcp_file.h"

namespace zelt2 {

constexpr std::size_t CopyBlockSize = 1024;
// The start of the temporary files' names in the TMP folder.
constexpr const char* TempFileStem = "ZELTTMP.";

// One track of a stage: reads track `track` (1-based) from `in` (at its
// header) and writes the new track to `out`, printing its progress mark.
using TrackStep =
    std::function<Status(int track, ReadStream& in, WriteStream& out, std::ostream& console)>;

// What a job does to the tracks, cut into its steps, so that the stages of
// several jobs can run track by track over one pass: begin, then `track`
// for tracks 1 to `tracks`, then end. A stage reads exactly the tracks it
// is given, so that its input then stands at the start of the trailer; a
// song that ends inside a track is refused: truncatedSong(in, track).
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
  // The job's stages, in order (at least one); each later stage reads what
  // the one before wrote. They print to *console (required).
  std::vector<TrackStage> stages;
  std::ostream* console = nullptr;
  // Optional: changes the header image before it is written (expansion).
  std::function<void(std::array<std::uint8_t, RcpHeaderSize>&)> patchHeader;
  bool keepTrailer = true;  // copy the old trailer behind the new tracks
  std::string marker;       // the phase's marker text, appended at the end; may be empty
  // Optional: the job's result as a view over its input, for reading the
  // song before the job has run (the expansion, which the run reads before
  // the phases after it are known): null when no view can be made (the job
  // then runs); a failure (a read error) is the job's.
  std::function<Result<std::unique_ptr<ByteSource>>(std::unique_ptr<ByteSource> input)> view;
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
  Result<std::unique_ptr<ByteSource>> current();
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
  // One stage of a job in a pass: the first stage of a job patches the
  // header and may drop the trailer, the last one appends the marker.
  struct JobStage {
    const RewriteJob* job;
    const TrackStage* stage;
    bool first;
    bool last;
  };
  static std::vector<JobStage> stagesOf(const RewriteJob& job);
  static Status copyHeader(ReadStream& in, WriteStream& out, const std::vector<JobStage>& stages);
  static Status writeTrailer(ReadStream& in, WriteStream& out, const std::vector<JobStage>& stages);
  Result<std::unique_ptr<TempFile>> makeTemp(bool besideSong);
  // The job, one pass per stage.
  Status runPlain(const RewriteJob& job);
  // The stages over one pass into a new temporary file, which becomes the
  // chain's last; plain: one stage printing as it goes.
  Status runPass(const std::vector<JobStage>& stages, bool plain);
  Status passOver(const std::vector<JobStage>& stages, bool plain, const RewriteJob*& failed);
  Result<std::unique_ptr<ByteSource>> lastResult();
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
// commits (a commit's warning is dropped: a run that tells it uses a
// RewriteChain).
Status rewriteRcpFile(const std::string& songPath, const std::string& tmpDir, const RewriteJob& job,
                      FileSystem& fs = realFileSystem(), ChainMode mode = ChainMode::OnePass);

// Copies `in` from its position to its end in blocks of CopyBlockSize bytes,
// stopping after the first short block (which may be empty). Returns the
// first read or write error of the two streams.
Status copyRest(ReadStream& in, WriteStream& out);

// For track stages: the Status of a song that ends inside track `track`
// (1-based): the input's read error when it had one, else Truncated
// "<song> ends inside track <n>".
Status truncatedSong(const ReadStream& in, int track);

}  // namespace zelt2
