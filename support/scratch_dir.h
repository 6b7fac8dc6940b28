#pragma once
// A directory of its own for one test, removed with everything in it when
// the object goes. It is made under TMPDIR when that is set, else on
// /dev/shm when there is one (the rewrites sync every file they make, which
// costs little there and a lot on a disk), else in the system's temporary
// folder; Place::Disk leaves /dev/shm out (a test of two file systems).

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/dir_names.h"

namespace fx {

class ScratchDir {
 public:
  enum class Place { Fast, Disk };

  explicit ScratchDir(Place place = Place::Fast) {
    std::string pattern = (base(place) / "zelt2-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // No directory, no test: a test must never write beside it.
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    path_ = buffer.data();
  }
  ~ScratchDir() {
    std::error_code ignored;
    // A test may leave a folder read-only: write permission back first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string path(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return path(name); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

  // The names in the directory, sorted.
  std::vector<std::string> entries() const { return directoryNames(path_); }
  // The names in the directory (or its subdirectory sub), sorted, a
  // directory's with "/" at its end ("a", "b/").
  std::vector<std::string> list(const std::string& sub = "") const {
    return directoryNames(sub.empty() ? path_ : path(sub), true);
  }
  // Empties the directory.
  void clear() const {
    for (const std::string& name : entries()) std::filesystem::remove_all(path(name));
  }

 private:
  static std::filesystem::path base(Place place) {
    const char* named = std::getenv("TMPDIR");
    if (named != nullptr && *named != '\0') return named;
    if (place == Place::Fast && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }

  std::string path_;
};

}  // namespace fx
