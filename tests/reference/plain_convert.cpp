// The converters' track stages event by event: every event read through
// readEvent (or read()) and written on its own, as the rules are written.

#include <memory>
#include <utility>

#include "convert/cutoff_conversion.h"
#include "convert/sc88_programs.h"
#include "convert/track_pass.h"
#include "convert/xg_bank.h"
#include "rcp/channels.h"
#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "rcp/measure_index.h"
#include "rcp/track.h"
#include "reference/plain_twins.h"
#include "text/text_format.h"

namespace zelt2::reference {

namespace {

// Copies one track and sets the value of each bank select LSB controller to 0. Events keep their
// length, so the size field copied with the header still holds. The track end event is written
// before the loop stops; input that ends earlier gives the truncated-song status.
Status xgTrack(ReadStream& in, WriteStream& out, int track) {
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  std::uint8_t e[EventSize];
  for (;;) {
    if (!in.read(e, EventSize)) return truncatedSong(in, track);
    if (e[0] == cmd::Control && e[2] == controller::BankSelectLsb) e[3] = 0;
    out.write(e, EventSize);
    if (isTrackEnd(e[0])) return Status::ok();
  }
}

// Falls back to bank 0 when the table knows no voice for this bank and program together; whether
// bank 0 has one is not checked.
std::uint8_t knownBankOrZero(const VoiceTable& table, std::uint8_t bank, std::uint8_t program) {
  return voiceEntry(table, bank, program) == VoiceUnknown ? 0 : bank;
}

// Changes bank and program values in place, so the track keeps its length. A bank select names no
// program, so it is judged by the last program number seen in the track, which is 0 before the
// first program event.
Status sc88Track(ReadStream& in, WriteStream& out, int track, const VoiceTable& table,
                 const RhythmPartFlags& flags) {
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  const int index = header.channelIndex();
  // The flag is read as signed: 0x01 to 0x7F mean rhythm, 0 and 0x80 to 0xFF do not. A negative
  // channel index is never rhythm.
  const bool rhythm =
      index >= 0 && static_cast<std::int8_t>(flags[static_cast<std::size_t>(index)]) > 0;
  // Entry 0 decides this for every track, whatever the track's own channel.
  const bool firstChannelMelodic = flags[0] == 0;
  std::uint8_t currentProgram = 0;
  std::uint8_t e[EventSize];
  for (;;) {
    if (!in.read(e, EventSize)) return truncatedSong(in, track);
    switch (e[0]) {
      case cmd::BankProgram:
        // Kept as the song wrote it: the drum set change below alters only the event, so a later
        // bank select is looked up with the original number.
        currentProgram = e[2];
        e[3] = knownBankOrZero(table, e[3], e[2]);
        if (rhythm) e[2] = baseDrumSet(e[2]);
        break;
      case cmd::Control:
        if (e[2] == controller::BankSelect && firstChannelMelodic) {
          e[3] = knownBankOrZero(table, e[3], currentProgram);
        }
        break;
      case cmd::Program:
        currentProgram = e[2];
        if (rhythm) e[2] = baseDrumSet(e[2]);
        break;
      default:
        break;
    }
    out.write(e, EventSize);
    if (isTrackEnd(e[0])) return Status::ok();
  }
}

constexpr std::uint8_t CutoffNrpnLsb = 0x20;
constexpr std::uint8_t CutoffCcValue = 86;
// Follows the selected assignable controller: a select of 0 gives 0x31, a select of 1 gives 0x31 +
// 16 = 0x41.
constexpr std::uint8_t CutoffControlParameter = 0x31 + 16 * cutoffCcSelect;
constexpr std::uint8_t Cc2NumberParameter = 0x20;
constexpr std::uint8_t Esc = 0x1B;

// One object serves all tracks of the stage, so a parameter selected in one track still holds at
// the start of the next.
struct NrpnState {
  std::uint8_t nrpnLsb = 0;
  // While set, a data entry is copied unchanged even if nrpnLsb still names the cutoff; the next
  // NRPN LSB clears it.
  bool rpnSelected = false;
};

// Replaces each cutoff data entry by an exclusive message and a control event and copies the rest.
// As the track may grow, its bytes are counted on the way and the size field is patched at the
// end.
Status cutoffTrack(ReadStream& in, WriteStream& out, int track, NrpnState& state) {
  const StreamPos headerAt = out.position();
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  std::uint32_t count = TrackHeaderSize;
  const int block = cutoffPartBlock(header.channel());
  bool setupWritten = false;
  RcpEvent e;
  for (;;) {
    if (!readEvent(in, e)) return truncatedSong(in, track);
    if (isControl(e, controller::NrpnLsb)) {
      state.nrpnLsb = controllerValue(e);
      state.rpnSelected = false;
    } else if (isControl(e, controller::RpnLsb)) {
      state.rpnSelected = true;
    } else if (isControl(e, controller::DataEntry) && state.nrpnLsb == CutoffNrpnLsb &&
               !state.rpnSelected && block >= 0) {
      const std::uint8_t marker[] = {gs::Value2Marker};
      // The setup goes out once per track, just before the first replacement. The flag also
      // records that the track was changed, which the size check below relies on.
      if (!setupWritten) {
        const GsExclusive setup =
            gsDataSet({gs::ParameterAddress, gsPartAddress(block), Cc2NumberParameter}, marker,
                      sizeof marker, 0, 0, assignableCc2Number);
        writeGsExclusive(out, setup);
        count += static_cast<std::uint32_t>(setup.size());
        setupWritten = true;
      }
      // The data byte is a marker that the second value of the exclusive event replaces on
      // playing; that value is the one from the data entry.
      const GsExclusive control =
          gsDataSet({gs::ParameterAddress, gsControllerAddress(block), CutoffControlParameter},
                    marker, sizeof marker, 0, 0, controllerValue(e));
      writeGsExclusive(out, control);
      const std::uint8_t number = cutoffCcSelect == 1 ? assignableCc1Number : assignableCc2Number;
      // Takes over the step of the replaced event so that its time is not lost. The controller
      // value is fixed because the cutoff itself travels in the exclusive message.
      writeEvent(out, {cmd::Control, e.step, number, CutoffCcValue});
      count += static_cast<std::uint32_t>(control.size() + EventSize);
      continue;
    }
    writeEvent(out, e);
    count += EventSize;
    if (isTrackEnd(e)) break;
  }
  // Without replacements the track is a plain copy, so an overlong one keeps the size field it
  // came with. Only a track that was changed is refused.
  if (count > MaxTrackSize && !setupWritten) return Status::ok();
  if (count > MaxTrackSize) {
    return Status::error(
        StatusKind::TooLarge,
        formatText("cannot convert the cutoff data of %s: track %d would be %u bytes long, "
                   "more than its size field can hold (%zu)",
                   in.name().c_str(), track, count, MaxTrackSize));
  }
  const StreamPos end = out.position();
  std::uint8_t size[2];
  writeU16(size, static_cast<std::uint16_t>(count));
  // The size field is the first two bytes of the track header. The seek back to the end is needed
  // because the next track is written from there.
  out.seek(headerAt);
  out.write(size, sizeof size);
  out.seek(end);
  return Status::ok();
}

// Points same-measure events at their measures again, since events inserted by the cutoff stage
// shift whatever follows them. Only bytes inside events change, so the copied header stays right.
Status relinkTrack(ReadStream& in, WriteStream& out, int track, bool debug, std::ostream& console) {
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  const StreamPos firstEvent = in.position();
  MeasureIndex index;
  RcpEvent e;
  for (;;) {
    if (!readEvent(in, e)) return truncatedSong(in, track);
    if (e.command == cmd::SameMeasure) {
      const StreamPos next = in.position();
      const int measure = sameMeasureTarget(e);
      // Offsets count from the track header: a measure 40 bytes after the first event gets
      // TrackHeaderSize + 40. A measure that is not found keeps this default, the first event.
      std::uint32_t offset = TrackHeaderSize;
      switch (findMeasureStart(in, firstEvent, measure, index)) {
        case MeasureSearch::Found:
          offset =
              static_cast<std::uint32_t>(TrackHeaderSize + (index.start[measure] - firstEvent));
          break;
        case MeasureSearch::Missing:
          break;
        case MeasureSearch::FileEnded:
          return truncatedSong(in, track);
      }
      if (offset > MaxTrackSize) {
        return Status::error(
            StatusKind::TooLarge,
            formatText("cannot convert the cutoff data of %s: measure %d of track %d lies %u "
                       "bytes into the track, more than a same-measure event can point at",
                       in.name().c_str(), measure, track, offset));
      }
      const std::uint16_t word = sameMeasureWord(e, static_cast<std::uint16_t>(offset));
      // Low byte first: a word of 0x1234 gives gate 0x34 and velocity 0x12.
      e.gate = static_cast<std::uint8_t>(word & 0xFF);
      e.velocity = static_cast<std::uint8_t>(word >> 8);
      if (debug) console << formatText("%x %x %x\n", offset, e.gate, e.velocity);
      // The search works on the same stream, so the copy must return to the event after this one.
      in.seek(next);
    }
    writeEvent(out, e);
    if (isTrackEnd(e)) return Status::ok();
  }
}

}  // namespace

RewriteJob xgBankRewriteJobPlain(int trackCount, std::ostream& console) {
  RewriteJob job;
  job.phase = "XG bank conversion";
  job.stages.push_back(eachTrackStage(
      trackCount, "GSbankCv ",
      [](int track, ReadStream& in, WriteStream& out) { return xgTrack(in, out, track); }));
  job.console = &console;
  job.marker = XgBankMarker;
  return job;
}

// The stage holds pointers to table and flags, not copies, so both must outlive the job, as must
// the console.
RewriteJob sc88RewriteJobPlain(int trackCount, const VoiceTable& table,
                               const RhythmPartFlags& flags, std::ostream& console) {
  RewriteJob job;
  job.phase = "SC-88 program conversion";
  const VoiceTable* t = &table;
  const RhythmPartFlags* f = &flags;
  job.stages.push_back(
      eachTrackStage(trackCount, "88ProgCv ", [t, f](int track, ReadStream& in, WriteStream& out) {
        return sc88Track(in, out, track, *t, *f);
      }));
  job.console = &console;
  job.marker = Program88Marker;
  return job;
}

RewriteJob cutoffRewriteJobPlain(int trackCount, bool quiet, bool debug, std::ostream& console) {
  // Held jointly by the begin and track callbacks, which live on in the job after this function
  // returns.
  auto state = std::make_shared<NrpnState>();
  TrackStage events;
  events.tracks = trackCount;
  events.quiet = quiet;
  events.begin = [quiet, state](const ReadStream&, std::ostream& c) {
    // Esc [s saves the cursor after the label and Esc [u returns to it, so the o marks of the
    // second stage overwrite the dots of the first.
    if (!quiet) c << "CF. Cv " << static_cast<char>(Esc) << "[s" << std::flush;
    *state = NrpnState{};
    return Status::ok();
  };
  events.track = [quiet, state](int track, ReadStream& in, WriteStream& out, std::ostream& c) {
    Status s = cutoffTrack(in, out, track, *state);
    if (s && !quiet) c << '.' << std::flush;
    return s;
  };
  // Must precede the relink callback, which captures debug by value.
  if (quiet) debug = false;
  TrackStage relink;
  relink.tracks = trackCount;
  relink.quiet = quiet;
  relink.begin = [quiet](const ReadStream&, std::ostream& c) {
    if (!quiet) c << static_cast<char>(Esc) << "[u" << std::flush;
    return Status::ok();
  };
  relink.track = [quiet, debug](int track, ReadStream& in, WriteStream& out, std::ostream& c) {
    Status s = relinkTrack(in, out, track, debug, c);
    if (s && !quiet) c << 'o' << std::flush;
    return s;
  };
  relink.end = [quiet](WriteStream&, std::ostream& c) {
    if (!quiet) c << " ok\n";
    return Status::ok();
  };
  RewriteJob job;
  job.phase = "cutoff conversion";
  // The order matters: relinking has to measure the tracks as the events stage leaves them.
  job.stages.push_back(std::move(events));
  job.stages.push_back(std::move(relink));
  job.console = &console;
  job.marker = CutoffMarker;
  return job;
}

}  // namespace zelt2::reference
