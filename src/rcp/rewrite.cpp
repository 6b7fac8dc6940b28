#include "rcp/rewrite.h"

#include <cerrno>
#include <climits>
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
                           std::string tmpDir)
    : fs_(fs),
      song_(song),
      songPath_(std::move(songPath)),
      facts_(std::move(facts)),
      tmpDir_(std::move(tmpDir)) {
  if (facts_.target.empty()) facts_.target = songPath_;
}

RewriteChain::~RewriteChain() = default;

bool RewriteChain::changed() const {
  return last_ != nullptr;
}

Status RewriteChain::makeTemp(std::unique_ptr<TempFile>& file, bool besideSong) {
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
  Status s;
  std::string path;
  std::unique_ptr<ByteSink> sink = fs_.createTemporary(stem, path, s);
  if (!sink) return s;
  file = std::make_unique<TempFile>(fs_, path, std::move(sink), besideSong);
  return Status::ok();
}

std::unique_ptr<ByteSource> RewriteChain::current(Status& status) {
  if (!last_) {
    status = Status::ok();
    return std::make_unique<BorrowedSource>(song_);
  }
  return fs_.readBack(last_->out().sink(), status);
}

Status RewriteChain::apply(const RewriteJob& job) {
  if (!job.trackBody) {
    return Status::error(StatusKind::Refused, "no track body for rewriting " + songPath_);
  }
  // Not even root replaces a song its owner marked read-only.
  if (!last_ && (facts_.mode & 0222) == 0) {
    return Status::error(StatusKind::Refused,
                         "cannot rewrite " + songPath_ + ": the file is read-only");
  }
  Status s = runJob(job);
  if (!s && !job.phase.empty()) return s.prefixed(job.phase + ": ");
  return s;
}

Status RewriteChain::runJob(const RewriteJob& job) {
  const bool besideSong = tmpDir_.empty();
  Status s;
  std::unique_ptr<ByteSource> source = current(s);
  if (!source) return s;
  ReadStream in(std::move(source));

  // The header, the tracks through the body, the trailer.
  std::unique_ptr<TempFile> first;
  s = makeTemp(first, besideSong);
  if (!s) return s;
  std::array<std::uint8_t, RcpHeaderSize> header{};
  if (!in.read(header.data(), RcpHeaderSize)) {
    if (!in.status().isOk()) return in.status();
    return Status::error(StatusKind::Truncated, in.name() + " ends inside its header");
  }
  if (job.patchHeader) job.patchHeader(header);
  first->out().write(header.data(), header.size());
  s = firstFailure(job.trackBody(in, first->out()), in, first->out());
  if (!s) return s;
  if (job.keepTrailer) {
    s = copyRest(in, first->out());
    if (!s) return s;
  }

  // The second pass reads that file from its start into the next one.
  std::unique_ptr<TempFile> result = std::move(first);
  if (job.secondPass) {
    s = result->out().flush();
    if (!s) return s;
    std::unique_ptr<ByteSource> back = fs_.readBack(result->out().sink(), s);
    if (!back) return s;
    ReadStream passIn(std::move(back));
    std::unique_ptr<TempFile> second;
    s = makeTemp(second, besideSong);
    if (!s) return s;
    s = firstFailure(job.secondPass(passIn, second->out()), passIn, second->out());
    if (!s) return s;
    s = copyRest(passIn, second->out());
    if (!s) return s;
    s = result->discard();
    if (!s) return s;
    result = std::move(second);
  }

  if (!job.marker.empty()) result->out().write(job.marker);
  s = result->out().flush();
  if (!s) return s;
  if (last_) {
    s = last_->discard();
    if (!s) return s;
  }
  last_ = std::move(result);
  return Status::ok();
}

Status RewriteChain::commit() {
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
    copySource = fs_.readBack(out.sink(), s);
    if (!copySource) return s;
  }
  s = out.close();
  if (!s) return s;

  s = fs_.rename(last_->path(), target);
  if (!s && s.osError() == EXDEV && copySource) {
    std::unique_ptr<TempFile> beside;
    s = makeTemp(beside, true);
    if (!s) return s;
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
  // The song is the new one from here on; a failure to sync the directory
  // only means the rename may not yet be on the disk, and the message says
  // that the song was replaced.
  s = fs_.syncDirectory(target);
  if (!s) return Status::error(s.kind(), s.message() + " (" + songPath_ + " was replaced)");
  return Status::ok();
}

Status rewriteRcpFile(const std::string& songPath, const std::string& tmpDir, const RewriteJob& job,
                      FileSystem& fs) {
  Status s;
  SongFacts facts;
  std::unique_ptr<ByteSource> song = fs.openSong(songPath, facts, s);
  if (!song) return s;
  RewriteChain chain(fs, *song, songPath, facts, tmpDir);
  s = chain.apply(job);
  if (!s) return s;
  return chain.commit();
}

}  // namespace zelt2
