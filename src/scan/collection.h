#pragma once
// The files of a scan, in the order of the command line: a named file as
// it stands, a named folder searched recursively, its entries in the
// natural order of their names (naturalLess). Only the names of one folder
// at a time are held.
//
// In folders: regular files (and links to them) are scanned; a folder
// reached through a symbolic link is passed over unless follow is on, and
// then one that leads back to a folder it lies in is reported as a link
// loop; FIFOs, devices and sockets are reported and never opened; a link
// that leads nowhere, or an entry that vanishes or cannot be read, is
// reported.
//
// Each folder is searched once and each file given once (both known by
// device and inode), however many links, hard links or paths of the
// command line lead to them: the first path the walk reaches one by is the
// one it is given under, and later ones are passed over without a word.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scan/song_scan.h"

namespace zelt2 {

struct ScanEntry {
  std::string path;
  // Whether a file that turns out to be no song is reported: a file named
  // on the command line, or one whose name says it is a song (.rcp, .r36,
  // .g36 in any case). Other files in folders are passed over.
  bool reportNonSong = true;
  // Ok: to be scanned; otherwise the entry is refused as it stands.
  SongStatus status = SongStatus::Ok;
  std::string reason;
};

class CollectionWalk {
 public:
  CollectionWalk(std::vector<std::string> paths, bool follow);
  // The next entry; false when there is none left.
  bool next(ScanEntry& entry);
  // Entries of folders for which this says true are passed over without a
  // word (the scan's own pages in the folder of --html): the folder's
  // device and inode, and the entry's name.
  using PassOver =
      std::function<bool(std::uint64_t device, std::uint64_t inode, const std::string& name)>;
  void passOver(PassOver test) { passOver_ = std::move(test); }

 private:
  struct Folder {
    std::string path;
    std::vector<std::string> names;
    std::size_t at = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  // Opens a folder and pushes its sorted names; a folder that cannot be
  // read gives an entry instead (true).
  bool enter(const std::string& path, ScanEntry& entry);
  bool insideChain(std::uint64_t device, std::uint64_t inode) const;
  // Records a file or folder; false when it was reached before.
  bool firstVisit(std::uint64_t device, std::uint64_t inode);

  struct FileIdHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
      return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
  };

  PassOver passOver_;
  std::vector<std::string> paths_;
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, FileIdHash> visited_;
  std::size_t nextPath_ = 0;
  bool follow_ = false;
  std::vector<Folder> folders_;
};

// The order people expect of names: runs of digits compare as numbers
// ("a2" before "a10"), everything else byte by byte; names that compare
// equal so ("a01" and "a1") fall back to byte order, so that the order is
// total.
bool naturalLess(const std::string& a, const std::string& b);

// Whether a name ends in .rcp, .r36 or .g36 (any case).
bool hasSongExtension(const std::string& name);

}  // namespace zelt2
