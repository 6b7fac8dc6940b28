/*
 * Writes one scan's pages and their index into a locked folder. open() takes the lock and makes
 * two spill files; each addSong() then writes a page and appends to both, and finish() copies them
 * into the index. Pages and index share one path: freeName() picks and records the name, and
 * writeFile() fills a temporary and renames it. The recorded names also let madeHere() recognise
 * the scan's own output.
 */
#include "scan/page_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "scan/html_page.h"

namespace zelt2 {

namespace {

// The cast matters: std::tolower is undefined for a negative char, which a UTF-8 byte can be.
std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The permission bits a new file gets: 0666 less the umask.
unsigned newFileMode() {
  // The umask can be read only by setting it, so it is set to 0 and put back at once. A umask of
  // 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666U & ~static_cast<unsigned>(mask);
}

// The suffix of the files createTemporary makes: ".tmp" and six characters.
constexpr const char* TemporarySuffix = ".tmp";
constexpr std::size_t TemporaryRandom = 6;

// Appends all of one stream to another, a block at a time. The flush comes first because readBack
// reads the sink, which lacks what is still buffered. A failed write to the target shows in the
// status returned at the end.
Status copyAll(FileSystem& fs, WriteStream& from, WriteStream& to) {
  Status status = from.flush();
  if (!status) return status;
  Result<std::unique_ptr<ByteSource>> source = fs.readBack(from.sink());
  if (!source) return source.status();
  std::vector<std::uint8_t> block(WriteStream::BufferSize);
  for (StreamPos at = 0;;) {
    std::size_t got = 0;
    status = (*source)->readAt(at, block.data(), block.size(), got);
    if (!status) return status;
    if (got == 0) return to.status();
    to.write(block.data(), got);
    at += got;
  }
}

}  // namespace

Result<std::unique_ptr<PageFolder>> PageFolder::open(const std::string& dir, const LockWait& wait,
                                                     FileSystem& fs) {
  Result<std::unique_ptr<FolderLock>> lock = fs.lockFolder(dir, wait);
  if (!lock) {
    const Status& failure = lock.status();
    // A Refused lock gets a message naming the folder and the wait; other failures pass on
    // unchanged.
    if (failure.kind() != StatusKind::Refused) return failure;
    return Status::error(StatusKind::Refused, "cannot write the pages into " + dir +
                                                  ": another scan has held it for " +
                                                  waitText(wait.limit));
  }
  std::unique_ptr<PageFolder> folder(new PageFolder(fs, dir, std::move(*lock)));
  // The index's rows and data: files with no name, gone with the scan.
  for (std::unique_ptr<WriteStream>* stream : {&folder->rows_, &folder->data_}) {
    Result<Temporary> made = fs.createTemporary(folder->base_ + IndexPageName + TemporarySuffix);
    if (!made) return made.status();
    // On POSIX an open file outlives its name, so the sink stays usable after this removal.
    Status removed = fs.remove(made->path);
    // A second try before the name is given up on and left behind.
    if (!removed) removed = fs.remove(made->path);
    if (!removed) return removed;
    *stream = std::make_unique<WriteStream>(std::move(made->sink));
  }
  return folder;
}

PageFolder::PageFolder(FileSystem& fs, std::string dir, std::unique_ptr<FolderLock> lock)
    : fs_(fs), dir_(std::move(dir)), lock_(std::move(lock)) {
  // An empty dir keeps an empty base_, so names stay relative to the current folder instead of
  // starting at "/".
  base_ = dir_.empty() || dir_.back() == '/' ? dir_ : dir_ + "/";
  // The index's own name is never a page's.
  taken_.insert(lowerCase(IndexPageName));
}

PageFolder::~PageFolder() {
  rows_.reset();
  data_.reset();
}

bool PageFolder::mayReplace(const std::string& name) const {
  Result<std::string> head = fs_.headOf(base_ + name, PageGeneratorMarkWithin);
  // A missing file leaves the name free; any other failure to read the head counts as a file to
  // keep.
  if (!head) return head.status().kind() == StatusKind::NotFound;
  return head->find(PageGeneratorMark) != std::string::npos;
}

std::string PageFolder::freeName(const std::string& stem) {
  std::string name = stem + ".html";
  // taken_ has to be asked as well as the disk: a page of this scan carries the generator mark
  // too, so mayReplace alone would let a second "tune" overwrite the first. With "tune.html"
  // taken, "Tune" becomes "Tune-2.html".
  for (int n = 2; taken_.count(lowerCase(name)) != 0 || !mayReplace(name); ++n) {
    name = stem + "-" + std::to_string(n) + ".html";
  }
  taken_.insert(lowerCase(name));
  made_.insert(name);
  return name;
}

bool PageFolder::madeHere(std::uint64_t device, std::uint64_t inode,
                          const std::string& name) const {
  // The device and inode are those of the folder, so a file of the same name elsewhere does not
  // match.
  if (device != lock_->device() || inode != lock_->inode()) return false;
  if (made_.count(name) != 0) return true;
  // One of them being written: its name, ".tmp" and six characters.
  const std::size_t tail = std::strlen(TemporarySuffix) + TemporaryRandom;
  // Keeps the subtraction below from wrapping. The tail is 10 long: "tune.html.tmpAb12Cd" has 19
  // characters, which leaves the 9 of "tune.html" to look up.
  if (name.size() <= tail) return false;
  const std::string front = name.substr(0, name.size() - tail);
  return name.compare(front.size(), std::strlen(TemporarySuffix), TemporarySuffix) == 0 &&
         made_.count(front) != 0;
}

Status PageFolder::writeFile(const std::string& name,
                             const std::function<Status(WriteStream&)>& body) {
  const std::string path = base_ + name;
  Result<Temporary> made = fs_.createTemporary(path + TemporarySuffix);
  if (!made) return made.status();
  const std::string temporary = made->path;
  WriteStream stream(std::move(made->sink));
  Status status = body(stream);
  // The body may return ok although a write failed, so the stream's own status is asked too.
  if (status) status = stream.status();
  if (status) status = fs_.setMode(stream.sink(), newFileMode());
  // Close in any case; the first failure is the one to report.
  Status closed = stream.close();
  if (status) status = closed;
  if (status) status = fs_.rename(temporary, path);
  // Covers a failed rename as well; the result is dropped so that the first failure is the one
  // returned.
  if (!status) (void)fs_.remove(temporary);
  return status;
}

Status PageFolder::addSong(const nlohmann::json& song, const nlohmann::json& settings,
                           const nlohmann::json& about) {
  // The checks run in this order because operator[] on a const json needs an object that has the
  // key.
  const std::string path = song.is_object() && song.contains("path") && song["path"].is_string()
                               ? song["path"].get<std::string>()
                               : std::string();
  const std::string name = freeName(pageStem(path));
  Status status = writeFile(name, [&](WriteStream& out) {
    out.write(songPage(song, settings, about));
    return Status::ok();
  });
  if (!status) return status;
  // The row and summary follow the finished page, so a song whose page failed does not enter the
  // index.
  rows_->write(indexPageRow(song, name, settings));
  // The comma goes before each summary but the first, which gives "a,b,c" with none trailing.
  if (pages_ > 0) data_->put(',');
  data_->write(embeddedJson(indexSummary(song)));
  ++pages_;
  if (!rows_->status()) return rows_->status();
  return data_->status();
}

Status PageFolder::finish(const nlohmann::json& document) {
  if (pages_ < 2) return Status::ok();
  // A named object, so that both branches below are lvalues and settings refers to one without a
  // copy.
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& settings =
      document.is_object() && document.contains("settings") ? document["settings"] : empty;
  // The name was kept from the pages; the index takes it when it is free.
  taken_.erase(lowerCase(IndexPageName));
  // A song with the stem "index" already got "index-2.html" or later; if a foreign "index.html"
  // stands in the folder, the index itself moves on to the next free number.
  indexName_ = freeName("index");
  return writeFile(indexName_, [&](WriteStream& out) {
    out.write(indexPageHead(settings, pages_));
    Status status = copyAll(fs_, *rows_, out);
    if (!status) return status;
    out.write(indexPageDataStart());
    const IndexDataFrame frame = indexDataFrame(document);
    out.write(frame.before);
    status = copyAll(fs_, *data_, out);
    if (!status) return status;
    out.write(frame.after);
    out.write(indexPageEnd());
    return out.status();
  });
}

}  // namespace zelt2
