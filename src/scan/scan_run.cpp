#include "scan/scan_run.h"

#include <sys/ioctl.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "scan/collection.h"
#include "scan/html_page.h"
#include "scan/scan_json.h"
#include "scan/scan_output.h"
#include "scan/scan_version.h"
#include "scan/song_scan.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

using Clock = std::chrono::steady_clock;

// Songs from which on a progress bar is worth its line.
constexpr long ProgressFrom = 8;
// Results held, done or in work, per job: enough to keep every job busy
// while an early, slow song holds up the output.
constexpr std::size_t WindowPerJob = 16;

SongResult analyse(const ScanEntry& entry, const ScanOptions& options) {
  if (entry.status != SongStatus::Ok) {
    SongResult song;
    song.path = entry.path;
    song.status = entry.status;
    song.reason = entry.reason;
    return song;
  }
  return scanSong(entry.path, options);
}

// Whether a result is passed over: a file in a folder that is no song and
// whose name does not say it is one.
bool passedOver(const SongResult& song, bool reportNonSong) {
  return !reportNonSong && (song.status == SongStatus::NotSong || song.status == SongStatus::Empty);
}

class Progress {
 public:
  Progress(std::ostream& err, long total) : err_(err), total_(total), start_(Clock::now()) {}

  void step() {
    ++done_;
    const Clock::time_point now = Clock::now();
    if (done_ < total_ && now - shown_ < std::chrono::milliseconds(100)) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    const long left = rate > 0 ? static_cast<long>(static_cast<double>(total_ - done_) / rate) : 0;
    constexpr int BarWidth = 30;
    const int filled = total_ > 0 ? static_cast<int>(BarWidth * done_ / total_) : BarWidth;
    std::string bar(static_cast<std::size_t>(filled), '#');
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
  ScanSummary summary;
  bool anyOver = false;
  bool anyRefused = false;
  // The options the document's songs are written with: with their maps
  // when --html draws them.
  const ScanOptions* documentOptions = nullptr;

  void emit(const SongResult& song, bool reportNonSong) {
    if (progress != nullptr) progress->step();
    if (passedOver(song, reportNonSong)) return;
    summary.add(song);
    if (!song.ok()) {
      anyRefused = true;
      if (progress != nullptr) progress->clear();
      console.err << "zelt2-scan: " << song.path << ": " << song.reason << "\n" << std::flush;
    } else if (song.overAny()) {
      anyOver = true;
    }
    if (!options.onlyOver || song.overAny()) writer.song(song);
    if (document != nullptr) (*document)["songs"].push_back(songJson(song, *documentOptions));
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
        Done result{analyse(job.entry, options), job.entry.reportNonSong};
        {
          std::lock_guard<std::mutex> lock(mutex);
          done.emplace(job.index, std::move(result));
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
      if (wait) resultReady.wait(lock, [&] { return done.count(written) != 0; });
      for (auto it = done.find(written); it != done.end(); it = done.find(written)) {
        ready.push_back(std::move(it->second));
        done.erase(it);
        ++written;
      }
    }
    for (const Done& d : ready) emitter.emit(d.song, d.reportNonSong);
  };

  ScanEntry entry;
  while (walk.next(entry)) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back({submitted++, std::move(entry)});
    }
    workReady.notify_one();
    writeReady(submitted - written >= window);
  }
  while (written < submitted) writeReady(true);
  {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
  }
  workReady.notify_all();
  for (std::thread& t : workers) t.join();
}

long countEntries(const ScanOptions& options) {
  CollectionWalk walk(options.paths, options.follow);
  ScanEntry entry;
  long n = 0;
  while (walk.next(entry)) ++n;
  return n;
}

// "zelt2-scan: 3 song pages and the index written to DIR: open
// DIR/index.html" (the index is the last file when there is one).
std::string pagesWrittenLine(const std::vector<std::string>& files, const std::string& dir) {
  if (files.empty()) return "zelt2-scan: no song, no page written to " + dir;
  const bool index = files.size() > 1;
  const std::size_t songs = files.size() - (index ? 1 : 0);
  return formatText("zelt2-scan: %zu song page%s%s written to %s: open %s", songs,
                    songs == 1 ? "" : "s", index ? " and the index" : "", dir.c_str(),
                    files.back().c_str());
}

}  // namespace

int runScan(const ScanOptions& options, const ScanConsole& console,
            const DocumentHook& documentHook) {
  const bool color =
      options.color == ColorMode::Always ||
      (options.color == ColorMode::Auto && console.outIsTerminal && !console.noColorEnv);
  std::unique_ptr<SongWriter> writer = makeWriter(options, console.out, color, console.outColumns);
  Emitter emitter{options, console, *writer, nullptr, nullptr, {}, false, false};

  std::unique_ptr<Progress> progress;
  if (!options.quiet && console.errIsTerminal) {
    const long total = countEntries(options);
    if (total > ProgressFrom) progress = std::make_unique<Progress>(console.err, total);
  }
  emitter.progress = progress.get();

  const bool pages = !options.htmlDir.empty();
  ScanOptions documentOptions = options;
  documentOptions.map = keepsMap(options);
  emitter.documentOptions = &documentOptions;
  nlohmann::json document;
  if (documentHook || pages) {
    document = {{"program", "zelt2-scan"},
                {"version", ScanVersion},
                {"settings", settingsJson(options)},
                {"songs", nlohmann::json::array()}};
    emitter.document = &document;
  }

  const int jobs = options.jobs > 0
                       ? options.jobs
                       : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  CollectionWalk walk(options.paths, options.follow);
  writer->begin();
  if (jobs == 1) {
    ScanEntry entry;
    while (walk.next(entry)) emitter.emit(analyse(entry, options), entry.reportNonSong);
  } else {
    runParallel(walk, options, jobs, emitter);
  }
  if (progress) progress->clear();
  writer->end(emitter.summary);

  int status = emitter.anyRefused ? ScanRefused : emitter.anyOver ? ScanOver : ScanFits;
  if (documentHook || pages) document["summary"] = summaryJson(emitter.summary, options);
  if (documentHook) status = std::max(status, documentHook(document));
  if (pages) {
    const HtmlPagesResult written = writeHtmlPages(document, options.htmlDir);
    if (!written.status) {
      console.err << "zelt2-scan: " << written.status.message() << "\n" << std::flush;
      status = std::max<int>(status, ScanPagesFailed);
    } else if (!options.quiet) {
      console.err << pagesWrittenLine(written.files, options.htmlDir) << "\n" << std::flush;
    }
  }
  return status;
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
