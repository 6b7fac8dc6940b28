#include "rcp/rewrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <utility>

namespace zelt2 {

Status copyRest(ReadStream& in, WriteStream& out) {
  std::uint8_t block[CopyBlockSize];
  for (;;) {
    StreamPos at = in.position();
    bool full = in.read(block, CopyBlockSize);
    if (!in.status().isOk()) return in.status();
    std::size_t got = full
                          ? CopyBlockSize
                          : (in.position() > at ? static_cast<std::size_t>(in.position() - at) : 0);
    out.write(block, got);
    if (!out.status().isOk()) return out.status();
    if (!full) return Status::ok();
  }
}

Status truncatedSong(const ReadStream& in, int track) {
  if (!in.status().isOk()) return in.status();
  return Status::error(StatusKind::Truncated,
                       in.name() + " ends inside track " + std::to_string(track));
}

namespace {

// The first failure among a walk's result and its two streams; a read error
// of the input explains a walk that stopped early, so it comes first.
Status firstFailure(const Status& walk, const ReadStream& in, const WriteStream& out) {
  if (!in.status().isOk()) return in.status();
  if (!out.status().isOk()) return out.status();
  return walk;
}

std::string baseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// What one stage writes for one track, for the next stage to read: a sink
// and, over the same bytes, a source. Bounded by TrackBufferSize.
class TrackBuffer : public ByteSink {
 public:
  explicit TrackBuffer(std::string name) : name_(std::move(name)) {}
  Status writeAt(StreamPos offset, const std::uint8_t* data, std::size_t n) override {
    if (offset + n > TrackBufferSize) {
      return Status::error(StatusKind::TooLarge,
                           "a track is longer than the one-pass rewrite holds");
    }
    const auto end = static_cast<std::size_t>(offset + n);
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + offset, data, n);
    if (end > length_) length_ = end;
    return Status::ok();
  }
  Status sync() override { return Status::ok(); }
  Status close() override { return Status::ok(); }
  const std::string& name() const override { return name_; }

  std::size_t length() const { return length_; }
  void clear() { length_ = 0; }
  const std::uint8_t* bytes() const {
    static constexpr std::uint8_t None[1] = {0};
    return bytes_.empty() ? None : bytes_.data();
  }
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) const {
    got = 0;
    if (offset >= length_) return Status::ok();
    got = std::min(n, length_ - static_cast<std::size_t>(offset));
    std::memcpy(out, bytes_.data() + offset, got);
    return Status::ok();
  }

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
  std::size_t length_ = 0;
};

class TrackBufferSource : public ByteSource {
 public:
  explicit TrackBufferSource(const TrackBuffer& buffer) : buffer_(buffer) {}
  Status readAt(StreamPos offset, std::uint8_t* out, std::size_t n, std::size_t& got) override {
    return buffer_.readAt(offset, out, n, got);
  }
  // The next stage reads the track in place; the chain makes its stream
  // forget() the bytes before the buffer is written again.
  const std::uint8_t* bytesInMemory(std::size_t& n) const override {
    n = buffer_.length();
    return buffer_.bytes();
  }
  const std::string& name() const override { return buffer_.name(); }

 private:
  const TrackBuffer& buffer_;
};

// The first failure among a step's result and its two streams.
Status stepFailure(const Status& step, const ReadStream& in, const WriteStream& out) {
  if (!step.isOk()) return step;
  return firstFailure(step, in, out);
}

}  // namespace

// One temporary file of the chain: deleted with this object unless it was
// renamed into place.
class RewriteChain::TempFile {
 public:
  TempFile(FileSystem& fs, std::string path, std::unique_ptr<ByteSink> sink, bool besideSong)
      : fs_(fs),
        path_(std::move(path)),
        out_(std::make_unique<WriteStream>(std::move(sink))),
        besideSong_(besideSong) {}
  ~TempFile() {
    // Deleted while still open: nobody can have put another file under the
    // name, and a failure here has nobody left to tell.
    if (!path_.empty()) fs_.remove(path_);
    out_.reset();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  WriteStream& out() { return *out_; }
  // Closes and deletes the file now; on a failure the destructor tries
  // once more to delete it.
  Status discard() {
    Status closed = out_->close();
    Status s = fs_.remove(path_);
    if (s) path_.clear();
    return closed ? s : closed;
  }
  bool besideSong() const { return besideSong_; }
  // After the rename: the file is the song now, not ours to delete.
  void renamed() { path_.clear(); }

 private:
  FileSystem& fs_;
  std::string path_;
  std::unique_ptr<WriteStream> out_;
  bool besideSong_;
};

RewriteChain::RewriteChain(FileSystem& fs, ByteSource& song, std::string songPath, SongFacts facts,
                           std::string tmpDir, ChainMode mode)
    : fs_(fs),
      song_(song),
      songPath_(std::move(songPath)),
      facts_(std::move(facts)),
      tmpDir_(std::move(tmpDir)),
      mode_(mode) {
  if (facts_.target.empty()) facts_.target = songPath_;
}

RewriteChain::~RewriteChain() = default;

bool RewriteChain::changed() const {
  return last_ != nullptr || !queued_.empty();
}

Result<std::unique_ptr<RewriteChain::TempFile>> RewriteChain::makeTemp(bool besideSong) {
  std::string stem;
  if (besideSong) {
    // "<song>.tmpXXXXXX"; a song name so long that the suffix would not fit
    // in a file name gets a short name of its own in the same directory.
    stem = facts_.target + ".tmp";
    if (baseName(facts_.target).size() + 10 > NAME_MAX) {
      stem = directoryOf(facts_.target) + "/ZELT2.tmp";
    }
  } else {
    stem = tmpDir_ + (tmpDir_.back() == '/' ? "" : "/") + TempFileStem;
  }
  Result<Temporary> made = fs_.createTemporary(stem);
  if (!made) return made.status();
  return std::make_unique<TempFile>(fs_, made->path, std::move(made->sink), besideSong);
}

Result<std::unique_ptr<ByteSource>> RewriteChain::current() {
  const bool viewed = !queued_.empty() && std::all_of(queued_.begin(), queued_.end(),
                                                      [](const RewriteJob& j) { return j.view; });
  if (viewed) {
    Result<std::unique_ptr<ByteSource>> source = lastResult();
    if (!source) return source;
    for (const RewriteJob& job : queued_) {
      if (!*source) break;
      source = job.view(std::move(*source));
      if (!source) {
        // A read error of the song: the job fails as it would have run.
        queued_.clear();
        if (!job.phase.empty()) return source.status().prefixed(job.phase + ": ");
        return source;
      }
    }
    if (*source) return source;
  }
  Status s = runQueued();
  if (!s) return s;
  return lastResult();
}

Result<std::unique_ptr<ByteSource>> RewriteChain::lastResult() {
  if (!last_) return std::unique_ptr<ByteSource>(std::make_unique<BorrowedSource>(song_));
  return fs_.readBack(last_->out().sink());
}

Status RewriteChain::apply(const RewriteJob& job) {
  if (job.stages.empty()) {
    return Status::error(StatusKind::Refused, "no track stages for rewriting " + songPath_);
  }
  // Not even root replaces a song its owner marked read-only.
  if (!last_ && (facts_.mode & 0222) == 0) {
    return Status::error(StatusKind::Refused,
                         "cannot rewrite " + songPath_ + ": the file is read-only");
  }
  if (!job.console) {
    return Status::error(StatusKind::Refused, "no console for rewriting " + songPath_);
  }
  if (mode_ == ChainMode::OnePass) {
    queued_.push_back(job);
    return Status::ok();
  }
  Status s = runQueued();
  if (!s) return s;
  return runPlain(job);
}

Status RewriteChain::runQueued() {
  if (queued_.empty()) return Status::ok();
  std::vector<RewriteJob> jobs = std::move(queued_);
  queued_.clear();
  std::vector<JobStage> all;
  for (const RewriteJob& job : jobs) {
    std::vector<JobStage> own = stagesOf(job);
    all.insert(all.end(), own.begin(), own.end());
  }
  Status s = runPass(all, false);
  if (s) return s;
  // A failing file operation is told as it is (and may not be retried: a
  // run must not shrug off a failing disk).
  if (s.kind() == StatusKind::IoError || s.kind() == StatusKind::ReadError) return s;
  // What the song holds stopped the pass, which left nothing behind; the
  // plain chain tells what failed, with the console it prints on the way.
  for (const RewriteJob& job : jobs) {
    s = runPlain(job);
    if (!s) return s;
  }
  return Status::ok();
}

void RewriteChain::keep(std::unique_ptr<TempFile> result) {
  bytesWritten_ += result->out().position();
  last_ = std::move(result);
}

std::vector<RewriteChain::JobStage> RewriteChain::stagesOf(const RewriteJob& job) {
  std::vector<JobStage> stages;
  for (std::size_t i = 0; i < job.stages.size(); ++i) {
    stages.push_back({&job, &job.stages[i], i == 0, i + 1 == job.stages.size()});
  }
  return stages;
}

// The stages over one pass (see the header). In plain mode the pass holds
// one stage, which prints straight to its job's console, as it goes.
class RewriteChain::OnePass {
 public:
  struct Pass {
    JobStage of;
    std::ostringstream text;           // its console, printed once the pass went through
    std::unique_ptr<WriteStream> out;  // into its track buffer; null for the last stage
    std::unique_ptr<ReadStream> in;    // over the buffer of the stage before; null for the first
    int done = 0;
  };

  OnePass(const std::vector<JobStage>& stages, WriteStream& result, bool plain)
      : result_(result), plain_(plain) {
    for (const JobStage& stage : stages) {
      passes_.push_back(std::make_unique<Pass>());
      passes_.back()->of = stage;
    }
    for (std::size_t k = 0; k < passes_.size(); ++k) {
      Pass& p = *passes_[k];
      if (k + 1 < passes_.size()) {
        p.out = std::make_unique<WriteStream>(std::make_unique<TrackBuffer>("track buffer"));
      }
      if (k > 0) {
        auto& buffer = static_cast<TrackBuffer&>(passes_[k - 1]->out->sink());
        p.in = std::make_unique<ReadStream>(std::make_unique<TrackBufferSource>(buffer));
      }
    }
  }

  // The job whose stage failed, or the last one (the result's writer).
  const RewriteJob& failedJob() const {
    return *(failed_ < passes_.size() ? passes_[failed_] : passes_.back())->of.job;
  }
  std::ostream& consoleOf(Pass& p) {
    if (plain_) return *p.of.job->console;
    return p.text;
  }
  std::ostream& firstConsole() { return consoleOf(*passes_.front()); }

  // The stages' begins; `song` is the stream the first stage reads.
  Status begin(const ReadStream& song) {
    for (auto& p : passes_) {
      if (!p->of.stage->track) return misaligned();
      if (p->of.stage->begin) {
        Status s = p->of.stage->begin(p->in ? *p->in : song, consoleOf(*p));
        if (!s) {
          failed_ = static_cast<std::size_t>(&p - passes_.data());
          return s;
        }
      }
    }
    return Status::ok();
  }

  // The stages' tracks and ends; `song` stands at the first track.
  Status run(ReadStream& song) {
    for (int t = 1; t <= passes_[0]->of.stage->tracks; ++t) {
      Status s = runTrack(0, song);
      if (!s) return s;
    }
    for (std::size_t k = 0; k < passes_.size(); ++k) {
      Pass& p = *passes_[k];
      if (p.of.stage->end) {
        failed_ = k;
        Status s = p.of.stage->end(outOf(k), consoleOf(p));
        if (!s) return s;
        if (!outOf(k).status().isOk()) return outOf(k).status();
        failed_ = SIZE_MAX;
      }
      Status s = forward(k);
      if (!s) return s;
    }
    // A stage that read fewer tracks than it wanted would have read into
    // the trailer of the file before it.
    for (auto& p : passes_) {
      if (p->done != p->of.stage->tracks) return misaligned();
    }
    return result_.status();
  }

  void printConsoles() {
    for (auto& p : passes_) {
      *p->of.job->console << p->text.str();
      if (p->of.last) p->of.job->console->flush();
    }
  }

 private:
  WriteStream& outOf(std::size_t k) { return k + 1 < passes_.size() ? *passes_[k]->out : result_; }

  static Status misaligned() {
    return Status::error(StatusKind::Refused, "the stages do not meet track by track");
  }

  // One track of stage k from `in`, then what it wrote through the stages
  // after it. In plain mode a failing track ends the console line.
  Status runTrack(std::size_t k, ReadStream& in) {
    Pass& p = *passes_[k];
    WriteStream& out = outOf(k);
    Status s = stepFailure(p.of.stage->track(p.done + 1, in, out, consoleOf(p)), in, out);
    if (!s) {
      failed_ = k;
      if (plain_ && !p.of.stage->quiet) consoleOf(p) << '\n';
      return s;
    }
    ++p.done;
    return forward(k);
  }

  // Hands what stage k has written to stage k + 1, track by track.
  Status forward(std::size_t k) {
    if (k + 1 == passes_.size()) return Status::ok();
    WriteStream& out = *passes_[k]->out;
    Status s = out.flush();
    if (!s) return s;
    auto& buffer = static_cast<TrackBuffer&>(out.sink());
    Pass& next = *passes_[k + 1];
    ReadStream& in = *next.in;
    in.forget();
    in.seek(0);
    while (in.position() < buffer.length()) {
      if (next.done == next.of.stage->tracks) return misaligned();
      s = runTrack(k + 1, in);
      if (!s) return s;
    }
    out.seek(0);
    buffer.clear();
    return Status::ok();
  }

  WriteStream& result_;
  bool plain_;
  std::vector<std::unique_ptr<Pass>> passes_;
  std::size_t failed_ = SIZE_MAX;
};

Status RewriteChain::runPlain(const RewriteJob& job) {
  for (const JobStage& stage : stagesOf(job)) {
    Status s = runPass({stage}, true);
    if (!s) return s;
  }
  return Status::ok();
}

Status RewriteChain::runPass(const std::vector<JobStage>& stages, bool plain) {
  // A failure is told with the phase it belongs to: the creation of the
  // file and the header to the first job, a track to the job of its stage,
  // the trailer and the end of the file to the last job.
  const RewriteJob* failed = stages.front().job;
  Status s = passOver(stages, plain, failed);
  if (!s && !failed->phase.empty()) return s.prefixed(failed->phase + ": ");
  return s;
}

// Copies the header of `in` (at its start) to `out`, patched by the jobs
// whose first stage is among `stages`.
Status RewriteChain::copyHeader(ReadStream& in, WriteStream& out,
                                const std::vector<JobStage>& stages) {
  std::array<std::uint8_t, RcpHeaderSize> header{};
  if (!in.read(header.data(), RcpHeaderSize)) {
    if (!in.status().isOk()) return in.status();
    return Status::error(StatusKind::Truncated, in.name() + " ends inside its header");
  }
  for (const JobStage& stage : stages) {
    if (stage.first && stage.job->patchHeader) stage.job->patchHeader(header);
  }
  out.write(header.data(), header.size());
  return Status::ok();
}

// The trailer: the input's, unless a job drops it; then the markers of the
// jobs from the last one that dropped it on.
Status RewriteChain::writeTrailer(ReadStream& in, WriteStream& out,
                                  const std::vector<JobStage>& stages) {
  std::size_t firstMarker = 0;
  bool trailerKept = true;
  for (std::size_t k = 0; k < stages.size(); ++k) {
    if (stages[k].first && !stages[k].job->keepTrailer) {
      trailerKept = false;
      firstMarker = k;
    }
  }
  if (trailerKept) {
    Status s = copyRest(in, out);
    if (!s) return s;
  }
  for (std::size_t k = firstMarker; k < stages.size(); ++k) {
    if (stages[k].last && !stages[k].job->marker.empty()) out.write(stages[k].job->marker);
  }
  return Status::ok();
}

Status RewriteChain::passOver(const std::vector<JobStage>& stages, bool plain,
                              const RewriteJob*& failed) {
  Result<std::unique_ptr<ByteSource>> source = lastResult();
  if (!source) return source.status();
  ReadStream in(std::move(*source));
  Result<std::unique_ptr<TempFile>> made = makeTemp(tmpDir_.empty());
  if (!made) return made.status();
  std::unique_ptr<TempFile> result = std::move(*made);
  WriteStream& out = result->out();
  Status s;

  // A later stage of a job run on its own reads the file of the stage
  // before: it has begun before that file's header is copied.
  const bool headerAfterBegin = plain && !stages.front().first;
  OnePass pass(stages, out, plain);
  if (!headerAfterBegin) {
    s = copyHeader(in, out, stages);
    if (!s) return s;
  }
  s = pass.begin(in);
  if (!s) {
    failed = &pass.failedJob();
    return s;
  }
  if (headerAfterBegin) {
    s = copyHeader(in, out, stages);
    if (!s) {
      if (!stages.front().stage->quiet) pass.firstConsole() << '\n';
      return s;
    }
  }
  s = firstFailure(pass.run(in), in, out);
  failed = &pass.failedJob();
  if (!s) return s;

  failed = stages.back().job;
  s = writeTrailer(in, out, stages);
  if (!s) return s;
  s = out.flush();
  if (!s) return s;
  if (last_) {
    s = last_->discard();
    if (!s) return s;
  }
  keep(std::move(result));
  if (!plain) pass.printConsoles();
  return Status::ok();
}

Status RewriteChain::commit() {
  Status queued = runQueued();
  if (!queued) return queued;
  if (!last_) return Status::ok();
  const std::string& target = facts_.target;
  WriteStream& out = last_->out();
  Status s = fs_.setMode(out.sink(), facts_.mode);
  if (!s) return s;
  s = out.flush(/*durable=*/true);
  if (!s) return s;
  // Kept for a copy beside the song, should TMP lie on another file system.
  std::unique_ptr<ByteSource> copySource;
  if (!last_->besideSong()) {
    Result<std::unique_ptr<ByteSource>> back = fs_.readBack(out.sink());
    if (!back) return back.status();
    copySource = std::move(*back);
  }
  s = out.close();
  if (!s) return s;

  s = fs_.rename(last_->path(), target);
  if (!s && s.osError() == EXDEV && copySource) {
    Result<std::unique_ptr<TempFile>> made = makeTemp(true);
    if (!made) return made.status();
    std::unique_ptr<TempFile> beside = std::move(*made);
    ReadStream in(std::move(copySource));
    s = copyRest(in, beside->out());
    if (!s) return s;
    s = fs_.setMode(beside->out().sink(), facts_.mode);
    if (!s) return s;
    s = beside->out().flush(/*durable=*/true);
    if (!s) return s;
    s = beside->out().close();
    if (!s) return s;
    s = fs_.rename(beside->path(), target);
    if (!s) return s;
    beside->renamed();
    last_.reset();
  } else {
    if (!s) return s;
    last_->renamed();
    last_.reset();
  }
  // The song is the new one from here on. A folder that cannot be opened
  // or synced only means that the rename may not yet be on the disk: no
  // failure of the write, which stands; the chain keeps a warning.
  s = syncDirectory(fs_, target);
  if (!s) {
    warning_ = s.message() + "; " + songPath_ +
               " was replaced, but the change may not yet survive a power cut";
  }
  return Status::ok();
}

Status rewriteRcpFile(const std::string& songPath, const std::string& tmpDir, const RewriteJob& job,
                      FileSystem& fs, ChainMode mode) {
  Result<OpenedSong> song = fs.openSongToRewrite(songPath, LockWait{});
  if (!song) return song.status();
  RewriteChain chain(fs, *song->source, songPath, song->facts, tmpDir, mode);
  Status s = chain.apply(job);
  if (!s) return s;
  return chain.commit();
}

}  // namespace zelt2
