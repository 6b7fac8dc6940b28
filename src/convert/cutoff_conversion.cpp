#include "convert/cutoff_conversion.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "rcp/channels.h"
#include "rcp/event.h"
#include "rcp/gs_exclusive.h"
#include "rcp/header.h"
#include "rcp/measure_index.h"
#include "rcp/rewrite.h"
#include "rcp/track.h"
#include "text/text_format.h"

namespace zelt2 {

namespace {

// NRPN LSB 0x20: TVF cutoff frequency.
constexpr std::uint8_t CutoffNrpnLsb = 0x20;
// Value of the controller change that follows each control message.
constexpr std::uint8_t CutoffCcValue = 86;

constexpr std::uint8_t CutoffCcNumber =
    cutoffCcSelect == 1 ? assignableCc1Number : assignableCc2Number;
// Controller parameter 0x31 + 16 x select: 0x51 is CC2 TVF cutoff control.
constexpr std::uint8_t CutoffControlParameter = 0x31 + 16 * cutoffCcSelect;
// Part parameter 0x20: the controller number of CC2.
constexpr std::uint8_t Cc2NumberParameter = 0x20;

constexpr std::uint8_t Esc = 0x1B;

struct NrpnState {
  std::uint8_t nrpnLsb = 0;
  bool rpnSelected = false;
};

// Part parameter 0x20 of the block = the value of the exclusive event's
// velocity byte (17): CC2 is controller 17.
GsExclusive cutoffSetupMessage(int block) {
  const std::uint8_t data[] = {gs::Value2Marker};
  return gsDataSet({gs::ParameterAddress, gsPartAddress(block), Cc2NumberParameter}, data,
                   sizeof data, 0, 0, assignableCc2Number);
}

// Controller parameter 0x51 of the block (CC2 TVF cutoff control) = value.
GsExclusive cutoffControlMessage(int block, std::uint8_t value) {
  const std::uint8_t data[] = {gs::Value2Marker};
  return gsDataSet({gs::ParameterAddress, gsControllerAddress(block), CutoffControlParameter}, data,
                   sizeof data, 0, 0, value);
}

// One track of pass 1; the size field is patched once the track is written.
Status convertCutoffTrack(ReadStream& in, WriteStream& out, int track, NrpnState& state) {
  StreamPos headerAt = out.position();
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  std::uint32_t count = TrackHeaderSize;
  const int block = cutoffPartBlock(header.channel());
  bool setupWritten = false;

  RcpEvent e;
  for (;;) {
    // The events that neither change the NRPN state nor are converted go
    // over a window at a time.
    count += static_cast<std::uint32_t>(copyEventsUntil(in, out, [](const std::uint8_t* b) {
      return b[0] == cmd::Control && (b[2] == controller::NrpnLsb || b[2] == controller::RpnLsb ||
                                      b[2] == controller::DataEntry);
    }));
    if (!readEvent(in, e)) return truncatedSong(in, track);
    if (isControl(e, controller::NrpnLsb)) {
      state.nrpnLsb = controllerValue(e);
      state.rpnSelected = false;
    } else if (isControl(e, controller::RpnLsb)) {
      state.rpnSelected = true;
    } else if (isControl(e, controller::DataEntry) && state.nrpnLsb == CutoffNrpnLsb &&
               !state.rpnSelected && block >= 0) {
      if (!setupWritten) {
        const GsExclusive setup = cutoffSetupMessage(block);
        writeGsExclusive(out, setup);
        count += static_cast<std::uint32_t>(setup.size());
        setupWritten = true;
      }
      const GsExclusive control = cutoffControlMessage(block, controllerValue(e));
      writeGsExclusive(out, control);
      // The controller change keeps the step of the data entry it replaces.
      writeEvent(out, {cmd::Control, e.step, CutoffCcNumber, CutoffCcValue});
      count += static_cast<std::uint32_t>(control.size() + EventSize);
      continue;
    }
    writeEvent(out, e);
    count += EventSize;
    if (isTrackEnd(e)) break;
  }

  // A track already too long for its size field, with nothing converted,
  // keeps the field it had: refusing the song for a track the conversion
  // does not touch would help no one.
  if (count > MaxTrackSize && !setupWritten) return Status::ok();
  if (count > MaxTrackSize) {
    return Status::error(
        StatusKind::TooLarge,
        formatText("cannot convert the cutoff data of %s: track %d would be %u bytes long, "
                   "more than its size field can hold (%zu)",
                   in.name().c_str(), track, count, MaxTrackSize));
  }
  StreamPos end = out.position();
  std::uint8_t size[2];
  writeU16(size, static_cast<std::uint16_t>(count));
  out.seek(headerAt);
  out.write(size, sizeof size);
  out.seek(end);
  return Status::ok();
}

// The offset, from the start of the track header, of the first event of
// measure `measure` (rcp/measure_index.h), or 44 for a measure the track
// does not have. False when the file ends first. index belongs to the track,
// so each track is read once for its measures.
bool measureOffset(ReadStream& in, StreamPos firstEvent, int measure, MeasureIndex& index,
                   std::uint32_t& offset) {
  switch (findMeasureStart(in, firstEvent, measure, index)) {
    case MeasureSearch::Found:
      offset = static_cast<std::uint32_t>(TrackHeaderSize + (index.start[measure] - firstEvent));
      return true;
    case MeasureSearch::Missing:
      offset = TrackHeaderSize;
      return true;
    case MeasureSearch::FileEnded:
      break;
  }
  return false;
}

Status relinkTrack(ReadStream& in, WriteStream& out, int track, bool debug, std::ostream& console) {
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  const StreamPos firstEvent = in.position();
  MeasureIndex index;
  RcpEvent e;
  for (;;) {
    // Every event but the same-measure ones goes over a window at a time.
    copyEventsUntil(in, out, [](const std::uint8_t* b) { return b[0] == cmd::SameMeasure; });
    if (!readEvent(in, e)) return truncatedSong(in, track);
    if (e.command == cmd::SameMeasure) {
      const StreamPos next = in.position();
      const int measure = sameMeasureTarget(e);
      std::uint32_t offset = 0;
      if (!measureOffset(in, firstEvent, measure, index, offset)) return truncatedSong(in, track);
      if (offset > MaxTrackSize) {
        return Status::error(
            StatusKind::TooLarge,
            formatText("cannot convert the cutoff data of %s: measure %d of track %d lies %u "
                       "bytes into the track, more than a same-measure event can point at",
                       in.name().c_str(), measure, track, offset));
      }
      const std::uint16_t word = sameMeasureWord(e, static_cast<std::uint16_t>(offset));
      e.gate = static_cast<std::uint8_t>(word & 0xFF);
      e.velocity = static_cast<std::uint8_t>(word >> 8);
      if (debug) console << formatText("%x %x %x\n", offset, e.gate, e.velocity);
      in.seek(next);
    }
    writeEvent(out, e);
    if (isTrackEnd(e)) return Status::ok();
  }
}

}  // namespace

int cutoffPartBlock(std::uint8_t channelByte) {
  const int channel = channelFromTrackByte(channelByte);
  return channel < 0 ? -1 : blockFromChannel(channel);
}

namespace {

TrackStage eventStage(int trackCount, bool quiet) {
  auto state = std::make_shared<NrpnState>();
  TrackStage stage;
  stage.tracks = trackCount;
  stage.quiet = quiet;
  stage.begin = [quiet, state](const ReadStream&, std::ostream& console) {
    if (!quiet) console << "CF. Cv " << static_cast<char>(Esc) << "[s" << std::flush;
    *state = NrpnState{};
    return Status::ok();
  };
  stage.track = [quiet, state](int track, ReadStream& in, WriteStream& out, std::ostream& console) {
    Status s = convertCutoffTrack(in, out, track, *state);
    if (s && !quiet) console << '.' << std::flush;
    return s;
  };
  return stage;
}

// Pass 2 without its header: the rewrite chain copies the header of the
// pass-1 file in front of it.
TrackStage relinkStage(int trackCount, bool quiet, bool debug) {
  // Front-end mode prints nothing at all, debug lines included.
  if (quiet) debug = false;
  TrackStage stage;
  stage.tracks = trackCount;
  stage.quiet = quiet;
  stage.begin = [quiet](const ReadStream&, std::ostream& console) {
    if (!quiet) console << static_cast<char>(Esc) << "[u" << std::flush;
    return Status::ok();
  };
  stage.track = [quiet, debug](int track, ReadStream& in, WriteStream& out, std::ostream& console) {
    Status s = relinkTrack(in, out, track, debug, console);
    if (s && !quiet) console << 'o' << std::flush;
    return s;
  };
  stage.end = [quiet](WriteStream&, std::ostream& console) {
    if (!quiet) console << " ok\n";
    return Status::ok();
  };
  return stage;
}

}  // namespace

RewriteJob cutoffRewriteJob(int trackCount, bool quiet, bool debug, std::ostream& console) {
  RewriteJob job;
  job.phase = "cutoff conversion";
  job.stages.push_back(eventStage(trackCount, quiet));
  job.stages.push_back(relinkStage(trackCount, quiet, debug));
  job.console = &console;
  job.marker = CutoffMarker;
  return job;
}

}  // namespace zelt2
