// Fuzz target of zelt2-scan: one song analysed in-process as the scan
// analyses it, then its JSON and its page made from the result.
//
// Input layout: byte 0 chooses the options (see optionsFor), the rest is
// the song, written to a file in a private directory (on /dev/shm when
// there is one).
//
// Besides the sanitizers, the target aborts (a finding) when:
//   - the song's JSON does not parse back, or has lost its path or status;
//   - the page is not whole (it must end its html element), or the data
//     embedded in it holds a "<", the one character that could end its
//     <script> element and let the song's text into the page as markup.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scan/html_page.h"
#include "scan/scan_json.h"
#include "scan/song_scan.h"

using namespace zelt2;

namespace {

// Never destroyed: the exit handler that removes the file runs after
// static objects are gone.
const std::string& songFile() {
  static const std::string& path = *new std::string([] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/zelt2-scan-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string dir;
    dir = buf.data();
    std::atexit([] {
      unlink((dir + "/S.RCP").c_str());
      rmdir(dir.c_str());
    });
    return dir + "/S.RCP";
  }());
  return path;
}

// Bits 0-1: the reserve pattern (0, 1, none, none); bit 2: first track only;
// bit 3: no auto setup; bits 4-5: the interval (192, 1, 48, 512); bit 6: a
// second capacity (64); bit 7: channels 3 and 4 muted.
ScanOptions optionsFor(std::uint8_t a) {
  ScanOptions o;
  o.map = true;
  if ((a & 3) < 2) o.reservePattern = a & 3;
  o.firstTrackOnly = (a & 4) != 0;
  o.autoSetup = (a & 8) == 0;
  constexpr int Intervals[4] = {192, 1, 48, 512};
  o.interval = Intervals[(a >> 4) & 3];
  if ((a & 64) != 0) o.capacities = {24, 64};
  if ((a & 128) != 0) o.mute = {3, 4};
  return o;
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string& path = songFile();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const ScanOptions options = optionsFor(data[0]);
  const SongResult song = scanSong(path, options);
  const nlohmann::json json = songJson(song, options);
  const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const nlohmann::json back = nlohmann::json::parse(text, nullptr, false);
  if (back.is_discarded()) finding("the song's JSON does not parse");
  if (back.value("path", std::string()) != path) finding("the song's JSON lost its path");
  if (back.value("status", std::string()) != statusText(song))
    finding("the song's JSON lost its status");

  const std::string page = songPage(json, settingsJson(options));
  const std::string open = "<script type=\"application/json\" id=\"zelt2-data\">";
  const std::size_t from = page.find(open);
  if (from == std::string::npos) finding("the page has no data element");
  const std::size_t start = from + open.size();
  const std::size_t end = page.find("</script>", start);
  if (end == std::string::npos) finding("the page's data element does not end");
  if (page.find('<', start) != end) finding("the page's data holds a \"<\"");
  const std::string tail = "</html>\n";
  if (page.size() < tail.size() || page.compare(page.size() - tail.size(), tail.size(), tail) != 0)
    finding("the page is not whole");
  return 0;
}
