/*
 * Turns the paths of a scan into a stream of entries, one for each call of next(). The walk goes
 * depth first: folders_ is a stack whose top is the folder being read, and a subfolder is pushed
 * by enter() and finished before its parent goes on. When the stack is empty, the next path of the
 * command line is taken. visited_ lasts for the whole walk and drops repeats, while the stack
 * tells a link that leads back to a folder still being searched.
 */
#include "scan/collection.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace zelt2 {

namespace {

std::string cannotRead(int err) {
  return std::string("cannot read: ") + std::strerror(err);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

void refuse(ScanEntry& entry, SongStatus status, std::string reason) {
  entry.status = status;
  entry.reason = std::move(reason);
}

}  // namespace

bool hasSongExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".rcp" || tail == ".r36" || tail == ".g36";
}

CollectionWalk::CollectionWalk(std::vector<std::string> paths, bool follow)
    : paths_(std::move(paths)), follow_(follow) {}

bool CollectionWalk::insideChain(std::uint64_t device, std::uint64_t inode) const {
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const Folder& f) { return f.device == device && f.inode == inode; });
}

bool CollectionWalk::firstVisit(std::uint64_t device, std::uint64_t inode) {
  return visited_.emplace(device, inode).second;
}

bool CollectionWalk::enter(const std::string& path, ScanEntry& entry) {
  Folder folder;
  folder.path = path;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    entry = ScanEntry{path, true, SongStatus::CannotRead, cannotRead(errno)};
    return true;
  }
  struct stat st {};
  if (::fstat(::dirfd(dir), &st) == 0) {
    folder.device = st.st_dev;
    folder.inode = st.st_ino;
  }
  // readdir gives null both at the end and on an error; errno, cleared first, tells them apart. It
  // is saved before closedir, which may change it.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    folder.names.emplace_back(e->d_name);
  }
  const int err = errno;
  ::closedir(dir);
  std::sort(folder.names.begin(), folder.names.end(), naturalLess);
  // Pushed even when the listing broke off: the error is given as an entry first, and later calls
  // of next() still walk the names read until then.
  folders_.push_back(std::move(folder));
  if (err != 0) {
    entry = ScanEntry{path, true, SongStatus::CannotRead, cannotRead(err)};
    return true;
  }
  return false;
}

bool naturalLess(const std::string& a, const std::string& b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (!digit(a[i]) || !digit(b[j])) {
      // Unsigned, so that bytes above 0x7F, as in UTF-8 names, sort after ASCII whatever the sign
      // of char.
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
      continue;
    }
    // Two runs of digits: their values compare by the count of significant
    // digits, then digit by digit.
    while (i < a.size() && a[i] == '0') ++i;
    while (j < b.size() && b[j] == '0') ++j;
    std::size_t endA = i;
    std::size_t endB = j;
    while (endA < a.size() && digit(a[endA])) ++endA;
    while (endB < b.size() && digit(b[endB])) ++endB;
    // "a10" against "a2": two digits against one, so a2 comes first. No number is built, so a run
    // of any length cannot overflow.
    if (endA - i != endB - j) return endA - i < endB - j;
    const int order = a.compare(i, endA - i, b, j, endB - j);
    if (order != 0) return order < 0;
    i = endA;
    j = endB;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;
}

bool CollectionWalk::next(ScanEntry& entry) {
  for (;;) {
    if (!folders_.empty()) {
      Folder& folder = folders_.back();
      if (folder.at == folder.names.size()) {
        folders_.pop_back();
        continue;
      }
      const std::string& name = folder.names[folder.at++];
      if (passOver_ && passOver_(folder.device, folder.inode, name)) continue;
      const std::string path = joinPath(folder.path, name);
      entry = ScanEntry{path, hasSongExtension(name), SongStatus::Ok, {}};
      struct stat link {};
      if (::lstat(path.c_str(), &link) != 0) {
        // Listed a moment ago, gone now.
        refuse(entry, SongStatus::CannotRead, cannotRead(errno));
        return true;
      }
      struct stat st = link;
      const bool isLink = S_ISLNK(link.st_mode);
      if (isLink && ::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        refuse(entry, err == ELOOP ? SongStatus::LinkLoop : SongStatus::CannotRead,
               err == ELOOP ? "symbolic link loop" : cannotRead(err));
        return true;
      }
      if (S_ISDIR(st.st_mode)) {
        // Not recorded as visited, so that the folder is still searched if the walk reaches it by
        // its real path.
        if (isLink && !follow_) continue;
        // Must come before firstVisit: a folder on the stack has been recorded already, so the
        // other order would pass the loop over in silence.
        if (insideChain(st.st_dev, st.st_ino)) {
          refuse(entry, SongStatus::LinkLoop, "symbolic link loop");
          return true;
        }
        // Searched already, by another link or path.
        if (!firstVisit(st.st_dev, st.st_ino)) continue;
        // enter() may push onto folders_ and move its elements; folder and name are not valid
        // after that, and the loop takes them anew.
        if (enter(path, entry)) return true;
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        refuse(entry, SongStatus::NotRegular, "not a regular file");
      } else if (!firstVisit(st.st_dev, st.st_ino)) {
        continue;
      }
      return true;
    }
    if (nextPath_ == paths_.size()) return false;
    const std::string& path = paths_[nextPath_++];
    entry = ScanEntry{path, true, SongStatus::Ok, {}};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      const int err = errno;
      refuse(entry, err == ELOOP ? SongStatus::LinkLoop : SongStatus::CannotRead,
             err == ELOOP ? "symbolic link loop" : cannotRead(err));
      return true;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!firstVisit(st.st_dev, st.st_ino)) continue;
      if (enter(path, entry)) return true;
      continue;
    }
    // A FIFO or device named on the command line is given as Ok, unlike one found in a folder, and
    // is not recorded, so naming it twice gives it twice.
    if (S_ISREG(st.st_mode) && !firstVisit(st.st_dev, st.st_ino)) continue;
    return true;
  }
}

}  // namespace zelt2
