// zelt2-scan when an allocation fails: the song being read is refused, or
// the pages end, each with a message, and the scan ends with its status;
// it never aborts.
//
// This test program's operator new refuses, on the thread that asks for
// it, every allocation above a size the test sets (RefuseAbove); the other
// tests of the program never set one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>

#include "scan/scan_run.h"
#include "scan_support.h"

// The replacements below pair malloc with free; GCC, seeing them inline
// here, takes each free for one of memory that new gave.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

thread_local std::size_t refuseAbove = 0;  // 0: no allocation is refused

// Allocations above `bytes` fail on this thread while it lives.
class RefuseAbove {
 public:
  explicit RefuseAbove(std::size_t bytes) { refuseAbove = bytes; }
  ~RefuseAbove() { refuseAbove = 0; }
  RefuseAbove(const RefuseAbove&) = delete;
  RefuseAbove& operator=(const RefuseAbove&) = delete;
};

}  // namespace

void* operator new(std::size_t size) {
  if (refuseAbove != 0 && size > refuseAbove) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
// The nothrow forms (std::stable_sort's buffer takes one) pair with the
// same delete, so they come from malloc too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (refuseAbove != 0 && size > refuseAbove) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using fx::Bytes;
using fx::SongBuilder;

TEST(ScanOutOfMemory, ASongThatCannotBeReadOrAPageThatCannotBeMade) {
  fx::ScratchDir dir;
  for (const char* name : {"a.rcp", "b.rcp"}) {
    fx::writeFile(dir.path(name), SongBuilder().track(0, {fx::note(60, 48, 40)}).bytes());
  }
  struct Case {
    std::size_t refuseAbove;
    bool pages;
    int status;
    std::string message;
  };
  // A song page starts with room for 256 KiB; the reading of a song needs
  // more than 16 KiB at once (its stream's window).
  const std::vector<Case> cases = {
      {std::size_t{200} * 1024, true, zelt2::ScanPagesFailed,
       "zelt2-scan: cannot write the pages into PAGES: not enough memory\n"},
      {std::size_t{16} * 1024, false, zelt2::ScanRefused,
       "zelt2-scan: DIR/a.rcp: cannot read: not enough memory\n"
       "zelt2-scan: DIR/b.rcp: cannot read: not enough memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuseAbove);
    std::ostringstream out;
    std::ostringstream err;
    zelt2::ScanOptions options;
    options.format = zelt2::ScanFormat::Csv;
    options.jobs = 1;
    options.quiet = true;
    options.paths = {dir.path("a.rcp"), dir.path("b.rcp")};
    if (c.pages) options.htmlDir = dir.path("pages");
    zelt2::ScanConsole console{out, err};
    int status = 0;
    {
      RefuseAbove limit(c.refuseAbove);
      status = zelt2::runScan(options, console);
    }
    EXPECT_EQ(status, c.status);
    std::string expected = c.message;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"PAGES", dir.path("pages")}, {"DIR", dir.path()}}) {
      for (std::size_t at = expected.find(from); at != std::string::npos;
           at = expected.find(from, at + to.size()))
        expected.replace(at, from.size(), to);
    }
    EXPECT_EQ(err.str(), expected);
    // The results are written all the same.
    EXPECT_NE(out.str().find("b.rcp"), std::string::npos) << out.str();
  }
}

}  // namespace
