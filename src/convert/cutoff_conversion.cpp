#include "convert/cutoff_conversion.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "rcp/rcp_file.h"
#include "rcp/rewrite.h"
#include "rcp/text_format.h"

namespace zelt2 {

namespace {

constexpr std::uint8_t NrpnLsbController = 98;
constexpr std::uint8_t RpnLsbController = 100;
constexpr std::uint8_t DataEntryController = 6;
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

constexpr std::size_t SetupMessageSize = 28;
constexpr std::size_t ControlMessageSize = 32;
constexpr std::uint32_t MaxTrackSize = 0xFFFF;

constexpr std::uint8_t Esc = 0x1B;

struct NrpnState {
  std::uint8_t nrpnLsb = 0;
  bool rpnSelected = false;
};

using SetupMessage = std::array<std::uint8_t, SetupMessageSize>;
using ControlMessage = std::array<std::uint8_t, ControlMessageSize>;

// clang-format off
SetupMessage cutoffSetupMessage(int block) {
  auto b = static_cast<std::uint8_t>(0x10 + block);
  return {cmd::Exclusive,    0, 0,    assignableCc2Number,
          cmd::Continuation, 0, 0x41, 0x10,
          cmd::Continuation, 0, 0x42, 0x12,
          cmd::Continuation, 0, 0x83, 0x40,
          cmd::Continuation, 0, b,    Cc2NumberParameter,
          cmd::Continuation, 0, 0x81, 0x84,
          cmd::Continuation, 0, 0xF7, 0xF7};
}

ControlMessage cutoffControlMessage(int block, std::uint8_t value, std::uint8_t step) {
  auto b = static_cast<std::uint8_t>(0x20 + block);
  return {cmd::Exclusive,    0,    0,              value,
          cmd::Continuation, 0,    0x41,           0x10,
          cmd::Continuation, 0,    0x42,           0x12,
          cmd::Continuation, 0,    0x83,           0x40,
          cmd::Continuation, 0,    b,              CutoffControlParameter,
          cmd::Continuation, 0,    0x81,           0x84,
          cmd::Continuation, 0,    0xF7,           0xF7,
          cmd::Control,      step, CutoffCcNumber, CutoffCcValue};
}
// clang-format on

void writeEvent(WriteStream& out, const RcpEvent& e) {
  const std::uint8_t b[EventSize] = {e.command, e.step, e.gate, e.velocity};
  out.write(b, EventSize);
}

// One track of pass 1; the size field is patched once the track is written.
Status convertTrack(ReadStream& in, WriteStream& out, int track, NrpnState& state) {
  StreamPos headerAt = out.position();
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  std::uint32_t count = TrackHeaderSize;
  const int block = cutoffPartBlock(header.channel());
  bool setupWritten = false;

  RcpEvent e;
  for (;;) {
    if (!readEvent(in, e)) return truncatedSong(in, track);
    if (e.command == cmd::Control) {
      if (e.gate == NrpnLsbController) {
        state.nrpnLsb = e.velocity;
        state.rpnSelected = false;
      } else if (e.gate == RpnLsbController) {
        state.rpnSelected = true;
      } else if (e.gate == DataEntryController && state.nrpnLsb == CutoffNrpnLsb &&
                 !state.rpnSelected && block >= 0) {
        if (!setupWritten) {
          SetupMessage setup = cutoffSetupMessage(block);
          out.write(setup.data(), setup.size());
          count += SetupMessageSize;
          setupWritten = true;
        }
        ControlMessage control = cutoffControlMessage(block, e.velocity, e.step);
        out.write(control.data(), control.size());
        count += ControlMessageSize;
        continue;
      }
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
                   "more than its size field can hold (%u)",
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
// measure `measure`; the walk starts at the track's first event. A measure
// ends at a measure end event, and a same-measure event is a measure of its
// own; one that comes straight after ordinary events first ends the measure
// those events belong to. A measure the track does not have gives 44.
// False when the file ends first. The offsets are kept in a table filled as
// far as the searches have gone, so each track is read once for them: a
// search stops where the measure starts and goes on from there unchanged.
struct MeasureOffsets {
  static constexpr int Measures = 1024;  // the 10-bit numbers a same-measure event holds
  std::array<std::uint32_t, Measures> offset{};
  int known = 0;            // offset[0 .. known - 1] are filled
  bool trackEnded = false;  // measures from known on do not exist
  // Where the search stopped, at the start of measure known - 1 (no
  // ordinary event of it read yet).
  StreamPos at = 0;
  std::uint32_t atOffset = TrackHeaderSize;
};

bool findMeasure(ReadStream& in, StreamPos firstEvent, int measure, MeasureOffsets& table,
                 std::uint32_t& offset) {
  if (table.known == 0) {
    table.offset[0] = TrackHeaderSize;
    table.known = 1;
    table.at = firstEvent;
    table.atOffset = TrackHeaderSize;
  }
  if (measure < table.known) {
    offset = table.offset[measure];
    return true;
  }
  if (table.trackEnded) {
    offset = TrackHeaderSize;
    return true;
  }
  in.seek(table.at);
  std::uint32_t at = table.atOffset;
  bool afterOrdinaryEvent = false;
  int count = table.known - 1;
  RcpEvent e;
  while (count != measure) {
    if (!readEvent(in, e)) return false;
    bool ends = false;
    switch (e.command) {
      case cmd::MeasureEnd:
        ends = true;
        at += EventSize;
        afterOrdinaryEvent = false;
        break;
      case cmd::SameMeasure:
        ends = true;
        if (afterOrdinaryEvent) {
          // Read this event again: the measure it stands for starts here.
          afterOrdinaryEvent = false;
          in.seek(in.position() - EventSize);
        } else {
          at += EventSize;
        }
        break;
      case cmd::TrackEnd:
        table.trackEnded = true;
        offset = TrackHeaderSize;
        return true;
      default:
        at += EventSize;
        afterOrdinaryEvent = true;
        break;
    }
    if (ends) {
      ++count;
      table.offset[count] = at;
      table.known = count + 1;
      table.at = in.position();
      table.atOffset = at;
    }
  }
  offset = at;
  return true;
}

Status relinkTrack(ReadStream& in, WriteStream& out, int track, bool debug, std::ostream& console) {
  TrackHeader header;
  if (!readTrackHeader(in, header)) return truncatedSong(in, track);
  out.write(header.bytes.data(), TrackHeaderSize);
  const StreamPos firstEvent = in.position();
  MeasureOffsets table;
  RcpEvent e;
  for (;;) {
    if (!readEvent(in, e)) return truncatedSong(in, track);
    if (e.command == cmd::SameMeasure) {
      const StreamPos next = in.position();
      const int measure = e.step + 256 * (e.gate & 3);
      std::uint32_t offset = 0;
      if (!findMeasure(in, firstEvent, measure, table, offset)) return truncatedSong(in, track);
      if (offset > 0xFFFF) {
        return Status::error(
            StatusKind::TooLarge,
            formatText("cannot convert the cutoff data of %s: measure %d of track %d lies %u "
                       "bytes into the track, more than a same-measure event can point at",
                       in.name().c_str(), measure, track, offset));
      }
      const auto word = static_cast<std::uint16_t>(offset | (e.gate & 3u));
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
  int channel = channelByte >= 0x10 ? channelByte - 0x10 : channelByte;
  if (channel >= 0x10) return -1;
  if (channel == 9) return 0;
  if (channel <= 8) return channel + 1;
  return channel;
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
    Status s = convertTrack(in, out, track, *state);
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

Status rewriteCutoffEvents(ReadStream& in, WriteStream& out, int trackCount, bool quiet,
                           std::ostream& console) {
  return runTrackStage(eventStage(trackCount, quiet), in, out, console);
}

Status relinkSameMeasures(ReadStream& in, WriteStream& out, int trackCount, bool quiet, bool debug,
                          std::ostream& console) {
  TrackStage stage = relinkStage(trackCount, quiet, debug);
  Status s = stage.begin(in, console);
  if (!s) return s;
  stage.begin = nullptr;
  std::array<std::uint8_t, RcpHeaderSize> header;
  if (!in.read(header.data(), header.size())) {
    if (!quiet) console << '\n';
    if (!in.status().isOk()) return in.status();
    return Status::error(StatusKind::Truncated, in.name() + " ends inside its header");
  }
  out.write(header.data(), header.size());
  return runTrackStage(stage, in, out, console);
}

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
