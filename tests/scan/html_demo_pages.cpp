// Writes the pages of songs into a folder, with the scan JSON made by
// html_scan_json, for the browser tests and the README's screenshot:
//
//   html_demo_pages DIR SONG...            pages of the songs (an index for two or more)
//   html_demo_pages --json FILE DIR        pages of a document read from FILE
//   html_demo_pages --songs DIR            writes three songs into DIR and
//                                          prints their paths: a long one
//                                          (351 slots), one of four slots and
//                                          a file that is no RCP song
//
// DIR/scan.json receives the document the pages were made from.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "scan/html_page.h"
#include "scan/html_scan_json.h"
#include "support/song_builder.h"

namespace {

using namespace fx;

// 350 measures: a four-note chord on channel 1 in each, and every seventh
// measure a crowd on channels 2 to 8 that takes the sum over 24.
Bytes longSong() {
  std::vector<Event> piano{program(0)};
  std::vector<Event> crowd{program(3)};  // honky-tonk piano, 2 voices a note
  for (int m = 0; m < 350; ++m) {
    for (int key : {60, 64, 67}) piano.push_back(note(key, 0, 180));
    piano.push_back(note(72, 192, 180));
    piano.push_back(measureEnd());
    if (m % 7 == 3) {
      for (int key : {48, 52, 55, 59, 62, 65, 69, 72, 76, 79}) crowd.push_back(note(key, 0, 150));
      crowd.push_back(note(84, 192, 150));
    } else {
      crowd.push_back(rest(192));
    }
    crowd.push_back(measureEnd());
  }
  return SongBuilder()
      .title("Long song <b>&amp;</b> </script>")
      .track(0, piano)
      .track(1, crowd)
      .bytes();
}

Bytes shortSong() {
  std::vector<Event> t{program(0)};
  for (int m = 0; m < 3; ++m) {
    t.push_back(note(60 + m, 192, 100));
    t.push_back(measureEnd());
  }
  return SongBuilder().title("Three slots").track(0, t).bytes();
}

bool saveSong(const std::string& path, const Bytes& bytes) {
  writeFile(path, bytes);
  return readFile(path) == bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--songs") {
    const std::string& dir = args[1];
    std::filesystem::create_directories(dir);
    const std::vector<std::pair<std::string, Bytes>> songs = {
        {dir + "/LONG.RCP", longSong()},
        {dir + "/SHORT.RCP", shortSong()},
        {dir + "/NOTES.RCP", Bytes{'h', 'e', 'l', 'l', 'o'}}};
    for (const auto& [path, bytes] : songs) {
      if (!saveSong(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      std::printf("%s\n", path.c_str());
    }
    return 0;
  }
  if (args.size() == 3 && args[0] == "--json") {
    std::ifstream in(args[1]);
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded()) {
      std::fprintf(stderr, "%s holds no JSON\n", args[1].c_str());
      return 1;
    }
    zelt2::HtmlPagesResult result = zelt2::writeHtmlPages(document, args[2]);
    if (!result.status) {
      std::fprintf(stderr, "%s\n", result.status.message().c_str());
      return 1;
    }
    for (const std::string& file : result.files) std::printf("%s\n", file.c_str());
    return 0;
  }
  if (args.empty()) {
    std::fprintf(stderr, "usage: html_demo_pages DIR SONG... | --json FILE DIR | --songs DIR\n");
    return 2;
  }
  const std::string dir = args[0];
  const std::vector<std::string> songs(args.begin() + 1, args.end());
  std::filesystem::create_directories(dir);
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& song : songs) list.push_back(scanSongJson(song));
  nlohmann::json document = scanDocument(list);
  {
    std::ofstream out(dir + "/scan.json");
    out << document.dump(1) << "\n";
  }
  zelt2::HtmlPagesResult result = zelt2::writeHtmlPages(document, dir);
  if (!result.status) {
    std::fprintf(stderr, "%s\n", result.status.message().c_str());
    return 1;
  }
  for (const std::string& file : result.files) std::printf("%s\n", file.c_str());
  return 0;
}
