// The folder of --html against what else may be in it or at it: files
// that are not pages (a song named like a page, a link), the scan's own
// pages inside the scanned tree, another scan holding the folder; and the
// pages written as the songs are done, the index last and whole.

#include "scan/page_folder.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "scan/html_page.h"
#include "scan/scan_json.h"
#include "scan/scan_run.h"
#include "scan/scan_version.h"
#include "scan_support.h"
#include "support/faulty_file_system.h"
#include "support/lock_holder.h"

namespace {

using fx::Bytes;
using fx::SongBuilder;
using nlohmann::json;

Bytes songTitled(const std::string& title) {
  return SongBuilder().title(title).track(0, {fx::note(60, 48, 40), fx::measureEnd()}).bytes();
}

std::string readText(const std::string& path) {
  Bytes bytes = fx::readFile(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> pathsOf(const std::string& jsonl) {
  std::vector<std::string> paths;
  for (const json& song : fx::jsonLines(jsonl)) paths.push_back(song.at("path"));
  return paths;
}

TEST(PageFolder, APageNeverReplacesAFileThatIsNoPage) {
  fx::ScratchDir dir;
  // The songs "tune" and "tune.html" in the folder the pages go to; a link
  // named like the next page, to a file outside.
  fx::writeFile(dir.path("tune"), songTitled("TUNE"));
  fx::writeFile(dir.path("tune.html"), songTitled("TUNE HTML"));
  fx::writeFile(dir.path("outside.txt"), Bytes{'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink("outside.txt", dir.path("tune-2.html"));
  const Bytes song = fx::readFile(dir.path("tune.html"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    fx::RunResult r =
        fx::runScan(dir.path(), {"--format", "jsonl", "--html", ".", "-j1", "tune", "tune.html"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fx::readFile(dir.path("tune.html")), song);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("tune-2.html")));
    EXPECT_EQ(readText(dir.path("outside.txt")), "keep");
    // The page of "tune" took the next free name; a second run replaces
    // the pages of the first.
    EXPECT_NE(readText(dir.path("tune-3.html")).find("TUNE"), std::string::npos);
    EXPECT_NE(readText(dir.path("tune.html.html")).find("TUNE HTML"), std::string::npos);
    EXPECT_FALSE(dir.exists("tune-4.html"));
    EXPECT_NE(readText(dir.path("index.html")).find("href=\"tune-3.html\""), std::string::npos);
  }
  // An index.html that is no page keeps its bytes too.
  fx::writeFile(dir.path("index.html"), Bytes{'m', 'i', 'n', 'e'});
  fx::RunResult r = fx::runScan(dir.path(), {"--html", ".", "-j1", "tune", "tune.html"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readText(dir.path("index.html")), "mine");
  EXPECT_NE(readText(dir.path("index-2.html")).find("Voice maps"), std::string::npos);
}

TEST(PageFolder, TheScansOwnPagesAreNoSongsOfTheCollection) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("tree/pages"));
  for (const char* name : {"a.rcp", "b.rcp", "c.rcp"})
    fx::writeFile(dir.path(std::string("tree/") + name), songTitled(name));
  // A song of the user's in the page folder is still scanned.
  fx::writeFile(dir.path("tree/pages/own.rcp"), songTitled("OWN"));
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    fx::RunResult r =
        fx::runScan(dir.path(), {"--format", "jsonl", "--html", "tree/pages", jobs, "tree"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "zelt2-scan: 4 song pages and the index written to tree/pages: open "
              "tree/pages/index.html\n");
    EXPECT_EQ(pathsOf(r.out), (std::vector<std::string>{"tree/a.rcp", "tree/b.rcp", "tree/c.rcp",
                                                        "tree/pages/own.rcp"}));
  }

  // The walk passes over exactly the names the folder says it made.
  fx::ScratchDir other;
  std::filesystem::create_directories(other.path("pages"));
  fx::writeFile(other.path("pages/x.rcp"), songTitled("X"));
  auto folder = zelt2::PageFolder::open(other.path("pages"), {});
  ASSERT_TRUE(folder) << folder.status().message();
  ASSERT_TRUE(
      (*folder)->addSong(zelt2::songJson(zelt2::scanSong(other.path("pages/x.rcp"), {}), {}),
                         json::object(), json::object()));
  struct stat st {};
  ASSERT_EQ(::stat(other.path("pages").c_str(), &st), 0);
  EXPECT_TRUE((*folder)->madeHere(st.st_dev, st.st_ino, "x.rcp.html"));
  EXPECT_TRUE((*folder)->madeHere(st.st_dev, st.st_ino, "x.rcp.html.tmpAb12Cd"));
  EXPECT_FALSE((*folder)->madeHere(st.st_dev, st.st_ino, "x.rcp"));
  EXPECT_FALSE((*folder)->madeHere(st.st_dev, st.st_ino, "x.rcp.html.tmp"));
  EXPECT_FALSE((*folder)->madeHere(st.st_dev, st.st_ino + 1, "x.rcp.html"));
}

// Counts the pages in a folder each time a CSV row is written.
class PageCountingBuffer : public std::streambuf {
 public:
  explicit PageCountingBuffer(std::string dir) : dir_(std::move(dir)) {}
  std::vector<std::size_t> pagesAtRow;

 protected:
  int_type overflow(int_type c) override {
    if (c == '\n') {
      std::size_t pages = 0;
      for (const auto& e : std::filesystem::directory_iterator(dir_))
        pages += e.path().extension() == ".html" ? 1 : 0;
      pagesAtRow.push_back(pages);
    }
    return c;
  }

 private:
  std::string dir_;
};

TEST(PageFolder, EachPageIsWrittenWhenItsSongIsDone) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("pages"));
  for (int k = 0; k < 6; ++k)
    fx::writeFile(dir.path("s" + std::to_string(k) + ".rcp"), songTitled("S"));
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    std::filesystem::remove_all(dir.path("pages"));
    PageCountingBuffer buffer(dir.path("pages"));
    std::ostream out(&buffer);
    std::ostringstream err;
    zelt2::ScanOptions options;
    options.format = zelt2::ScanFormat::Csv;
    options.jobs = jobs;
    options.quiet = true;
    options.htmlDir = dir.path("pages");
    for (int k = 0; k < 6; ++k) options.paths.push_back(dir.path("s" + std::to_string(k) + ".rcp"));
    zelt2::ScanConsole console{out, err};
    EXPECT_EQ(zelt2::runScan(options, console), 0) << err.str();
    // The heading, then each song's row: its page follows it at once, so
    // when row k is written the pages of the songs before it are there.
    EXPECT_EQ(buffer.pagesAtRow, (std::vector<std::size_t>{0, 0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(std::filesystem::exists(dir.path("pages/index.html")));
  }
}

// Renames in the order they are asked for.
class RenameLog : public zelt2::FaultyFileSystem {
 public:
  std::vector<std::string> renamed;
  zelt2::Status rename(const std::string& from, const std::string& to) override {
    renamed.push_back(std::filesystem::path(to).filename().string());
    return FaultyFileSystem::rename(from, to);
  }
};

TEST(PageFolder, TheIndexGoesLastInOneStepAndIsTheWholeIndex) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("pages"));
  // The index of an earlier scan, which stays until this one's is whole.
  const std::string earlier = std::string("<!DOCTYPE html>\n") + zelt2::PageGeneratorMark + "\nold";
  fx::writeFile(dir.path("pages/index.html"), Bytes(earlier.begin(), earlier.end()));
  zelt2::ScanOptions options;
  options.map = true;
  json document = {{"program", "zelt2-scan"},
                   {"version", zelt2::ScanVersion},
                   {"settings", zelt2::settingsJson(options)},
                   {"songs", json::array()}};
  for (const char* title : {"A", "B</script>", "C"}) {
    const std::string path = dir.path(std::string("song-") + title[0] + ".rcp");
    fx::writeFile(path, songTitled(title));
    document["songs"].push_back(zelt2::songJson(zelt2::scanSong(path, options), options));
  }
  document["summary"] = {{"songs", 3}};

  RenameLog fs;
  auto folder = zelt2::PageFolder::open(dir.path("pages"), {}, fs);
  ASSERT_TRUE(folder) << folder.status().message();
  std::vector<std::string> names;
  for (const json& song : document["songs"]) {
    ASSERT_TRUE((*folder)->addSong(song, document["settings"], document));
    EXPECT_EQ(readText(dir.path("pages/index.html")), earlier);
  }
  json frame = document;
  frame.erase("songs");
  ASSERT_TRUE((*folder)->finish(frame));
  EXPECT_EQ(fs.renamed, (std::vector<std::string>{"song-A.rcp.html", "song-B.rcp.html",
                                                  "song-C.rcp.html", "index.html"}));
  // Put together from its pieces, the index is the one indexPage makes.
  EXPECT_EQ(readText(dir.path("pages/index.html")),
            zelt2::indexPage(document, {"song-A.rcp.html", "song-B.rcp.html", "song-C.rcp.html"}));
  EXPECT_EQ(readText(dir.path("pages/song-B.rcp.html")),
            zelt2::songPage(document["songs"][1], document["settings"], document));
  EXPECT_EQ(fx::directoryNames(dir.path("pages")),
            (std::vector<std::string>{"index.html", "song-A.rcp.html", "song-B.rcp.html",
                                      "song-C.rcp.html"}));
}

TEST(PageFolder, ASecondScanIntoTheFolderWaitsOrGivesUp) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("pages"));
  fx::writeFile(dir.path("a.rcp"), songTitled("A"));
  fx::writeFile(dir.path("b.rcp"), songTitled("B"));
  {
    fx::LockHolder other(dir.path("pages"), LOCK_EX);
    fx::RunResult r =
        fx::runScan(dir.path(), {"--html", "pages", "a.rcp", "b.rcp"}, {{"ZELT2_LOCK_WAIT", "1"}});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err,
              "zelt2-scan: waiting for another scan writing into pages to finish (at most 1 s)\n"
              "zelt2-scan: cannot write the pages into pages: another scan has held it for 1 s\n");
    // The results all the same, and no page of this scan.
    EXPECT_NE(r.out.find("b.rcp"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("pages")));
  }
  auto other = std::make_unique<fx::LockHolder>(dir.path("pages"), LOCK_EX);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other->release();
  });
  fx::RunResult r = fx::runScan(dir.path(), {"--html", "pages", "a.rcp", "b.rcp"});
  later.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "zelt2-scan: waiting for another scan writing into pages to finish (at most 30 s)\n"
            "zelt2-scan: 2 song pages and the index written to pages: open pages/index.html\n");
  EXPECT_EQ(fx::directoryNames(dir.path("pages")),
            (std::vector<std::string>{"a.rcp.html", "b.rcp.html", "index.html"}));
}

TEST(PageFolder, TwoScansIntoOneFolderTakeTurns) {
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("songs"));
  for (int k = 0; k < 40; ++k)
    fx::writeFile(dir.path("songs/s" + std::to_string(k) + ".rcp"), songTitled("S"));
  std::vector<fx::RunResult> results(2);
  std::vector<std::thread> scans;
  for (int n = 0; n < 2; ++n) {
    scans.emplace_back([&, n] {
      results[static_cast<std::size_t>(n)] =
          fx::runScan(dir.path(), {"--html", "pages", n == 0 ? "-j1" : "-j4", "songs"});
    });
  }
  for (std::thread& t : scans) t.join();
  for (const fx::RunResult& r : results) EXPECT_EQ(r.exitCode, 0) << r.err;
  // Forty pages and the index, whole, of one name each.
  EXPECT_EQ(fx::directoryNames(dir.path("pages")).size(), 41U);
  const std::string index = readText(dir.path("pages/index.html"));
  EXPECT_NE(index.find("</html>\n"), std::string::npos);
  EXPECT_EQ(index.find("s0.rcp-2.html"), std::string::npos);
}

// Under a limit on its memory that the pages of every song held at once
// would pass, the scan goes through.
TEST(PageFolder, MemoryDoesNotGrowWithTheSongs) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
  fx::ScratchDir dir;
  std::filesystem::create_directories(dir.path("songs"));
  // Songs of 200 measures: about 100 KB of page each, 200 MB for 2,000.
  std::vector<fx::Event> events;
  for (int m = 0; m < 200; ++m) {
    events.push_back(fx::note(40 + m % 40, 48, 40));
    events.push_back(fx::measureEnd());
  }
  const Bytes song = SongBuilder().track(0, events).bytes();
  for (int k = 0; k < 2000; ++k)
    fx::writeFile(dir.path("songs/s" + std::to_string(k) + ".rcp"), song);
  fx::RunResult r = fx::runProgram(
      "/bin/sh", dir.path(),
      {"-c", "ulimit -v 120000 && exec \"$0\" -q -j1 --format csv --html pages songs > /dev/null",
       ZELT2_SCAN_BINARY});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fx::directoryNames(dir.path("pages")).size(), 2001U);
#endif
}

// Every file operation of a page folder's run failing in turn: the run
// says which file and why; no file is left half written or behind; the
// earlier index stays until the new one is whole.
TEST(PageFolder, EachFileOperationFailingInTurn) {
  fx::ScratchDir dir;
  zelt2::ScanOptions options;
  options.map = true;
  json document = {{"program", "zelt2-scan"},
                   {"version", zelt2::ScanVersion},
                   {"settings", zelt2::settingsJson(options)},
                   {"songs", json::array()}};
  for (const char* name : {"a.rcp", "b.rcp"}) {
    fx::writeFile(dir.path(name), songTitled(name));
    document["songs"].push_back(zelt2::songJson(zelt2::scanSong(dir.path(name), options), options));
  }
  json frame = document;
  frame.erase("songs");
  const std::string earlier = std::string("<!DOCTYPE html>\n") + zelt2::PageGeneratorMark + "\nold";
  bool failed = true;
  for (std::uint64_t n = 1; failed; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::remove_all(dir.path("pages"));
    std::filesystem::create_directories(dir.path("pages"));
    fx::writeFile(dir.path("pages/index.html"), Bytes(earlier.begin(), earlier.end()));
    zelt2::FaultyFileSystem fs;
    fs.failOperation(n, ENOSPC);
    zelt2::Status status;
    {
      auto folder = zelt2::PageFolder::open(dir.path("pages"), {}, fs);
      status = folder.status();
      for (const json& song : document["songs"]) {
        if (status) status = (*folder)->addSong(song, document["settings"], document);
      }
      if (status) status = (*folder)->finish(frame);
    }
    failed = !fs.failedOperation().empty();
    SCOPED_TRACE(fs.failedOperation());
    // Whole pages only, whatever failed. A name whose file could not be
    // looked at is not written over: the page takes the next one.
    static const std::regex pageName(R"((a\.rcp|b\.rcp|index)(-[0-9]+)?\.html)");
    for (const std::string& name : fx::directoryNames(dir.path("pages"))) {
      EXPECT_TRUE(std::regex_match(name, pageName)) << name;
      const std::string page = readText(dir.path("pages/" + name));
      EXPECT_TRUE(page == earlier || page.rfind("</html>\n") == page.size() - 8) << name;
    }
    // A failure the run got over (a name removed at the second try), or
    // none at all: the new index.
    if (status) {
      EXPECT_TRUE(readText(dir.path("pages/index.html")) != earlier ||
                  dir.exists("pages/index-2.html"));
      continue;
    }
    EXPECT_NE(status.message().find(dir.path("pages")), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("No space left on device"), std::string::npos)
        << status.message();
    // The earlier index until the new one is whole.
    EXPECT_EQ(readText(dir.path("pages/index.html")), earlier);
  }
}

}  // namespace
