#include "app/run.h"

#include <streambuf>
#include <utility>
#include <vector>

#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/track_expansion.h"
#include "convert/xg_bank.h"
#include "count/count_engine.h"
#include "count/measure_voice_map.h"
#include "count/rhythm_parts.h"
#include "count/voice_table.h"
#include "formats/song_file_kind.h"
#include "rcp/rcp_file.h"
#include "rcp/rewrite.h"
#include "rcp/system_messages.h"
#include "report/version.h"
#include "report/voice_map_report.h"
#include "reserve/install_track_search.h"
#include "reserve/part_file.h"
#include "reserve/reserve_install.h"
#include "settings/auto_setup.h"
#include "settings/count_setup.h"
#include "settings/run_settings.h"
#include "settings/title_text.h"
#include "text/message_text.h"
#include "text/text_format.h"

namespace zelt2 {

int exitCodeFor(StatusKind kind) {
  switch (kind) {
    case StatusKind::Ok:
      return ExitOk;
    case StatusKind::NotFound:
      return ExitFileNotFound;
    case StatusKind::NotRcp:
      return ExitNotRcp;
    case StatusKind::NoSuchTrack:
      return ExitNoSuchTrack;
    case StatusKind::CommandLine:
      return ExitCommandLine;
    case StatusKind::OutputFile:
      return ExitOutputFile;
    case StatusKind::ReadError:
      return ExitReadError;
    // At the run's level these come from the rewrite chain.
    case StatusKind::IoError:
    case StatusKind::Truncated:
    case StatusKind::TooLarge:
    case StatusKind::Refused:
      return ExitRewriteFailed;
  }
  return ExitRewriteFailed;
}

namespace {

// Swallows everything: the console of the front-end call, which stays quiet.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? traits_type::not_eof(c) : c; }
};

bool hasDot(const std::string& name) {
  return name.find('.') != std::string::npos;
}

// A part or text file failure: what failed, as the run reports it.
Status outputFailure(const Status& s) {
  return s.kind() == StatusKind::ReadError ? s : s.as(StatusKind::OutputFile);
}

// The voices of front-end mode, which counts no notes.
const VoiceTable NoVoiceTable{};

// Everything one run holds. The settings stay what the command line and the
// memo asked for; what the run made of them has fields of its own.
struct Run {
  explicit Run(const RunEnvironment& env)
      : fs(env.fs),
        console(env.console),
        tmpDir(env.tmp.value_or("")),
        rewriteMode(env.rewriteMode),
        lockWait(env.lockWait),
        notices(env.notices) {}

  FileSystem& fs;
  std::ostream& console;
  std::string tmpDir;  // empty: the temporary files go beside the song
  ChainMode rewriteMode;
  std::chrono::milliseconds lockWait;
  std::ostream* notices;
  NullBuffer nullBuffer;
  std::ostream quiet{&nullBuffer};
  RunSettings settings;

  std::string songPath;  // the song as it opened (rcpName with its extension)
  std::string partPath;  // the part file as it was created; empty: none
  // Declared in this order so that the streams over the song and the chain
  // go before the song, which stays open for the whole run (and locked,
  // when the run rewrites it).
  std::unique_ptr<ByteSource> song;
  SongFacts facts;
  std::unique_ptr<RewriteChain> chain;
  std::unique_ptr<ReadStream> rcp;  // the song as the run reads it now
  std::unique_ptr<WriteStream> partFile;
  std::unique_ptr<WriteStream> textFile;

  RcpHeader header;
  int trackCount = ShortTrackCount;
  bool winVariant = false;
  RhythmPartFlags rhythmByChannel{};  // from the settings' GS block order and the scan
  int reserveTrack = 0;               // 0: no install; else the track the reserve replaces
  // The built-in table; in front-end mode one of no voices.
  const VoiceTable* voiceTable = &NoVoiceTable;
  MeasureVoiceMap map;
  CountWork countWork;
  // The tracks as the rhythm part scan mapped them; valid when scannedTracks.
  TrackMap trackMap;
  bool scannedTracks = false;

  // Where the phases print: nowhere in front-end mode.
  std::ostream& phaseConsole() { return settings.frontEndMode ? quiet : console; }
};

// One warning on standard error; the run goes on. Standard output is
// flushed first, so that on a shared terminal the warning follows the lines
// before it.
void warn(Run& run, const std::string& text) {
  run.console.flush();
  if (run.notices == nullptr) return;
  *run.notices << "zelt2: warning: " << text << "\n";
  run.notices->flush();
}

// Hands one job to the rewrite chain, which runs it with the jobs after it
// (rereadSong, or the end of the phases).
Status rewrite(Run& run, const RewriteJob& job) {
  if (!run.chain) {
    run.chain = std::make_unique<RewriteChain>(run.fs, *run.song, run.songPath, run.facts,
                                               run.tmpDir, run.rewriteMode);
  }
  run.rcp.reset();
  return run.chain->apply(job);
}

// The run reads the song as the jobs so far have left it.
Status rereadSong(Run& run) {
  Result<std::unique_ptr<ByteSource>> source = run.chain->current();
  if (!source) return source.status();
  run.rcp = std::make_unique<ReadStream>(std::move(*source));
  run.rcp->seek(FirstTrackPosition);
  return Status::ok();
}

// The song, then the part file and the text file, created (emptied) before
// the song has been read.
Status openFiles(Run& run) {
  const RunSettings& s = run.settings;
  Result<NamedSong> opened = openRcpFile(run.fs, s.rcpName);
  if (!opened) return opened.status();
  run.songPath = opened->name;
  run.song = std::move(opened->song.source);
  run.facts = std::move(opened->song.facts);
  Status status;
  run.rcp =
      std::make_unique<ReadStream>(std::make_unique<BorrowedSource>(*run.song), run.facts.size);
  // A part or text file that is the song itself would be emptied before the
  // song is read; such a command line is taken for a slip and refused.
  auto create = [&](const std::string& name, std::unique_ptr<WriteStream>& stream) {
    if (run.fs.sameFile(name, run.songPath)) {
      return Status::error(StatusKind::OutputFile,
                           "cannot create " + name + ": it is the RCP file");
    }
    Result<std::unique_ptr<ByteSink>> sink = run.fs.createOutput(name);
    if (!sink) return outputFailure(sink.status());
    stream = std::make_unique<WriteStream>(std::move(*sink));
    return Status::ok();
  };
  if (!s.frontEndMode && !s.prtName.empty()) {
    std::string name = partFileName(s.prtName);
    status = create(name, run.partFile);
    if (!status) return status;
    run.partPath = name;
  }
  if (!s.textName.empty()) {
    // Two streams on one file would mix the part file and the map.
    if (run.partFile && run.fs.sameFile(s.textName, run.partPath)) {
      return Status::error(StatusKind::OutputFile,
                           "cannot create " + s.textName + ": it is the part file");
    }
    status = create(s.textName, run.textFile);
    if (!status) return status;
  }
  return Status::ok();
}

bool writesReserve(const RunSettings& s) {
  return !s.skipCheck && (s.reservePattern == 0 || s.reservePattern == 1);
}

// The header, its magic and the song's size.
Status readHeader(Run& run) {
  run.header = readRcpHeader(*run.rcp);
  if (!run.rcp->status()) return run.rcp->status();
  run.trackCount = run.header.trackCount;
  // A file shorter than the header is no RCP file either.
  if (!isRcpSong(run.header)) {
    std::string message = formatText("%s isn't RCPfile.", run.songPath.c_str());
    // A song of another format: say what it is and what reads it.
    const SongFileKind kind = recogniseSong(run.header.image.data(), SongKindBytes);
    if (kind == SongFileKind::G36 || kind == SongFileKind::Smf) {
      message += formatText("\n%s is %s: zelt2-scan reads it.", run.songPath.c_str(),
                            songFileKindName(kind));
    }
    return Status::error(StatusKind::NotRcp, message);
  }
  if (const std::string tooLarge = songSizeRefusal(run.facts.size); !tooLarge.empty()) {
    return Status::error(StatusKind::NotRcp, run.songPath + " is " + tooLarge + ".");
  }
  return Status::ok();
}

// Whether the settings, with the memo's auto setup, ask for a phase that
// rewrites the song. (A blank track search that finds none rewrites
// nothing; it is counted here all the same.)
bool asksForRewrite(Run& run) {
  RunSettings s = run.settings;
  if (!s.frontEndMode) applyAutoSetup(run.header.autoSetupLine(), s, run.quiet);
  return (s.expandTo36 && run.trackCount != ExpandedTrackCount) ||
         (s.installTrack != 0 && writesReserve(s)) || s.cutoffConvert || s.program88Convert ||
         s.xgBankConvert;
}

// A run that rewrites the song opens it again under the lock by which
// rewriting runs take turns, and reads the header again: another run may
// have replaced the song meanwhile. A run that only reads it takes no lock.
Status lockForRewrite(Run& run) {
  LockWait wait;
  wait.limit = run.lockWait;
  const std::string name = run.songPath;
  const std::chrono::milliseconds limit = run.lockWait;
  // The front-end call stays quiet but for failures.
  std::ostream* notices = run.settings.frontEndMode ? nullptr : run.notices;
  wait.waiting = [notices, name, limit] {
    if (notices == nullptr) return;
    *notices << "waiting for another run on " << shownInMessage(name) << " to finish (at most "
             << waitText(limit) << ")\n"
             << std::flush;
  };
  Result<OpenedSong> locked = run.fs.openSongToRewrite(run.songPath, wait);
  if (!locked) {
    // The song was there a moment ago: a name gone now is a failure of
    // the rewrite, not a song not found.
    const Status& status = locked.status();
    return status.kind() == StatusKind::NotFound ? status.as(StatusKind::IoError) : status;
  }
  run.rcp.reset();
  run.song = std::move(locked->source);
  run.facts = std::move(locked->facts);
  run.rcp =
      std::make_unique<ReadStream>(std::make_unique<BorrowedSource>(*run.song), run.facts.size);
  return readHeader(run);
}

// Voice table, header, magic, size, auto setup from the memo, expansion.
Status readSong(Run& run) {
  RunSettings& s = run.settings;
  if (!s.frontEndMode) run.voiceTable = &builtInVoiceTable();
  if (Status status = readHeader(run); !status) return status;
  if (asksForRewrite(run)) {
    if (Status status = lockForRewrite(run); !status) return status;
  }
  if (!s.frontEndMode) applyAutoSetup(run.header.autoSetupLine(), s, run.console);
  if (s.expandTo36 && run.trackCount != ExpandedTrackCount) {
    Status status = rewrite(run, trackExpansionJob(run.header));
    if (!status) return status;
    status = rereadSong(run);
    if (!status) return status;
    run.trackCount = ExpandedTrackCount;
  }
  return Status::ok();
}

// The information lines: title, names, settings, rhythm parts, file type.
Status printFileInfo(Run& run) {
  const RunSettings& s = run.settings;
  std::ostream& out = run.console;
  out << "TITLE:" << titleForConsole(run.header.title) << "\n";
  out << "RCP : " << run.songPath << "\n";
  out << "PRT : " << run.partPath << "\n";
  out << "TEXT: " << s.textName << "\n";
  if (s.intervalGiven) out << formatText("Interval: %d\n", s.interval);
  if (s.priorityGiven) out << priorityLine(s.priorityOrder);
  out << formatText("EX.Type: %d\n", s.reservePattern);

  // The settings hold the flags in GS block order; the scan adds the song's
  // own settings, and the rest of the run reads them in channel order.
  RhythmPartFlags flags = s.rhythmPartFlags;
  run.rcp->seek(FirstTrackPosition);
  Result<bool> scanned =
      scanRhythmParts(*run.rcp, run.trackCount, flags, s.debugSwitch, out, &run.trackMap);
  if (!scanned) return scanned.status();
  const bool atTrailer = *scanned;
  // The count takes the scan's map of the tracks when the scan went over
  // them as a pass over the tracks does.
  run.scannedTracks = atTrailer;
  toChannelOrder(flags);
  run.rhythmByChannel = flags;
  printDrumChannels(run.rhythmByChannel, out);

  // The scan has passed over the tracks as the trailer test would, unless a
  // message ran on past a track end.
  if (atTrailer) {
    Result<bool> win = trailerFollows(*run.rcp);
    if (!win) return win.status();
    run.winVariant = *win;
  } else {
    Result<TrailerCheck> trailer = checkTrailer(*run.rcp, run.trackCount);
    if (!trailer) return trailer.status();
    run.winVariant = trailer->winVariant;
  }
  out << formatText("Filetype : %d track version", run.trackCount);
  if (run.winVariant) out << "/WIN";
  out << "\n";
  return Status::ok();
}

// The blank track search and the install track check.
Status checkInstallTrack(Run& run) {
  const RunSettings& s = run.settings;
  run.reserveTrack = s.installTrack;
  if (!s.frontEndMode && s.installTrack == SearchBlankTrack) {
    // The rhythm part scan has mapped where the tracks start, when it
    // passed over them as a pass over the tracks does.
    Result<int> found = run.scannedTracks ? findInstallTrack(*run.rcp, run.trackCount, run.trackMap)
                                          : findInstallTrack(*run.rcp, run.trackCount);
    if (!found) return found.status();
    run.reserveTrack = *found;
    if (run.reserveTrack == 0) run.console << "Blank track not found.\n";
  }
  if (run.reserveTrack != 0 && run.reserveTrack > run.trackCount) {
    return Status::error(StatusKind::NoSuchTrack, formatText("tr.%d not exist.", run.reserveTrack));
  }
  return Status::ok();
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
Status countAndReport(Run& run) {
  const RunSettings& s = run.settings;
  run.map.lastMeasure = 0;
  if (!s.skipCheck) {
    CountSettings count = countSettingsFor(s, run.rhythmByChannel);
    if (run.reserveTrack != 0 && writesReserve(s) &&
        holdsInstalledReserve(*run.rcp, run.reserveTrack))
      count.passOverTrack = run.reserveTrack;
    Status status =
        countVoices(*run.rcp, run.trackCount, count, *run.voiceTable, run.map, run.console,
                    run.countWork, run.scannedTracks ? &run.trackMap : nullptr);
    if (!status) return status;
  }
  if (s.debugSwitch) run.console << formatText("Maxmeas %d\n", run.map.lastMeasure);
  if (run.textFile && !s.skipCheck) {
    Status status = writeVoiceMapFile(*run.textFile, run.map, s.voiceCapacity, run.header.title,
                                      run.trackCount, run.winVariant);
    if (!status) return outputFailure(status);
  }
  if (s.showMap && !s.skipCheck) printVoiceMap(run.map, s.voiceCapacity, run.console);
  if (run.partFile && writesReserve(s)) {
    Status status = writePartFile(*run.partFile, run.map, reserveSettings(s));
    run.partFile.reset();
    if (!status) return outputFailure(status);
  }
  return Status::ok();
}

// Before an install: a song that sends Voice Reserve messages of its own
// (in a track other than the one the reserve replaces) undoes the installed
// reserve when they come; one warning names the first, and the run goes on.
Status warnOfOwnReserve(Run& run) {
  if (!run.rcp) return Status::ok();
  SystemMessageAt first;
  walkSystemMessages(*run.rcp, run.trackCount, nullptr, [&](const SystemMessageAt& m) {
    if (first.track == 0 && m.track != run.reserveTrack &&
        m.message == GsSystemMessage::VoiceReserve)
      first = m;
  });
  if (!run.rcp->status()) return run.rcp->status();
  if (first.track != 0) {
    warn(run, formatText("track %d sends its own Voice Reserve (measure %d); it will undo the "
                         "installed reserve",
                         first.track, first.measure));
  }
  return Status::ok();
}

// The phases that rewrite the song, each from the file the one before it
// left. The map, table, flags and settings the jobs refer to outlive them.
Status rewritePhases(Run& run) {
  const RunSettings& s = run.settings;
  const int trackCount = run.trackCount;
  if (run.reserveTrack != 0 && writesReserve(s)) {
    if (Status status = warnOfOwnReserve(run); !status) return status;
    const ReserveSettings reserve = reserveSettings(s);
    Status status = rewrite(
        run, reserveInstallJob(run.reserveTrack, trackCount, run.map, reserve, run.console));
    if (!status) return status;
  }
  if (s.cutoffConvert) {
    Status status = rewrite(
        run, cutoffRewriteJob(trackCount, s.frontEndMode, s.debugSwitch, run.phaseConsole()));
    if (!status) return status;
  }
  if (s.program88Convert) {
    Status status =
        rewrite(run, sc88RewriteJob(trackCount, *run.voiceTable, run.rhythmByChannel, run.console));
    if (!status) return status;
  }
  if (s.xgBankConvert) {
    Status status = rewrite(run, xgBankRewriteJob(trackCount, run.console));
    if (!status) return status;
  }
  return run.chain ? run.chain->runQueued() : Status::ok();
}

// The part and text files are closed, then the song is replaced: last, so
// that a run which fails anywhere leaves the song as it was.
Status closeFiles(Run& run) {
  run.rcp.reset();
  if (run.partFile) {
    Status status = run.partFile->close();
    run.partFile.reset();
    if (!status) return outputFailure(status);
  }
  if (run.textFile) {
    Status status = run.textFile->close();
    run.textFile.reset();
    if (!status) return outputFailure(status);
  }
  if (!run.chain) return Status::ok();
  Status status = run.chain->commit();
  if (status && !run.chain->warning().empty()) warn(run, run.chain->warning());
  return status;
}

// The run up to its end; a failure ends it with its Status. Usage texts end
// it early with Ok.
Status runSteps(Run& run, const Arguments& args) {
  RunSettings& s = run.settings;
  if (!isFrontEndCall(args)) printBanner(run.console);
  CommandLineResult parsed = parseCommandLine(args, s);
  if (parsed.outcome == CommandLineOutcome::LongUsage) {
    printUsage(run.console, true);
    return Status::ok();
  }
  if (parsed.outcome == CommandLineOutcome::Refused) {
    return Status::error(StatusKind::CommandLine, parsed.message);
  }
  if (s.rcpName.empty()) {
    printUsage(run.console, false);
    return Status::ok();
  }
  for (Status (*step)(Run&) : {openFiles, readSong}) {
    if (Status status = step(run); !status) return status;
  }
  if (!s.frontEndMode) {
    if (Status status = printFileInfo(run); !status) return status;
  }
  for (Status (*step)(Run&) : {checkInstallTrack, countAndReport, rewritePhases, closeFiles}) {
    if (Status status = step(run); !status) return status;
  }
  return Status::ok();
}

}  // namespace

void printBanner(std::ostream& console) {
  console << "\x1b[7mZELT2.EXE\x1b[0m" << formatText("  Tessalind II  Version %s", ProgramVersion)
          << "  " << ProgramAttribution << "\n";
}

Result<NamedSong> openRcpFile(FileSystem& fs, const std::string& rcpName) {
  std::vector<std::string> candidates;
  if (hasDot(rcpName)) {
    candidates.push_back(rcpName);
  } else {
    // The upper-case names first, as the editors save them; then the lower
    // case ones, for file systems that tell the two apart.
    for (const char* extension : {".RCP", ".R36", ".rcp", ".r36"})
      candidates.push_back(rcpName + extension);
  }
  // A name that is there but does not open (a folder, no permission) is
  // passed over like a missing one; the first such cause is told.
  std::string cause;
  for (const std::string& name : candidates) {
    Result<OpenedSong> open = fs.openSong(name);
    if (open) return NamedSong{name, std::move(*open)};
    const Status& status = open.status();
    if (status.kind() != StatusKind::NotFound && cause.empty()) cause = status.message();
  }
  if (cause.empty()) {
    cause = "names tried:";
    for (std::size_t i = 0; i < candidates.size(); ++i)
      cause += (i == 0 ? " " : ", ") + candidates[i];
  }
  return Status::error(StatusKind::NotFound, "file not found.\n" + cause);
}

std::string partFileName(const std::string& prtName) {
  return hasDot(prtName) ? prtName : prtName + ".PRT";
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

int runPhases(const Arguments& args, const RunEnvironment& env) {
  int code = ExitOk;
  {
    auto run = std::make_unique<Run>(env);
    Status status = runSteps(*run, args);
    if (!status) env.console << status.message() << "\n";
    code = exitCodeFor(status.kind());
    // The run's files (temporary ones included) are closed and gone before
    // the code is handed back.
  }
  env.console.flush();
  return code;
}

int runPhases(int argc, char** argv, const RunEnvironment& env) {
  Arguments args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return runPhases(args, env);
}

}  // namespace zelt2
