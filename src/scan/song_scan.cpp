/*
 * Reads one song file and turns it into a SongResult: a status, peaks, the slots over each
 * capacity, and findings. scanSong recognises the format, hands G36 and SMF songs and RCP songs on
 * measure or beat slots to scanTimedSong, and counts other RCP songs itself through countVoices.
 * The resulting map goes to summarise, which has to run before checkReserve because it sets
 * lastMeasure, while scanMessages and walkFindings add what they notice. A failure returns early
 * with its status and reason. The working tables are kept per thread, and the voice table is
 * shared by all threads.
 */
#include "scan/song_scan.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <ostream>

#include "count/count_engine.h"
#include "count/measure_voice_map.h"
#include "count/rhythm_parts.h"
#include "count/voice_table.h"
#include "formats/song_file_kind.h"
#include "io/byte_stream.h"
#include "rcp/event.h"
#include "rcp/gs_messages.h"
#include "rcp/header.h"
#include "rcp/rcp_file.h"
#include "rcp/system_messages.h"
#include "rcp/track.h"
#include "reserve/install_track_search.h"
#include "reserve/reserve_allocation.h"
#include "scan/sounding_scan.h"
#include "scan/timed_song_scan.h"
#include "settings/auto_setup.h"
#include "settings/count_setup.h"
#include "settings/title_text.h"
#include "song/rcp_song.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

// The tables one song's count needs, kept per thread between songs.
struct SongWork {
  // With two ports this holds parts 1-16; the second port's map is allocated apart, for that song
  // alone.
  MeasureVoiceMap map;
  CountWork count;
};

// The title as UTF-8: converted from Shift_JIS, or with every byte that is
// not ASCII shown as U+FFFD when it does not convert.
std::string titleAsUtf8(const std::string& padded) {
  // Editors fill the title field with blanks.
  const std::size_t end = padded.find_last_not_of(' ');
  // An empty or all-blank field becomes an empty title.
  const std::string title = end == std::string::npos ? std::string() : padded.substr(0, end + 1);
  std::string out;
  if (shiftJisToUtf8(title, out)) return out;
  // Whatever the failed conversion left in out is dropped before the fallback fills it.
  out.clear();
  for (char c : title) {
    // The cast matters where char is signed: the byte 0x83 would be negative there and pass for
    // ASCII. Bytes are judged one by one, so the pair 83 5C comes out as one replacement mark and
    // a backslash.
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

// Takes the whole song so that what was already filled in, such as the path, size and title, stays
// in the result beside the reason.
SongResult refused(SongResult song, SongStatus status, std::string reason) {
  song.status = status;
  song.reason = std::move(reason);
  return song;
}

// A read that failed: "cannot read: " and the cause (a status message is
// "cannot <action> <path>: <cause>").
SongResult readFailed(SongResult song, const Status& status) {
  const std::string& message = status.message();
  // The last ": " is the one searched for, because the path may hold one too: "cannot open a:
  // b.rcp: Permission denied" gives "Permission denied". A message without one is used whole.
  const std::size_t colon = message.rfind(": ");
  const std::string cause = colon == std::string::npos ? message : message.substr(colon + 2);
  return refused(std::move(song), SongStatus::CannotRead, "cannot read: " + cause);
}

// Tracks and channels are counted from 1 and slots from 0; -1 stands for a position that does not
// apply.
void addFinding(SongResult& song, const char* kind, int track, int slot, int channel,
                std::string text) {
  song.findings.push_back({kind, track, slot, channel, std::move(text)});
}

// One pass over the tracks as written (repeats are not unrolled): GS system
// messages the song sends itself, and tracks on the second port.
// reserveTrack: the reserve track zelt2 -S installed (0: none), whose
// Voice Reserve is not the song's own.
void scanMessages(ReadStream& in, int trackCount, int interval, int reserveTrack,
                  SongResult& song) {
  // Both flags start afresh at each track header, so a track gives at most one finding of each
  // kind.
  bool reserveMet = false;
  bool resetMet = false;
  const auto onTrack = [&](int track, const TrackHeader& header) {
    // With 32 parts, channel 3 on the second port is reported as part 19. With 16 parts it falls
    // together with channel 3 of the first port, and the text says so.
    if (onSecondOutput(header.channel())) {
      const int channel = header.channelIndex() + 1;
      addFinding(song, "second-port-channel", track, -1, channel,
                 song.parts == TwoPortParts
                     ? formatText("channel byte %d, on the second port: part %d", header.channel(),
                                  channel + PortParts)
                     : formatText("channel byte %d, on the second port: counted as the same "
                                  "channel of the first",
                                  header.channel()));
    }
    if (track == reserveTrack) {
      addFinding(song, "installed-reserve", track, -1, -1,
                 "holds the Voice Reserve that zelt2 -S installed; the song is counted "
                 "without it, as a re-run of zelt2 -S counts it");
    }
    // Starting the installed track as if its reserve had been met keeps its Voice Reserve from
    // being reported as the song's own.
    reserveMet = track == reserveTrack;
    resetMet = false;
  };
  const auto onMessage = [&](const SystemMessageAt& m) {
    const long at = m.tick;
    const int track = m.track;
    // With an interval of 192, tick 400 falls in slot 2. Ticks past the end of the map are put in
    // its last slot. The interval divides, so it must not be 0.
    const int slot = static_cast<int>(std::min<long>(at / interval, MeasureSlots - 1));
    if (m.message == GsSystemMessage::VoiceReserve && !reserveMet) {
      reserveMet = true;
      const GsAddress& a = gs::VoiceReserveAddress;
      addFinding(song, "voice-reserve-in-song", track, slot, -1,
                 formatText("sends its own Voice Reserve (%02X %02X %02X) at tick %ld", a.high,
                            a.middle, a.low, at));
    } else if ((m.message == GsSystemMessage::GsReset ||
                m.message == GsSystemMessage::SystemModeSet) &&
               at > 0 && !resetMet) {
      // Set only by a reset after tick 0: one at tick 0 is passed over, and a later one in the
      // same track is still reported.
      resetMet = true;
      addFinding(
          song, "reset-after-start", track, slot, -1,
          formatText("sends a %s at tick %ld, after the first tick: it undoes an installed "
                     "Voice Reserve",
                     m.message == GsSystemMessage::GsReset ? "GS reset" : "system mode set", at));
    }
  };
  // Nothing is returned from here; scanSong tests the stream's status once the findings are
  // gathered.
  walkSystemMessages(in, trackCount, onTrack, onMessage);
}

// The map's rows; with portB (two ports), parts 17-32 come from it.
void summarise(const MeasureVoiceMap& map, const MeasureVoiceMap* portB, const ScanOptions& options,
               SongResult& song) {
  // The port that ends later sets the length, and the bound keeps every slot inside the map.
  const int last = std::min<int>(
      portB != nullptr ? std::max(map.lastMeasure, portB->lastMeasure) : map.lastMeasure,
      MeasureSlots - 1);
  song.lastMeasure = last;
  song.over.clear();
  // Each capacity starts with no slot over it and -1 as its first such slot.
  for (int capacity : options.capacities) song.over.push_back({capacity, 0, -1});
  // Below the sum of a silent slot, so that slot 0 becomes the peak of a song in which nothing
  // sounds.
  song.peakSum = -1;
  for (int slot = 0; slot <= last; ++slot) {
    int sum = 0;
    std::array<std::int8_t, 16> row{};
    std::vector<std::int8_t> wide;
    for (int c = 0; c < ChannelCount; ++c) {
      // Counts are signed 8-bit.
      const int cell = map.cell(c, slot);  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
      row[c] = static_cast<std::int8_t>(cell);
      sum += cell;
      ChannelPeak& peak = song.channels[c];
      // Strictly greater, so the first slot that reaches the peak is the one kept.
      if (cell > peak.peak) peak = {cell, slot};
    }
    if (portB != nullptr) {
      wide.assign(row.begin(), row.end());
      for (int c = 0; c < ChannelCount; ++c) {
        // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
        const int cell = portB->cell(c, slot);
        wide.push_back(static_cast<std::int8_t>(cell));
        sum += cell;
        // The second port's channels follow the first port's, so its channel 1 is part 17.
        ChannelPeak& peak = song.channels[PortParts + c];
        if (cell > peak.peak) peak = {cell, slot};
      }
    }
    if (sum > song.peakSum) {
      song.peakSum = sum;
      song.peakSlot = slot;
    }
    const std::int8_t* cells = portB != nullptr ? wide.data() : row.data();
    const int parts = portB != nullptr ? TwoPortParts : ChannelCount;
    const std::int8_t most = *std::max_element(cells, cells + parts);
    for (CapacityOver& over : song.over) {
      // A sum equal to the capacity still fits.
      if (sum <= over.capacity) continue;
      ++over.slots;
      if (over.first < 0) over.first = slot;
      // Every part that ties for the highest count of the slot is blamed. With a capacity of 24
      // and parts at 10, 10 and 8, the sum of 28 is over and the first two gain one each.
      for (int c = 0; c < parts; ++c) over.blame[c] += cells[c] == most ? 1 : 0;
    }
    if (keepsMap(options)) {
      song.map.push_back(row);
      // wide gives up its contents here, so this stays after the blame loop, which reads them
      // through cells. The map, wideMap and sums grow by one entry per slot and so share the slot
      // as their index.
      if (portB != nullptr) song.wideMap.push_back(std::move(wide));
      song.sums.push_back(sum);
    }
  }
}

// Counts the tracks of one port only: the other port's tracks are left
// out of the map of tracks.
TrackMap portTracks(const TrackMap& all, bool secondPort) {
  // Tracks of the other port are blanked, not removed, so that track numbers in the count's notes
  // still match the song's.
  TrackMap port = all;
  for (int i = 0; i < all.tracks; ++i) {
    if (onSecondOutput(all.channel[i]) != secondPort) port.channel[i] = NoTrackChannel;
  }
  return port;
}

// The reserve of the pattern in force, slot by slot, and the channels
// given fewer voices than they need.
void checkReserve(const MeasureVoiceMap& map, const ScanOptions& options, SongResult& song) {
  // The pattern is a signed number; NoReservePattern when none is in force.
  // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
  const int pattern = song.settings.reservePattern;
  // Any other value, NoReservePattern (-1) included, leaves the song without reserve rows and
  // findings.
  if (pattern != 0 && pattern != 1) return;
  struct Under {
    int first = -1;
    int need = 0;
    int given = 0;
    int slots = 0;
  };
  std::array<Under, 16> under{};
  // Serves both callbacks of forEachReserveMeasure below. The first also notes its slot in
  // reserveStarts; the second only covers.
  auto cover = [&](int slot, const ReserveAllocation& given) {
    for (int c = 0; c < ChannelCount; ++c) {
      const int need = reserveNeed(map, c, slot);
      if (need <= given[c]) continue;
      Under& u = under[c];
      // The first short slot fixes the need and the share that the text tells. It starts at 0
      // slots because the next line counts it.
      if (u.first < 0) u = {slot, need, given[c], 0};
      ++u.slots;
    }
    if (keepsMap(options)) {
      std::array<std::int8_t, 16> row{};
      std::copy(given.begin(), given.end(), row.begin());
      song.reserve.push_back(row);
    }
  };
  // These are the settings after the song's memo was applied, so scanSong has to set song.settings
  // before this call.
  ReserveSettings reserve;
  reserve.pattern = pattern;
  reserve.interval = song.settings.interval;
  reserve.voiceCapacity = song.settings.voiceCapacity;
  reserve.priority = song.settings.priorityOrder;
  forEachReserveMeasure(
      map, reserve, song.lastMeasure,
      [&](int slot, const ReserveAllocation& shares) {
        if (keepsMap(options)) song.reserveStarts.push_back(slot);
        cover(slot, shares);
      },
      cover);
  for (int c = 0; c < ChannelCount; ++c) {
    const Under& u = under[c];
    if (u.first < 0) continue;
    std::string text =
        formatText("needs %d voices but reserve pattern %d gives it %d", u.need, pattern, u.given);
    // The first short slot is already told by the finding's position: a channel short in slots 4,
    // 5 and 9 reads "2 more slots".
    if (u.slots > 1) text += formatText(" (and too few in %d more slots)", u.slots - 1);
    song.findings.push_back({"under-reserved", -1, u.first, c + 1, text});
  }
}

void walkFindings(const CountWork& work, int trackCount, const RunSettings& settings,
                  const ModuleTones* tones, SongResult& song) {
  const WalkNotes& notes = work.notes;
  // The count numbers tracks and channels from 0 and findings number them from 1, hence the
  // additions below.
  for (int i = 0; i < notes.stopCount; ++i) {
    const WalkNotes::Stop& s = notes.stops[i];
    const bool limit = s.how == WalkEnd::Limit;
    addFinding(song, "walk-stopped", s.track + 1, s.slot, s.channel + 1,
               limit ? std::string("the count stopped at the measure limit: later slots are not "
                                   "counted")
                     : std::string("the count stopped in a loop in which no time passes"));
  }
  for (int i = 0; i < notes.unknownCount; ++i) {
    // With a module's tones: what the module lacks; with the voice table:
    // what it does not know.
    const WalkNotes::Unknown& u = notes.unknowns[i];
    Finding f{tones ? "no-tone" : "unknown-voice", u.track + 1, u.slot, -1, ""};
    int part = -1;  // 1-32 with two ports
    // The guard keeps the lookup inside the track map; a track beyond it, or one without a
    // channel, leaves the finding's channel at -1.
    if (u.track < static_cast<int>(work.trackMap.channel.size())) {
      const std::uint8_t channelByte = work.trackMap.channel[u.track];
      const int channel = channelFromTrackByte(channelByte);
      if (channel >= 0) f.channel = channel + 1;
      // Channel 10 on the second port becomes part 26, but only when the song is counted with 32
      // parts.
      part = f.channel + (song.parts == TwoPortParts && onSecondOutput(channelByte) ? 16 : 0);
    }
    f.text = tones ? noToneText(*tones, part, u.track, u.bank, u.program, u.drum, u.toneMap,
                                slotLabel(song, u.slot))
                   : formatText(
                         "plays bank %d program %d, which the voice table does not know: "
                         "counted as %d voices a note",
                         u.bank, u.program, settings.unknownProgramVoices);
    song.findings.push_back(f);
  }
  const TrackMap& map = work.trackMap;
  // A cut track is itself the last one mapped, so its number is map.tracks. Otherwise the first
  // absent track is named: with 5 of 18 tracks mapped, that is track 6.
  if (map.lastIsCut) {
    addFinding(song, "ends-inside-track", map.tracks, -1, -1,
               "the song ends inside this track, before its end event");
  } else if (map.tracks < trackCount) {
    addFinding(song, "ends-inside-track", map.tracks + 1, -1, -1,
               formatText("the song ends before this track, after %d of its %d tracks", map.tracks,
                          trackCount));
  }
}

}  // namespace

// Gives "12" on measure slots and "12.3" on beat slots. Fixed slots, and slots outside the table
// of measures, are numbered from 1, so slot 0 reads "1".
std::string slotLabel(const SongResult& song, int slot) {
  const auto at = static_cast<std::size_t>(slot);
  if (song.slotKind != SlotKind::Fixed && slot >= 0 && at < song.slotMeasures.size()) {
    std::string label = std::to_string(song.slotMeasures[at]);
    if (song.slotKind == SlotKind::Beat && at < song.slotBeats.size()) {
      label += "." + std::to_string(song.slotBeats[at]);
    }
    return label;
  }
  return std::to_string(slot + 1);
}

const char* slotKindName(SlotKind kind) {
  switch (kind) {
    case SlotKind::Measure:
      return "measure";
    case SlotKind::Beat:
      return "beat";
    case SlotKind::Fixed:
      break;
  }
  return "ticks";
}

const VoiceTable& scanVoiceTable() {
  // Parsed on first use. The language runs the initialiser of a static local once even when
  // several threads arrive together, and the table is const afterwards.
  static const VoiceTable table = [] {
    VoiceTable t;
    parseVoiceTable(t);
    return t;
  }();
  return table;
}

// Concerns the song as a whole, hence no track, slot or channel.
Finding controlFileFinding(const std::string& file) {
  return {"control-file", -1, -1, -1,
          formatText("the header names the GSD control file %s: it sets up the module before "
                     "the song (its Voice Reserve included), and the scan does not read it",
                     file.c_str())};
}

// An entry exists for each capacity even when nothing exceeds it, so the slot counts are tested
// and not whether the list is empty.
bool SongResult::overAny() const {
  return std::any_of(over.begin(), over.end(), [](const CapacityOver& o) { return o.slots > 0; });
}

std::string statusText(const SongResult& song) {
  return song.ok() ? "ok" : song.reason;
}

SongResult scanSong(const std::string& path, const ScanOptions& options, FileSystem& files) {
  SongResult song;
  song.path = path;
  Result<OpenedSong> file = files.openForReading(path);
  if (!file) {
    const Status& opened = file.status();
    // Files that are not regular and link loops are picked out first, as each has a status of its
    // own; other failures to open become CannotRead.
    if (opened.kind() == StatusKind::Refused) {
      return refused(song, SongStatus::NotRegular, "not a regular file");
    }
    if (opened.osError() == ELOOP) return refused(song, SongStatus::LinkLoop, "symbolic link loop");
    return readFailed(song, opened);
  }
  song.bytes = file->facts.size;

  ReadStream in(std::move(file->source));
  const RcpHeader header = readRcpHeader(in);
  if (!in.status()) return readFailed(song, in.status());
  song.parts = partsFor(options);
  // G36 and SMF songs by their first bytes, read by their own readers.
  switch (recogniseSong(header.image.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                 SongKindBytes, song.bytes)))) {
    case SongFileKind::G36:
      song.format = "g36";
      return scanTimedSong(in, std::move(song), TimedFormat::G36, options);
    case SongFileKind::Smf:
      song.format = "smf";
      return scanTimedSong(in, std::move(song), TimedFormat::Smf, options);
    case SongFileKind::Rcp:
    case SongFileKind::Unknown:
      break;
  }
  switch (songFormOf(header)) {
    case SongForm::Song:
      // Refused as zelt2 refuses it.
      if (std::string tooLarge = songSizeRefusal(song.bytes); !tooLarge.empty()) {
        return refused(song, SongStatus::TooLarge, std::move(tooLarge));
      }
      break;
    case SongForm::Empty:
      return refused(song, SongStatus::Empty, "empty file");
    case SongForm::Rcp3:
      return refused(song, SongStatus::Rcp3, "RCP3.0 format not supported");
    case SongForm::NotRcp:
      return refused(song, SongStatus::NotSong, "not a song (RCP, G36 or Standard MIDI File)");
    case SongForm::Truncated:
      return refused(song, SongStatus::Truncated,
                     formatText("truncated: %llu bytes, shorter than the 1414-byte header",
                                static_cast<unsigned long long>(song.bytes)));
  }
  song.title = titleAsUtf8(header.title);
  song.tracks = header.trackCount;

  // A stream without a buffer discards what the counting routines print; the scan reports through
  // findings instead.
  std::ostream quiet(nullptr);
  RunSettings s = baseRunSettings(options);
  const std::string line = header.autoSetupLine();
  // Worked out before applyAutoSetup, which is handed s to change. A line shorter than three
  // characters does not match.
  song.autoSetupApplied = s.autoSetup && line.compare(0, 3, "@V2") == 0;
  applyAutoSetup(line, s, quiet);
  in.seek(FirstTrackPosition);
  song.settings = s;
  // Slots on the song's measures: the timed walk lays them (the classic
  // count has fixed slots).
  if (options.slots.mode == SlotMode::Measure || options.slots.mode == SlotMode::Beat) {
    // The settings go along with the memo already applied, unlike the G36 and SMF calls above,
    // which pass none.
    return scanTimedSong(in, std::move(song), TimedFormat::Rcp, options, &s);
  }
  RhythmPartFlags& rhythm = song.rhythmByChannel;
  rhythm = s.rhythmPartFlags;
  if (Result<bool> scanned = scanRhythmParts(in, header.trackCount, rhythm, false, quiet);
      !scanned) {
    return readFailed(song, scanned.status());
  }
  // Has to follow the rhythm scan, which is given the flags in GS block order; from here on they
  // are indexed by channel.
  toChannelOrder(rhythm);

  thread_local std::unique_ptr<SongWork> work;
  if (!work) work = std::make_unique<SongWork>();
  // The tables outlive the song, so the map is emptied here and no cell of the thread's previous
  // song remains.
  work->map = MeasureVoiceMap{};
  // A reserve track that zelt2 -S installed is passed over, as its re-run
  // passes over the track it replaces.
  const Result<int> reserveTrack = findInstalledReserve(in, header.trackCount);
  if (!reserveTrack) return readFailed(song, reserveTrack.status());
  CountSettings counting = countSettingsFor(s, rhythm);
  // 0 means that no track is passed over.
  counting.passOverTrack = *reserveTrack;
  counting.tones = countTones(options);
  // Two ports: the classic count once per port, the second port's tracks
  // counted as parts 17-32.
  std::unique_ptr<MeasureVoiceMap> portB;
  if (song.parts == TwoPortParts) {
    TrackMap all;
    mapTracks(in, header.trackCount, all);
    const TrackMap a = portTracks(all, false);
    const TrackMap b = portTracks(all, true);
    portB = std::make_unique<MeasureVoiceMap>();
    // Both ports are counted with the same work->count, so the second port's notes are copied
    // aside before the first port's run uses it again.
    const Status countedB = countVoices(in, header.trackCount, counting, scanVoiceTable(), *portB,
                                        quiet, work->count, &b);
    if (!countedB) return readFailed(song, countedB);
    const WalkNotes notesB = work->count.notes;
    const Status countedA = countVoices(in, header.trackCount, counting, scanVoiceTable(),
                                        work->map, quiet, work->count, &a);
    if (!countedA) return readFailed(song, countedA);
    WalkNotes& notes = work->count.notes;
    // The second port's notes are appended to those of the first, so that walkFindings sees one
    // list for the whole song.
    for (int i = 0; i < notesB.stopCount; ++i) {
      const WalkNotes::Stop& x = notesB.stops[i];
      notes.addStop(x.track, x.channel, x.slot, x.how);
    }
    for (int i = 0; i < notesB.unknownCount; ++i) {
      const WalkNotes::Unknown& u = notesB.unknowns[i];
      notes.addUnknown(u.track, u.slot, u.bank, u.program, u.drum, u.toneMap);
    }
    // walkFindings looks up the channel bytes of tracks on both ports, so it needs the map in
    // which neither port is blanked.
    work->count.trackMap = all;
  } else {
    const Status counted = countVoices(in, header.trackCount, counting, scanVoiceTable(), work->map,
                                       quiet, work->count);
    if (!counted) return readFailed(song, counted);
  }
  // The stream's own status is tested as well, before any figure is drawn from the maps.
  if (!in.status()) {
    return readFailed(song, in.status());
  }

  summarise(work->map, portB.get(), options, song);
  // Uses the interval of the count, so that a message's slot matches the slots of the map.
  scanMessages(in, header.trackCount, s.interval, *reserveTrack, song);
  walkFindings(work->count, header.trackCount, s, counting.tones, song);
  if (const std::string gsd = header.gsdFile(); !gsd.empty()) {
    song.findings.push_back(controlFileFinding(gsd));
  }
  // With two ports this looks at parts 1-16, the map of the first port.
  checkReserve(work->map, options, song);
  // scanMessages has read the tracks again, and a read that failed there shows up here.
  if (!in.status()) {
    return readFailed(song, in.status());
  }
  // options.advise is looked at only inside this branch, so it has an effect only when the model
  // is Sounding too.
  if (options.model == CountModel::Sounding) {
    // The sounding model plays the song as a timed song on the same slots:
    // a stream of its events, or with --advise (which plays it many times)
    // the song held whole.
    in.seek(0);
    if (!options.advise) {
      Result<std::unique_ptr<RcpTimedStream>> stream = RcpTimedStream::open(in);
      if (!stream) return readFailed(song, stream.status());
      const TimedSong& outline = (*stream)->outline();
      // Built on the same interval as the classic count, so that a slot number means the same
      // ticks in both and the reserve per slot lines up.
      const SlotGrid grid = fixedGrid(s.interval, outline.endTick());
      addSoundingCount(outline, **stream, grid, reservePerSlot(work->map, s, song.lastMeasure),
                       options, song);
      return song;
    }
    Result<RcpTimedSong> timed = readRcpTimed(in);
    if (!timed) return readFailed(song, timed.status());
    const SlotGrid grid = fixedGrid(s.interval, timed->song.endTick());
    addSoundingCount(timed->song, grid, reservePerSlot(work->map, s, song.lastMeasure), options,
                     song);
    // The advice gets the classic count's map beside the timed song; with two ports that is the
    // first port's map.
    addAdvice(timed->song, grid, &work->map, options, song);
  }
  return song;
}

}  // namespace zelt2
