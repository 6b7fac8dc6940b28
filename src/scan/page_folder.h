#pragma once
// The folder of --html as one scan writes into it: each song's page as
// soon as the song is done, in the order of the input, and the index last.
//
// - The folder is made when missing and held under an advisory lock
//   (flock on the folder itself) for the whole scan, so two scans into one
//   folder take turns instead of mixing their pages. A scan that finds it
//   held says so once and waits at most the set time (ZELT2_LOCK_WAIT).
// - A page never replaces a file that is not a page zelt2-scan wrote (one
//   with PageGeneratorMark near its start): it takes the next free name,
//   "tune-2.html", "tune-3.html"... A symbolic link, a folder or anything
//   else that is not a regular file is never replaced either.
// - Each page and the index are written beside their final name and
//   renamed over it once complete, so every name holds a whole page of one
//   scan. The index goes last: until then the folder's index is the one an
//   earlier scan left.
// - What the index needs of each song (its row and its data without the
//   map) goes into two files with no name, so that memory does not grow
//   with the songs; with more than one song the index is put together from
//   them at the end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "io/byte_stream.h"
#include "io/file_lock.h"
#include "io/file_system.h"
#include "io/result.h"
#include "io/status.h"

namespace zelt2 {

class PageFolder {
 public:
  // Makes dir when missing and locks it. Failures: IoError naming the
  // folder and the cause; Refused when another scan held the folder for
  // the whole wait ("cannot write the pages into DIR: another scan has
  // held it for 30 s").
  static Result<std::unique_ptr<PageFolder>> open(const std::string& dir, const LockWait& wait,
                                                  FileSystem& fs = realFileSystem());
  ~PageFolder();
  PageFolder(const PageFolder&) = delete;
  PageFolder& operator=(const PageFolder&) = delete;

  // Writes the page of one song (an element of the document's "songs")
  // and keeps its index row. settings and about: the document's
  // "settings", and its "program" and "version".
  Status addSong(const nlohmann::json& song, const nlohmann::json& settings,
                 const nlohmann::json& about);
  // With more than one song, writes the index of the document (its songs
  // left out: they are the ones added) and puts it in place.
  Status finish(const nlohmann::json& document);

  // Whether the entry `name` of the folder (device, inode) is a file this
  // scan made here (a page, the index, or one of them still being
  // written), which a walk of the collection passes over.
  bool madeHere(std::uint64_t device, std::uint64_t inode, const std::string& name) const;

  // The pages written so far, in the songs' order, and then the index.
  std::uint64_t pagesWritten() const { return pages_; }
  const std::string& indexName() const { return indexName_; }

 private:
  PageFolder(FileSystem& fs, std::string dir, std::unique_ptr<FolderLock> lock);
  // The name for a page of this stem: the first of "stem.html",
  // "stem-2.html"... not taken by this scan and free to be written over.
  std::string freeName(const std::string& stem);
  bool mayReplace(const std::string& name) const;
  Status writeFile(const std::string& name, const std::function<Status(WriteStream&)>& body);
  Status spillStream(std::unique_ptr<WriteStream>& stream, const char* what);

  FileSystem& fs_;
  std::string dir_;
  std::string base_;                       // dir_ with its closing "/"
  std::unique_ptr<FolderLock> lock_;       // held for the whole scan
  std::unordered_set<std::string> taken_;  // names given in this scan, in lower case
  std::unordered_set<std::string> made_;   // the same names as written
  std::unique_ptr<WriteStream> rows_;      // the index's rows
  std::unique_ptr<WriteStream> data_;      // the index's song data
  std::uint64_t pages_ = 0;
  std::string indexName_;
};

}  // namespace zelt2
