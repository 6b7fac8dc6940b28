#include "rcp/rewrite.h"

#include <memory>
#include <vector>

namespace zelt2 {

std::string tempPath(const char* tmpValue) {
  if (tmpValue == nullptr || *tmpValue == '\0') return std::string();
  return std::string(tmpValue) + TempFileName;
}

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

// The files one rewrite has made; whatever is still listed when the rewrite
// gives up is deleted, so that a failure leaves nothing behind.
class MadeFiles {
 public:
  explicit MadeFiles(FileSystem& fs) : fs_(fs) {}
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;
  ~MadeFiles() {
    for (const std::string& p : paths_) fs_.remove(p);
  }
  void add(const std::string& path) { paths_.push_back(path); }
  void forget(const std::string& path) { std::erase(paths_, path); }
  void forgetAll() { paths_.clear(); }

 private:
  FileSystem& fs_;
  std::vector<std::string> paths_;
};

// The first failure among a walk's result and its two streams; a read error
// of the input explains a walk that stopped early, so it comes first.
Status firstFailure(const Status& walk, const ReadStream& in, const WriteStream& out) {
  if (!in.status().isOk()) return in.status();
  if (!out.status().isOk()) return out.status();
  return walk;
}

}  // namespace

Status rewriteRcpFile(const RewriteJob& job, FileSystem& fs) {
  if (!job.trackBody) {
    return Status::error(StatusKind::Refused, "no track body for rewriting " + job.rcpPath);
  }
  unsigned mode = 0;
  Status s = fs.permissions(job.rcpPath, mode);
  if (!s) return s;

  // The streams are declared before the list of files made, so that on a
  // failure the list is destroyed first: the files are deleted while their
  // streams are still open, and the TMP file is deleted under its lock.
  std::unique_ptr<ByteSink> sink;
  std::unique_ptr<WriteStream> pass1;
  std::unique_ptr<WriteStream> finalOut;
  MadeFiles made(fs);
  const bool useTmp = !job.tempPath.empty();
  const bool separateFinal = useTmp || static_cast<bool>(job.secondPass);

  // Pass 1: header, tracks through the body, trailer.
  std::string pass1Path;
  if (useTmp) {
    // Emptying the TMP file must never empty the song.
    if (fs.sameFile(job.tempPath, job.rcpPath)) {
      return Status::error(StatusKind::Refused,
                           "cannot use " + job.tempPath + " as the temporary file: it is the song");
    }
    pass1Path = job.tempPath;
    sink = fs.createLocked(pass1Path, s);
  } else {
    sink = fs.createUniqueBeside(job.rcpPath, mode, pass1Path, s);
  }
  if (!sink) return s;
  made.add(pass1Path);
  pass1 = std::make_unique<WriteStream>(std::move(sink));
  {
    auto source = fs.openRead(job.rcpPath, s);
    if (!source) return s;
    ReadStream in(std::move(source));
    std::array<std::uint8_t, RcpHeaderSize> header{};
    if (!in.read(header.data(), RcpHeaderSize)) {
      if (!in.status().isOk()) return in.status();
      return Status::error(StatusKind::Truncated, job.rcpPath + " ends inside its header");
    }
    if (job.patchHeader) job.patchHeader(header);
    pass1->write(header.data(), header.size());
    s = firstFailure(job.trackBody(in, *pass1), in, *pass1);
    if (!s) return s;
    if (job.keepTrailer) {
      s = copyRest(in, *pass1);
      if (!s) return s;
    }
  }

  // The final file, beside the song.
  std::string finalPath;
  if (separateFinal) {
    s = pass1->flush();
    if (!s) return s;
    auto source = useTmp ? fs.openReadNoFollow(pass1Path, s) : fs.openRead(pass1Path, s);
    if (!source) return s;
    ReadStream in(std::move(source));
    sink = fs.createUniqueBeside(job.rcpPath, mode, finalPath, s);
    if (!sink) return s;
    made.add(finalPath);
    finalOut = std::make_unique<WriteStream>(std::move(sink));
    if (job.secondPass) {
      in.seek(0);
      s = firstFailure(job.secondPass(in, *finalOut), in, *finalOut);
      if (!s) return s;
    }
    s = copyRest(in, *finalOut);
    if (!s) return s;
  } else {
    finalPath = pass1Path;
    finalOut = std::move(pass1);
  }
  if (!job.marker.empty()) finalOut->write(job.marker);
  s = finalOut->flush(/*durable=*/true);
  if (!s) return s;
  s = finalOut->close();
  if (!s) return s;

  if (separateFinal) {
    // Deleted before its stream is closed: the TMP file stays locked until
    // it is gone.
    s = fs.remove(pass1Path);
    if (!s) return s;
    made.forget(pass1Path);
    // pass1 was moved from only when there is no separate final file.
    s = pass1->close();  // NOLINT(bugprone-use-after-move)
    if (!s) return s;
  }

  s = fs.rename(finalPath, job.rcpPath);
  if (!s) return s;
  made.forgetAll();
  // The song is the new one from here on; a failure to sync the directory
  // only means the rename may not yet be on the disk, and the message says
  // that the song was replaced.
  s = fs.syncDirectory(job.rcpPath);
  if (!s) return Status::error(s.kind(), s.message() + " (" + job.rcpPath + " was replaced)");
  return Status::ok();
}

}  // namespace zelt2
