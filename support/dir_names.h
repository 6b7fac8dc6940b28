#pragma once
// The names in a directory, for tests that check what a run left behind.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fx {

// The names in dir, sorted, "." and ".." left out; with markDirectories a
// directory's name ends in "/". Empty when dir cannot be read.
inline std::vector<std::string> directoryNames(const std::string& dir,
                                               bool markDirectories = false) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename().string() +
                    (markDirectories && e.is_directory(ec) ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fx

// The names, separated by blanks: for comparing listings in test messages.
inline std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}
