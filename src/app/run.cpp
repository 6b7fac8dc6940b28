#include "app/run.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <streambuf>
#include <utility>

#include "app/auto_setup.h"
#include "app/count_setup.h"
#include "app/run_settings.h"
#include "app/title_text.h"
#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/xg_bank.h"
#include "count/count_engine.h"
#include "count/measure_voice_map.h"
#include "count/rhythm_parts.h"
#include "count/voice_table.h"
#include "rcp/rcp_file.h"
#include "rcp/rewrite.h"
#include "rcp/text_format.h"
#include "rcp/track_expansion.h"
#include "report/version.h"
#include "report/voice_map_report.h"
#include "reserve/part_file.h"
#include "reserve/reserve_install.h"

namespace zelt2 {

namespace {

// A run goes on while a step returns this instead of an exit code.
constexpr int Continue = -1;

// Swallows everything: the console of the front-end call, which stays quiet.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? traits_type::not_eof(c) : c; }
};

bool hasDot(const std::string& name) {
  return name.find('.') != std::string::npos;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether path names the same existing file as other.
bool sameFile(const std::string& path, const std::string& other) {
  struct stat a {};
  struct stat b {};
  return ::stat(path.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The path made absolute, with "." and ".." and the links of its existing
// part resolved; empty when that fails.
std::filesystem::path resolvedPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) return {};
  full = std::filesystem::weakly_canonical(full, error);
  return error ? std::filesystem::path() : full;
}

// Whether path and other lead to the same place, whether a file is there or
// not.
bool samePlace(const std::string& path, const std::string& other) {
  std::filesystem::path a = resolvedPath(path);
  return !a.empty() && a == resolvedPath(other);
}

// Everything one run holds: the settings, the three files, what the header
// and the scans found, and the counting result.
struct Run {
  explicit Run(std::ostream& out) : console(out) {}

  std::ostream& console;
  NullBuffer nullBuffer;
  std::ostream quiet{&nullBuffer};
  RunSettings settings;
  std::string tempPath;

  std::unique_ptr<ReadStream> rcp;
  std::unique_ptr<WriteStream> partFile;
  std::unique_ptr<WriteStream> textFile;

  RcpHeader header;
  int trackCount = 18;
  bool winVariant = false;
  VoiceTable voiceTable;
  MeasureVoiceMap map;
  CountWork countWork;

  // Where the phases print: nowhere in front-end mode.
  std::ostream& phaseConsole() { return settings.frontEndMode ? quiet : console; }
};

int failOutputFile(Run& run, const Status& status) {
  run.console << status.message() << "\n";
  return ExitOutputFile;
}

int failRewrite(Run& run, const Status& status) {
  run.console << status.message() << "\n";
  return ExitRewriteFailed;
}

// After a phase has replaced the song on disk, the run reads the new file.
int reopenSong(Run& run) {
  Status status;
  std::unique_ptr<FileSource> source = FileSource::open(run.settings.rcpName, status);
  if (!source) return failRewrite(run, status);
  run.rcp = std::make_unique<ReadStream>(std::move(source));
  run.rcp->seek(FirstTrackPosition);
  return Continue;
}

// Runs one rewrite of the song (the job names the song and the temporary
// file), then reads the new file.
int rewriteSong(Run& run, const RewriteJob& job) {
  run.rcp.reset();
  Status status = rewriteRcpFile(job);
  if (!status) return failRewrite(run, status);
  return reopenSong(run);
}

// The song, then the part file and the text file, created (emptied) before
// the song has been read.
int openFiles(Run& run) {
  RunSettings& s = run.settings;
  run.rcp = openRcpFile(s.rcpName);
  if (!run.rcp) {
    run.console << "file not found.\n";
    return ExitFileNotFound;
  }
  // A part or text file that is the song itself would be emptied before the
  // song is read; such a command line is taken for a slip and refused.
  auto create = [&](const std::string& name, std::unique_ptr<WriteStream>& stream) {
    if (sameFile(name, s.rcpName)) {
      return failOutputFile(run, Status::error(StatusKind::Refused,
                                               "cannot create " + name + ": it is the RCP file"));
    }
    // The rewrite phases empty $TMP's ZELTTMP.TMP and delete it at the end.
    if (!run.tempPath.empty() && samePlace(name, run.tempPath)) {
      return failOutputFile(run,
                            Status::error(StatusKind::Refused,
                                          "cannot create " + name + ": it is the temporary file"));
    }
    Status status;
    std::unique_ptr<FileSink> sink = FileSink::create(name, status);
    if (!sink) return failOutputFile(run, status);
    stream = std::make_unique<WriteStream>(std::move(sink));
    return Continue;
  };
  if (!s.frontEndMode && !s.prtName.empty()) {
    std::string name = partFileName(s.prtName);
    if (int code = create(name, run.partFile); code != Continue) return code;
    s.prtName = name;
  }
  if (!s.textName.empty()) {
    // Two streams on one file would mix the part file and the map.
    if (run.partFile && sameFile(s.textName, s.prtName)) {
      return failOutputFile(run, Status::error(StatusKind::Refused, "cannot create " + s.textName +
                                                                        ": it is the part file"));
    }
    if (int code = create(s.textName, run.textFile); code != Continue) return code;
  }
  return Continue;
}

// Voice table, header, magic, auto setup from the memo, expansion.
int readSong(Run& run) {
  RunSettings& s = run.settings;
  if (!s.frontEndMode) parseVoiceTable(run.voiceTable);
  run.header = readRcpHeader(*run.rcp);
  if (!run.rcp->status()) {
    run.console << run.rcp->status().message() << "\n";
    return ExitFileNotFound;
  }
  run.trackCount = run.header.trackCount;
  if (s.expandTo36 && run.trackCount == ExpandedTrackCount) s.expandTo36 = false;
  // A file shorter than the header is no RCP file either.
  if (!run.header.magicMatches) {
    run.console << formatText("%s isn't RCPfile.\n", s.rcpName.c_str());
    return ExitNotRcp;
  }
  if (!s.frontEndMode) applyAutoSetup(run.header.autoSetupLine(), s, run.console);
  if (s.expandTo36) {
    run.rcp.reset();
    Status status = expandTo36Tracks(run.header, s.rcpName, run.tempPath);
    if (!status) return failRewrite(run, status);
    if (int code = reopenSong(run); code != Continue) return code;
    run.trackCount = ExpandedTrackCount;
  }
  return Continue;
}

// The information lines: title, names, settings, rhythm parts, file type.
void printFileInfo(Run& run) {
  const RunSettings& s = run.settings;
  std::ostream& out = run.console;
  out << "TITLE:" << titleForConsole(run.header.title) << "\n";
  out << "RCP : " << s.rcpName << "\n";
  out << "PRT : " << s.prtName << "\n";
  out << "TEXT: " << s.textName << "\n";
  if (s.intervalGiven) out << formatText("Interval: %d\n", s.interval);
  if (s.priorityGiven) out << priorityLine(s.priorityOrder);
  out << formatText("EX.Type: %d\n", s.reservePattern);

  run.rcp->seek(FirstTrackPosition);
  scanRhythmParts(*run.rcp, run.trackCount, run.settings.rhythmPartFlags, s.debugSwitch, out);
  toChannelOrder(run.settings.rhythmPartFlags);
  printDrumChannels(run.settings.rhythmPartFlags, out);

  run.winVariant = checkTrailer(*run.rcp, run.trackCount);
  out << formatText("Filetype : %d track version", run.trackCount);
  if (run.winVariant) out << "/WIN";
  out << "\n";
}

// The blank track search and the install track check.
int checkInstallTrack(Run& run) {
  RunSettings& s = run.settings;
  if (!s.frontEndMode && s.installTrack == SearchBlankTrack) {
    s.installTrack = findBlankTrack(*run.rcp, run.trackCount);
    if (s.installTrack == 0) run.console << "Blank track not found.\n";
  }
  if (s.installTrack != 0 && s.installTrack > run.trackCount) {
    run.console << formatText("tr.%d not exist.\n", s.installTrack);
    return ExitNoSuchTrack;
  }
  return Continue;
}

bool writesReserve(const RunSettings& s) {
  return !s.skipCheck && (s.reservePattern == 0 || s.reservePattern == 1);
}

ReserveSettings reserveSettings(const RunSettings& s) {
  ReserveSettings r;
  r.pattern = s.reservePattern;  // NOLINT(bugprone-signed-char-misuse,cert-str34-c): -P is signed
  r.interval = s.interval;
  r.voiceCapacity = s.voiceCapacity;
  r.priority = s.priorityOrder;
  return r;
}

// Counting, reports, part file.
int countAndReport(Run& run) {
  RunSettings& s = run.settings;
  run.map.lastMeasure = 0;
  if (!s.skipCheck) {
    countVoices(*run.rcp, run.trackCount, countSettingsFor(s), run.voiceTable, run.map, run.console,
                run.countWork);
  }
  if (s.debugSwitch) run.console << formatText("Maxmeas %d\n", run.map.lastMeasure);
  if (run.textFile && !s.skipCheck) {
    Status status = writeVoiceMapFile(*run.textFile, run.map, s.voiceCapacity, run.header.title,
                                      run.trackCount, run.winVariant);
    if (!status) return failOutputFile(run, status);
  }
  if (s.showMap && !s.skipCheck) printVoiceMap(run.map, s.voiceCapacity, run.console);
  if (run.partFile && writesReserve(s)) {
    Status status = writePartFile(*run.partFile, run.map, reserveSettings(s));
    run.partFile.reset();
    if (!status) return failOutputFile(run, status);
  }
  return Continue;
}

// The phases that rewrite the song, each from the file the one before it
// left. The map, table, flags and settings the jobs refer to outlive them.
int rewritePhases(Run& run) {
  const RunSettings& s = run.settings;
  const std::string& song = s.rcpName;
  const int trackCount = run.trackCount;
  if (s.installTrack != 0 && writesReserve(s)) {
    const ReserveSettings reserve = reserveSettings(s);
    RewriteJob job = reserveInstallJob(song, run.tempPath, s.installTrack, trackCount, run.map,
                                       reserve, run.console);
    if (int code = rewriteSong(run, job); code != Continue) return code;
  }
  if (s.cutoffConvert) {
    RewriteJob job = cutoffRewriteJob(song, run.tempPath, trackCount, s.frontEndMode, s.debugSwitch,
                                      run.phaseConsole());
    if (int code = rewriteSong(run, job); code != Continue) return code;
  }
  if (s.program88Convert) {
    RewriteJob job = sc88RewriteJob(song, run.tempPath, trackCount, run.voiceTable,
                                    s.rhythmPartFlags, run.console);
    if (int code = rewriteSong(run, job); code != Continue) return code;
  }
  if (s.xgBankConvert) {
    RewriteJob job = xgBankRewriteJob(song, run.tempPath, trackCount, run.console);
    if (int code = rewriteSong(run, job); code != Continue) return code;
  }
  return Continue;
}

// The files are closed; a part or text file that could not be written fails
// the run.
int closeFiles(Run& run) {
  run.rcp.reset();
  if (run.partFile) {
    Status status = run.partFile->close();
    run.partFile.reset();
    if (!status) return failOutputFile(run, status);
  }
  if (run.textFile) {
    Status status = run.textFile->close();
    run.textFile.reset();
    if (!status) return failOutputFile(run, status);
  }
  return ExitOk;
}

int runSteps(Run& run, const Arguments& args) {
  RunSettings& s = run.settings;
  const char* tmp = std::getenv("TMP");
  run.tempPath = tempPath(tmp);

  if (!isFrontEndCall(args)) printBanner(run.console);
  CommandLineResult parsed = parseCommandLine(args, s);
  if (parsed.outcome == CommandLineOutcome::LongUsage) {
    printUsage(run.console, true);
    return ExitOk;
  }
  if (parsed.outcome == CommandLineOutcome::Refused) {
    run.console << parsed.message << "\n";
    return ExitCommandLine;
  }
  if (s.rcpName.empty()) {
    printUsage(run.console, false);
    return ExitOk;
  }

  if (int code = openFiles(run); code != Continue) return code;
  if (int code = readSong(run); code != Continue) return code;
  if (!s.frontEndMode) printFileInfo(run);
  if (int code = checkInstallTrack(run); code != Continue) return code;
  if (int code = countAndReport(run); code != Continue) return code;
  if (int code = rewritePhases(run); code != Continue) return code;
  return closeFiles(run);
}

}  // namespace

void printBanner(std::ostream& console) {
  console << "\x1b[7mZELT2.EXE\x1b[0m" << formatText("  Tessalind II  Version %s", ProgramVersion)
          << "  " << ProgramAttribution << "\n";
}

std::unique_ptr<ReadStream> openRcpFile(std::string& rcpName) {
  std::vector<std::string> candidates;
  if (hasDot(rcpName)) {
    candidates.push_back(rcpName);
  } else {
    // The upper-case names first, as the editors save them; then the lower
    // case ones, for file systems that tell the two apart.
    for (const char* extension : {".RCP", ".R36", ".rcp", ".r36"})
      candidates.push_back(rcpName + extension);
  }
  for (const std::string& name : candidates) {
    if (isDirectory(name)) continue;
    Status status;
    std::unique_ptr<FileSource> source = FileSource::open(name, status);
    if (!source) continue;
    rcpName = name;
    return std::make_unique<ReadStream>(std::move(source));
  }
  return nullptr;
}

std::string partFileName(const std::string& prtName) {
  return hasDot(prtName) ? prtName : prtName + ".PRT";
}

int findBlankTrack(ReadStream& in, int trackCount) {
  in.seek(FirstTrackPosition);
  for (int track = 1; track <= trackCount; ++track) {
    StreamPos start = in.position();
    TrackHeader header;
    if (!readTrackHeader(in, header)) return 0;
    if (isBlankTrack(header)) return track;
    in.seek(start);
    if (skipTrack(in) == TrackWalk::FileEnded) return 0;
  }
  return 0;
}

std::string priorityLine(const PriorityOrder& order) {
  std::string line = "Priority Tr. ";
  for (std::uint8_t entry : order) {
    // Channels 11-16 show as 10-15: the entry itself, not one more.
    if (entry <= 8) {
      line += formatText("%d ", entry + 1);
    } else if (entry == 9) {
      line += "0 ";
    } else if (entry <= 15) {
      line += formatText("%d ", entry);
    }
  }
  return line + "\n";
}

int runPhases(const Arguments& args, std::ostream& console) {
  auto run = std::make_unique<Run>(console);
  int code = runSteps(*run, args);
  console.flush();
  return code;
}

int runPhases(int argc, char** argv, std::ostream& console) {
  Arguments args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return runPhases(args, console);
}

}  // namespace zelt2
