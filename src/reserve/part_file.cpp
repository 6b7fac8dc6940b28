/*
 * Settles every refusal before the first byte goes out, then sends the fixed header and the body
 * through one stream. The length field precedes the body, so the size comes from reserveBodyLength
 * rather than from what was written; that count and writeReserveBody must agree byte for byte, or
 * the field misstates the body.
 */
#include "reserve/part_file.h"

#include "rcp/event.h"
#include "text/text_format.h"

namespace zelt2 {

Status writePartFile(WriteStream& out, const MeasureVoiceMap& map,
                     const ReserveSettings& settings) {
  if (settings.pattern != 0 && settings.pattern != 1) {
    out.close();
    return Status::error(StatusKind::Refused,
                         formatText("cannot write %s: reserve pattern %d is neither 0 nor 1",
                                    out.name().c_str(), settings.pattern));
  }
  const std::size_t length = reserveBodyLength(map, settings);
  // Must come before the cast to u16 below, which would drop the high bits of a larger length.
  if (length > MaxU16Field) {
    out.close();
    return Status::error(
        StatusKind::TooLarge,
        formatText("cannot write %s: the reserve of %d measure slots is %zu bytes long, more "
                   "than the %zu a part file can hold",
                   out.name().c_str(), map.lastMeasure + 1, length, MaxU16Field));
  }
  std::uint8_t header[PartFileHeaderSize];
  for (std::size_t i = 0; i < PartFileMagicSize; ++i) {
    header[i] = static_cast<std::uint8_t>(PartFileMagic[i]);
  }
  header[PartFileMagicSize] = PartFileVersion;
  writeU16(header + PartFileMagicSize + 1, static_cast<std::uint16_t>(length));
  out.write(header, PartFileHeaderSize);
  writeReserveBody(out, map, settings);
  return out.close();
}

}  // namespace zelt2
