#include "scan/scan_run.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/collection.h"
#include "scan/descriptor_output.h"
#include "scan/html_page.h"
#include "scan/page_folder.h"
#include "scan/scan_json.h"
#include "scan/scan_output.h"
#include "scan/scan_version.h"
#include "scan/song_scan.h"
#include "text/message_text.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

using Clock = std::chrono::steady_clock;

// Songs from which on a progress bar is worth its line.
constexpr long ProgressFrom = 8;
// Results held, done or in work, per job: enough to keep every job busy
// while an early, slow song holds up the output.
constexpr std::size_t WindowPerJob = 16;

SongResult refusedAs(const std::string& path, SongStatus status, std::string reason) {
  SongResult song;
  song.path = path;
  song.status = status;
  song.reason = std::move(reason);
  return song;
}

SongResult analyse(const ScanEntry& entry, const ScanOptions& options) {
  if (entry.status != SongStatus::Ok) return refusedAs(entry.path, entry.status, entry.reason);
  // A song whose reading runs out of memory is refused like one that cannot
  // be read; the scan goes on with the others (a worker's exception would
  // end the process).
  try {
    return scanSong(entry.path, options);
  } catch (const std::bad_alloc&) {
    return refusedAs(entry.path, SongStatus::CannotRead, "cannot read: not enough memory");
  }
}

// Whether a result is passed over: a file in a folder that is no song and
// whose name does not say it is one.
bool passedOver(const SongResult& song, bool reportNonSong) {
  // Other refusals, such as an unreadable or truncated file, are reported whatever the flag says.
  return !reportNonSong && (song.status == SongStatus::NotSong || song.status == SongStatus::Empty);
}

class Progress {
 public:
  Progress(std::ostream& err, long total) : err_(err), total_(total), start_(Clock::now()) {}

  void step() {
    ++done_;
    const Clock::time_point now = Clock::now();
    // Draws at most every 100 ms, but lets the last step through so that the bar ends full.
    if (done_ < total_ && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    const long left = rate > 0 ? static_cast<long>(static_cast<double>(total_ - done_) / rate) : 0;
    constexpr int BarWidth = 30;
    const int filled = total_ > 0 ? static_cast<int>(BarWidth * done_ / total_) : BarWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
    // Pads a short bar and cuts a long one: 5 of 12 gives 30 * 5 / 12 = 12 marks and 18 dots. More
    // steps than total, as when files appear after the count, still give 30 characters.
    bar.resize(BarWidth, '.');
    err_ << "\r[" << bar << "] "
         << formatText("%ld/%ld  %.0f/s  %ld:%02ld left ", done_, total_, rate, left / 60,
                       left % 60)
         << std::flush;
    drawn_ = true;
  }
  // Clears the bar, so that a message can take the line.
  void clear() {
    if (!drawn_) return;
    err_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  std::ostream& err_;
  long total_;
  long done_ = 0;
  Clock::time_point start_;
  Clock::time_point shown_{};
  bool drawn_ = false;
};

// What the run has seen so far and where it goes.
struct Emitter {
  const ScanOptions& options;
  const ScanConsole& console;
  SongWriter& writer;
  Progress* progress = nullptr;
  nlohmann::json* document = nullptr;
  ScanSummary summary{};
  bool anyOver = false;
  bool anyRefused = false;
  // Standard output failed: nothing more is written, and the walk stops.
  bool outputFailed = false;
  // The options the document's songs are written with: with their maps
  // when --html draws them.
  const ScanOptions* documentOptions = nullptr;
  // --html: the page folder, the document's settings and its program and
  // version; pagesFailed once a page could not be written (the scan goes
  // on without pages).
  PageFolder* pages = nullptr;
  nlohmann::json pageSettings{};
  nlohmann::json pageAbout{};
  bool pagesFailed = false;

  void emit(const SongResult& song, bool reportNonSong) {
    if (outputFailed) return;
    if (progress != nullptr) progress->step();
    if (passedOver(song, reportNonSong)) return;
    summary.add(song);
    if (!song.ok()) {
      anyRefused = true;
      say(shownInMessage(song.path) + ": " + shownInMessage(song.reason));
    } else if (song.overAny()) {
      anyOver = true;
    }
    if (!options.onlyOver || song.overAny()) writer.song(song);
    if (!console.out) outputFailed = true;
    if (document != nullptr) (*document)["songs"].push_back(songJson(song, *documentOptions));
    if (pages != nullptr && !pagesFailed) writePage(song);
  }

  void writePage(const SongResult& song) {
    Status status;
    try {
      status = pages->addSong(songJson(song, *documentOptions), pageSettings, pageAbout);
    } catch (const std::bad_alloc&) {
      status = Status::error(StatusKind::IoError, "cannot write the pages into " + options.htmlDir +
                                                      ": not enough memory");
    }
    if (status) return;
    pagesFailed = true;
    say(shownInMessage(status.message()));
  }

  // One message on standard error, on a line of its own.
  void say(const std::string& message) {
    if (progress != nullptr) progress->clear();
    console.err << "zelt2-scan: " << message << "\n" << std::flush;
  }
};

struct Job {
  std::size_t index = 0;
  ScanEntry entry;
};

struct Done {
  SongResult song;
  bool reportNonSong = true;
};

// Workers take entries from the queue and leave their results by index;
// the caller's thread walks the collection and writes the results in
// order.
void runParallel(CollectionWalk& walk, const ScanOptions& options, int jobs, Emitter& emitter) {
  std::mutex mutex;
  std::condition_variable workReady;
  std::condition_variable resultReady;
  std::deque<Job> queue;
  std::map<std::size_t, Done> done;
  bool closing = false;
  // A worker could not even hand its result over.
  bool outOfMemory = false;

  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(jobs));
  for (int k = 0; k < jobs; ++k) {
    workers.emplace_back([&] {
      for (;;) {
        Job job;
        {
          std::unique_lock<std::mutex> lock(mutex);
          workReady.wait(lock, [&] { return closing || !queue.empty(); });
          if (queue.empty()) return;
          job = std::move(queue.front());
          queue.pop_front();
        }
        try {
          Done result{analyse(job.entry, options), job.entry.reportNonSong};
          std::lock_guard<std::mutex> lock(mutex);
          done.emplace(job.index, std::move(result));
        } catch (const std::bad_alloc&) {
          std::lock_guard<std::mutex> lock(mutex);
          outOfMemory = true;
        }
        resultReady.notify_one();
      }
    });
  }

  const std::size_t window = static_cast<std::size_t>(jobs) * WindowPerJob;
  std::size_t submitted = 0;
  std::size_t written = 0;
  // Writes the results that are next in order; with wait, first waits for
  // the next one.
  auto writeReady = [&](bool wait) {
    std::vector<Done> ready;
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (wait) resultReady.wait(lock, [&] { return outOfMemory || done.count(written) != 0; });
      if (outOfMemory) throw std::bad_alloc();
      for (auto it = done.find(written); it != done.end(); it = done.find(written)) {
        ready.push_back(std::move(it->second));
        done.erase(it);
        ++written;
      }
    }
    for (const Done& d : ready) emitter.emit(d.song, d.reportNonSong);
  };

  auto stopWorkers = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.clear();
      closing = true;
    }
    workReady.notify_all();
    for (std::thread& t : workers) t.join();
  };
  // A failed allocation here ends the scan; the workers are stopped first,
  // as threads still running would end the process.
  try {
    ScanEntry entry;
    while (!emitter.outputFailed && walk.next(entry)) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back({submitted++, std::move(entry)});
      }
      workReady.notify_one();
      writeReady(submitted - written >= window);
    }
    while (written < submitted) writeReady(true);
  } catch (...) {
    stopWorkers();
    throw;
  }
  stopWorkers();
}

long countEntries(const ScanOptions& options) {
  CollectionWalk walk(options.paths, options.follow);
  ScanEntry entry;
  long n = 0;
  while (walk.next(entry)) ++n;
  return n;
}

// "zelt2-scan: 3 song pages and the index written to DIR: open
// DIR/index.html".
std::string pagesWrittenLine(const PageFolder& pages, const std::string& dir) {
  const std::uint64_t songs = pages.pagesWritten();
  if (songs == 0) return "zelt2-scan: no song, no page written to " + dir;
  std::string line = formatText("zelt2-scan: %llu song page%s",
                                static_cast<unsigned long long>(songs), songs == 1 ? "" : "s");
  if (pages.indexName().empty()) return line + " written to " + dir;
  const std::string base = dir.back() == '/' ? dir : dir + "/";
  return line + " and the index written to " + dir + ": open " + base + pages.indexName();
}

int scanAll(const ScanOptions& options, const ScanConsole& console,
            const DocumentHook& documentHook) {
  const bool color =
      options.color == ColorMode::Always ||
      (options.color == ColorMode::Auto && console.outIsTerminal && !console.noColorEnv);
  std::unique_ptr<SongWriter> writer = makeWriter(options, console.out, color, console.outColumns);
  Emitter emitter{options, console, *writer};

  std::unique_ptr<Progress> progress;
  if (!options.quiet && console.errIsTerminal) {
    const long total = countEntries(options);
    if (total > ProgressFrom) progress = std::make_unique<Progress>(console.err, total);
  }
  emitter.progress = progress.get();

  ScanOptions documentOptions = options;
  documentOptions.map = keepsMap(options);
  emitter.documentOptions = &documentOptions;
  nlohmann::json document;
  if (documentHook) {
    document = {{"program", "zelt2-scan"},
                {"version", ScanVersion},
                {"settings", settingsJson(options)},
                {"songs", nlohmann::json::array()}};
    emitter.document = &document;
  }
  // The page folder is held for the whole scan: another scan into it
  // waits. When it cannot be had (it cannot be made, or another scan held
  // it for the whole wait) the results are written all the same, without
  // pages.
  std::unique_ptr<PageFolder> pages;
  if (!options.htmlDir.empty()) {
    LockWait wait;
    wait.limit = console.lockWait;
    wait.waiting = [&] {
      console.err << "zelt2-scan: waiting for another scan writing into "
                  << shownInMessage(options.htmlDir) << " to finish (at most "
                  << waitText(console.lockWait) << ")\n"
                  << std::flush;
    };
    Result<std::unique_ptr<PageFolder>> folder = PageFolder::open(options.htmlDir, wait);
    if (folder) {
      pages = std::move(*folder);
      emitter.pages = pages.get();
    } else {
      emitter.pagesFailed = true;
      emitter.say(shownInMessage(folder.status().message()));
    }
    emitter.pageSettings = settingsJson(options);
    emitter.pageAbout = {{"program", "zelt2-scan"}, {"version", ScanVersion}};
  }

  const int jobs = options.jobs > 0
                       ? options.jobs
                       : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  CollectionWalk walk(options.paths, options.follow);
  // The pages this scan writes are no songs of the collection.
  if (pages) {
    walk.passOver(
        [folder = pages.get()](std::uint64_t device, std::uint64_t inode, const std::string& name) {
          return folder->madeHere(device, inode, name);
        });
  }
  writer->begin();
  emitter.outputFailed = !console.out;
  if (jobs == 1) {
    ScanEntry entry;
    while (!emitter.outputFailed && walk.next(entry))
      emitter.emit(analyse(entry, options), entry.reportNonSong);
  } else {
    runParallel(walk, options, jobs, emitter);
  }
  if (progress) progress->clear();
  if (emitter.outputFailed) return finishResults(console, ScanOutputFailed);
  writer->end(emitter.summary);
  if (!console.out) return finishResults(console, ScanOutputFailed);

  int status = emitter.anyRefused ? ScanRefused : emitter.anyOver ? ScanOver : ScanFits;
  // A folder or path that holds no song is no "all fit".
  if (emitter.summary.songs == 0 && emitter.summary.refused == 0) {
    console.err << "zelt2-scan: no song found (RCP, G36, Standard MIDI File)\n" << std::flush;
    status = std::max<int>(status, ScanRefused);
  }
  if (documentHook) {
    document["summary"] = summaryJson(emitter.summary, options);
    status = std::max(status, documentHook(document));
  }
  if (!options.htmlDir.empty()) {
    if (!emitter.pagesFailed) {
      // The index last, in one step: the document without its songs,
      // which the folder has kept.
      const nlohmann::json frame = {{"program", "zelt2-scan"},
                                    {"version", ScanVersion},
                                    {"settings", emitter.pageSettings},
                                    {"summary", summaryJson(emitter.summary, options)}};
      Status written;
      try {
        written = pages->finish(frame);
      } catch (const std::bad_alloc&) {
        written = Status::error(StatusKind::IoError, "cannot write the pages into " +
                                                         options.htmlDir + ": not enough memory");
      }
      if (!written) {
        emitter.pagesFailed = true;
        emitter.say(shownInMessage(written.message()));
      }
    }
    if (emitter.pagesFailed) {
      status = std::max<int>(status, ScanPagesFailed);
    } else if (!options.quiet && pages) {
      // Where the pages went, and how many.
      if (progress) progress->clear();
      console.err << pagesWrittenLine(*pages, options.htmlDir) << "\n" << std::flush;
    }
  }
  return finishResults(console, status);
}

}  // namespace

int runScan(const ScanOptions& options, const ScanConsole& console,
            const DocumentHook& documentHook) {
  try {
    return scanAll(options, console, documentHook);
  } catch (const std::bad_alloc&) {
    console.err << "zelt2-scan: not enough memory to go on with the scan\n" << std::flush;
    return finishResults(console, ScanRefused);
  }
}

int finishResults(const ScanConsole& console, int status) {
  console.out.flush();
  if (status == ScanCommandLine || console.out) return status;
  const int cause = console.outDevice != nullptr && console.outDevice->error() != 0
                        ? console.outDevice->error()
                        : EIO;
  if (cause != EPIPE) {
    console.err << "zelt2-scan: cannot write the results: " << std::strerror(cause) << "\n"
                << std::flush;
  }
  return std::max<int>(status, ScanOutputFailed);
}

int terminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long n = std::strtol(columns, &end, 10);
    if (end != columns && *end == '\0' && n > 0 && n < 10000) return static_cast<int>(n);
  }
  return 80;
}

}  // namespace zelt2
