/*
 * Exports one song as a Standard MIDI File with a Voice Reserve in front. The song is read twice:
 * a scan counts its voices slot by slot, then a reader for its format gives it as timed events.
 * The slot grid joins the two, placing the reserve computed from the count at ticks of the timed
 * song. exportSong then builds all the bytes in memory, and the output paths are checked before
 * the first file is written. Files go through a temporary and a rename, so a failed write leaves
 * an existing output as it was.
 */
#include "export/export_run.h"

#include <sys/stat.h>

#include <memory>

#include "count/measure_voice_map.h"
#include "count/voice_table.h"
#include "formats/song_file_kind.h"
#include "g36/g36_reader.h"
#include "reserve/reserve_allocation.h"
#include "scan/song_scan.h"
#include "smf/smf_reader.h"
#include "song/rcp_song.h"

namespace zelt2 {

namespace {

constexpr const char* Program = "zelt2-export: ";

// Filled on the first call and shared by later ones; only the planned reserve asks for it, so the
// other modes never make this copy.
const VoiceTable& voiceTable() {
  static const VoiceTable table = [] {
    VoiceTable t;
    parseVoiceTable(t);
    return t;
  }();
  return table;
}

// The song as timed events, and the beat its header names (RCP, G36).
Status readTimed(const std::string& path, FileSystem& files, TimedSong& song, TimeSignature& beat) {
  Result<OpenedSong> file = files.openForReading(path);
  if (!file) return file.status();
  // The kind is told from the leading bytes, read while the source is still held here, since the
  // stream takes it over below. got passes on how many bytes there were, for a file shorter than
  // SongKindBytes.
  std::uint8_t start[SongKindBytes];
  std::size_t got = 0;
  if (Status s = file->source->readAt(0, start, sizeof start, got); !s) return s;
  ReadStream in(std::move(file->source));
  switch (recogniseSong(start, got)) {
    case SongFileKind::Rcp: {
      Result<RcpTimedSong> read = readRcpTimed(in);
      if (!read) return read.status();
      song = std::move(read->song);
      beat = read->beat;
      return Status::ok();
    }
    case SongFileKind::G36: {
      Result<G36Song> read = readG36(in);
      if (!read) return read.status();
      song = std::move(read->song);
      beat = read->beat;
      return Status::ok();
    }
    // beat is left as the caller set it: the caller derives no time signatures from it for this
    // format.
    case SongFileKind::Smf: {
      Result<SmfSong> read = readSmf(in);
      if (!read) return read.status();
      song = std::move(read->song);
      return Status::ok();
    }
    case SongFileKind::Unknown:
      break;
  }
  return Status::error(StatusKind::NotRcp, path + ": not a song");
}

// The slots the scan counted the song on.
SlotGrid gridOf(const SongResult& scanned, const TimedSong& song) {
  const std::uint32_t end = song.endTick();
  // Without slot starts from the scan, the slots are evenly spaced at the scan's interval.
  if (scanned.slotStarts.empty()) return fixedGrid(scanned.settings.interval, end);
  SlotGrid grid;
  grid.kind = scanned.slotKind;
  grid.start = scanned.slotStarts;
  grid.measure = scanned.slotMeasures;
  grid.beat = scanned.slotBeats;
  // The grid ends at least one tick after its last slot starts, so that slot is never empty: a
  // last start of 480 in a song ending at 480 gives an end of 481.
  grid.end = std::max(end, grid.start.back() + 1);
  return grid;
}

// A slot past the grid falls on the grid's end instead of reading beyond start.
std::uint32_t slotTick(const SlotGrid& grid, int slot) {
  return slot < grid.slots() ? grid.start[static_cast<std::size_t>(slot)] : grid.end;
}

// zelt2's pattern 0 or 1 over the scan's map; a section only where the
// shares change.
ReservePlan patternReserve(const SongResult& scanned, const SlotGrid& grid, int pattern) {
  auto map = std::make_unique<MeasureVoiceMap>();
  // Slots beyond what the map holds are left out. The scan's rows are indexed by slot and then
  // channel, the map by channel and then slot.
  const int slots = std::min<int>(static_cast<int>(scanned.map.size()), MeasureSlots);
  for (int s = 0; s < slots; ++s) {
    for (int c = 0; c < ChannelCount; ++c) {
      map->at(c, s) = static_cast<std::uint8_t>(scanned.map[static_cast<std::size_t>(s)][c]);
    }
  }
  // A negative lastMeasure becomes 0 before the cast; -1 cast directly would come out as 65535.
  map->lastMeasure = static_cast<std::uint16_t>(std::max(scanned.lastMeasure, 0));
  ReserveSettings settings;
  settings.pattern = pattern;
  settings.interval = scanned.settings.interval;
  settings.voiceCapacity = scanned.settings.voiceCapacity;
  settings.priority = scanned.settings.priorityOrder;
  ReservePlan plan;
  forEachReserveMeasure(
      *map, settings, map->lastMeasure,
      [&](int slot, const ReserveAllocation& shares) {
        ReserveSection section;
        section.slot = slot;
        section.tick = slotTick(grid, slot);
        // A share is 0 to 127 (reserve/reserve_allocation.h).
        for (int c = 0; c < PortParts; ++c)
          section.voices[c] = static_cast<std::uint8_t>(shares[c]);
        // The comparison is with the last section kept: slots with shares A, A, B, A give sections
        // at the first, third and fourth. The first section is kept whatever its shares.
        if (!plan.sections.empty() && plan.sections.back().voices == section.voices) return;
        plan.sections.push_back(section);
      },
      [](int, const ReserveAllocation&) {});
  return plan;
}

// Gives the planner the scan's own capacity, priority, mutes and rhythm channels, so that the plan
// is weighed under the same settings as the count.
ReservePlan plannedReserve(const SongResult& scanned, const TimedSong& song, const SlotGrid& grid,
                           StealPolicy steal, const ModuleTones* tones) {
  PlanSettings p;
  p.capacity = scanned.settings.voiceCapacity;
  p.priority = scanned.settings.priorityOrder;
  p.sounding.model.steal = steal;
  for (std::uint8_t c : p.priority) {
    // The priority order can name channels beyond the parts of one port; these are dropped and the
    // rest keep their order.
    if (c < PortParts) p.sounding.model.priority.push_back(c);
  }
  p.sounding.parts = PortParts;
  for (int c = 0; c < PortParts; ++c) p.sounding.rhythm[c] = scanned.rhythmByChannel[c];
  p.sounding.unknownProgramVoices = scanned.settings.unknownProgramVoices;
  p.sounding.mute = scanned.settings.muteSet;
  p.sounding.tones = tones;
  // zelt2's patterns are weighed too: the plan is never worse than they.
  for (int pattern : {0, 1}) {
    std::vector<PlannedSection> sections;
    for (const ReserveSection& s : patternReserve(scanned, grid, pattern).sections)
      sections.push_back({s.slot, s.voices});
    // A pattern that yields no section has nothing to weigh and is not offered as an alternative.
    if (!sections.empty()) p.alternatives.push_back(perSlot(sections, grid.slots()));
  }
  return planReserve(song, grid, p, voiceTable());
}

// The permission bits a new file gets: 0666 less the umask.
unsigned newFileMode() {
  // The umask can be read only by setting it, so the second call puts the old value back. With a
  // umask of 022 the result is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666U & ~static_cast<unsigned>(mask);
}

bool exists(FileSystem& files, const std::string& path) {
  // Only NotFound counts as absent. A file that is there but cannot be opened counts as existing,
  // so it is not replaced without --force.
  Result<OpenedSong> file = files.openForReading(path);
  return file || file.status().kind() != StatusKind::NotFound;
}

// Writes bytes to path in one step: a temporary file in the same folder,
// flushed to the disk, then renamed over path. Once renamed the file is in
// place: a folder that cannot be opened or synced then only leaves its
// durability across a power cut unconfirmed, which err is told.
Status writeInOneStep(FileSystem& files, const std::string& path,
                      const std::vector<std::uint8_t>& bytes, std::ostream& err) {
  // The temporary's name is built from path to keep it in the same folder, because a rename
  // replaces its target in one step only within one file system.
  Result<Temporary> made = files.createTemporary(path + ".tmp");
  if (!made) return made.status();
  const std::string temporary = made->path;
  WriteStream stream(std::move(made->sink));
  stream.write(bytes.data(), bytes.size());
  Status status = stream.flush(true);
  // The mode is set before the rename, so the file never appears under its final name with the
  // temporary's permissions.
  if (status) status = files.setMode(stream.sink(), newFileMode());
  // Close in any case; the first failure is the one to report.
  Status closed = stream.close();
  if (status) status = closed;
  // Reached with a good status only if the flush, the mode and the close all succeeded; otherwise
  // path is not touched.
  if (status) status = files.rename(temporary, path);
  // The result of the removal is dropped, so the caller gets the failure that caused it.
  if (!status) {
    (void)files.remove(temporary);
    return status;
  }
  if (Status synced = syncDirectory(files, path); !synced) {
    err << Program << "warning: " << synced.message() << "; " << path
        << " was written, but it may not yet survive a power cut\n";
  }
  return Status::ok();
}

// An output may be written: not the song, and not over a file without
// --force.
bool mayWrite(const ExportOptions& o, FileSystem& files, const std::string& path,
              std::ostream& err) {
  // Tested before --force is looked at, so --force cannot replace the song. This also catches a
  // song named song.mid exported without -o, whose default output is song.mid itself.
  if (files.sameFile(path, o.song)) {
    err << Program << path << ": is the song itself; the song is never written\n";
    return false;
  }
  if (!o.force && exists(files, path)) {
    err << Program << path << ": exists (give --force to replace it)\n";
    return false;
  }
  return true;
}

const char* reserveName(ReserveMode m) {
  switch (m) {
    case ReserveMode::Plan:
      return "plan";
    case ReserveMode::Pattern0:
      return "pattern 0";
    case ReserveMode::Pattern1:
      return "pattern 1";
    case ReserveMode::None:
      break;
  }
  return "none";
}

}  // namespace

// Only a dot after the first character of the file name starts an extension: "dir/song.rcp" gives
// "dir/song.mid", "a.b/song" gives "a.b/song.mid" and "dir/.rcp" gives "dir/.rcp.mid".
std::string defaultOutputPath(const std::string& song) {
  const std::size_t slash = song.find_last_of('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = song.find_last_of('.');
  const std::string stem = dot != std::string::npos && dot > nameAt ? song.substr(0, dot) : song;
  return stem + ".mid";
}

int runExport(const ExportOptions& o, std::ostream& out, std::ostream& err, FileSystem& files) {
  // The scan runs on a copy of the options. The map is forced on because patternReserve reads it,
  // also when the plan weighs the patterns, and the HTML folder is cleared because an export wants
  // only the count.
  ScanOptions counting = o.counting;
  counting.map = true;
  counting.htmlDir.clear();
  const SongResult scanned = scanSong(o.song, counting, files);
  if (!scanned.ok()) {
    err << Program << o.song << ": " << scanned.reason << "\n";
    return ExportSongRefused;
  }
  // A song that unrolls past what a map holds (a loop that passes no time,
  // repeats nested far beyond a song's length) would unroll into a file of
  // gigabytes: it is refused.
  for (const Finding& f : scanned.findings) {
    // The comparison is by content. Other findings do not stop an export.
    if (f.kind != std::string("walk-stopped")) continue;
    err << Program << o.song << ": unrolls past " << MeasureSlots << " slots of the count ("
        << f.text << "): too long to export\n";
    return ExportSongRefused;
  }
  TimedSong song;
  ExportSettings settings;
  if (Status read = readTimed(o.song, files, song, settings.beat); !read) {
    err << Program << read.message() << "\n";
    return ExportSongRefused;
  }
  const SlotGrid grid = gridOf(scanned, song);
  // An RCP or G36 song's measures, whatever their lengths, become the
  // file's time signatures.
  if (song.format != SongFileFormat::Smf) {
    // The first track with notes sets the time signatures for the whole file, and the loop stops
    // there. If no track has notes, the signatures stay as the reader left them.
    for (const TimedTrack& t : song.tracks) {
      if (!t.hasNotes) continue;
      const SlotGrid measures =
          measureEndGrid(t.measureEnds, settings.beat, song.ticksPerQuarter, song.endTick(), false);
      song.timeSignatures = measureSignatures(measures, settings.beat, song.ticksPerQuarter);
      break;
    }
  }
  // Stays empty for ReserveMode::None, and the summary then shows no shares.
  ReservePlan plan;
  switch (o.reserve) {
    case ReserveMode::Plan:
      plan = plannedReserve(scanned, song, grid, o.steal, countTones(o.counting));
      break;
    case ReserveMode::Pattern0:
      plan = patternReserve(scanned, grid, 0);
      break;
    case ReserveMode::Pattern1:
      plan = patternReserve(scanned, grid, 1);
      break;
    case ReserveMode::None:
      break;
  }
  settings.reset = o.reset;
  settings.delayMs = o.delayMs;
  const ExportResult result = exportSong(song, plan, settings);
  // Messages left out are reported but do not fail the export.
  for (const DroppedMessage& d : result.dropped) {
    err << Program << o.song << ": left out: the song's " << d.what << " in track " << d.track
        << " at tick " << d.tick << "\n";
  }

  const std::string mid = o.output.empty() ? defaultOutputPath(o.song) : o.output;
  // Both outputs are checked before either is written, so a refused .syx path leaves no new .mid
  // behind.
  if (!mayWrite(o, files, mid, err)) return ExportWriteFailed;
  if (!o.syx.empty() && !mayWrite(o, files, o.syx, err)) return ExportWriteFailed;
  if (Status s = writeInOneStep(files, mid, result.smf, err); !s) {
    err << Program << s.message() << "\n";
    return ExportWriteFailed;
  }
  if (!o.syx.empty()) {
    std::vector<std::uint8_t> syx;
    for (const std::vector<std::uint8_t>& m : result.frontMessages)
      syx.insert(syx.end(), m.begin(), m.end());
    // The .mid is already in place here and stays there if this second write fails.
    if (Status s = writeInOneStep(files, o.syx, syx, err); !s) {
      err << Program << s.message() << "\n";
      return ExportWriteFailed;
    }
  }
  // With --hex, out carries nothing but the messages, since it is meant to be passed straight to
  // amidi -S; the summary is skipped, and warnings go to err.
  if (o.hex) {
    for (const std::vector<std::uint8_t>& m : result.frontMessages) out << hexLine(m) << "\n";
    return ExportDone;
  }
  out << mid << ": " << result.tracks << " tracks, reserve " << reserveName(o.reserve);
  if (!plan.sections.empty()) {
    out << " (";
    // The shares shown are those of the first section; a plan that changes later adds its number
    // of sections, as in ", 3 sections".
    for (int c = 0; c < PortParts; ++c) {
      out << (c == 0 ? "" : " ") << plan.sections.front().voices[c];
    }
    out << (plan.sections.size() > 1 ? ", " + std::to_string(plan.sections.size()) + " sections"
                                     : "")
        << ")";
  }
  out << ", reset " << (o.reset == ResetMode::Gs ? "gs" : "none");
  if (result.shift > 0) out << ", the song " << result.shift << " ticks later";
  out << "\n";
  if (!o.syx.empty()) out << o.syx << ": " << result.frontMessages.size() << " messages\n";
  return ExportDone;
}

}  // namespace zelt2
