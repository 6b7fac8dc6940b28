/*
 * Builds GS data set messages as track events and works out the bytes a module receives for them.
 * Building leaves the markers in place; receivedMessage resolves them, taking the two values from
 * the first event and the message bytes from the rest.
 */
#include "rcp/gs_exclusive.h"

namespace zelt2 {

GsExclusive gsDataSet(GsAddress address, const std::uint8_t* data, std::size_t dataSize,
                      std::uint8_t step, std::uint8_t value1, std::uint8_t value2) {
  std::array<std::uint8_t, 2 * (GsExclusive::MaxEvents - 1)> bytes{};
  std::size_t n = 0;
  for (std::uint8_t b : gs::DataSetHeader) bytes[n++] = b;
  bytes[n++] = gs::ChecksumStart;
  bytes[n++] = address.high;
  bytes[n++] = address.middle;
  bytes[n++] = address.low;
  for (std::size_t i = 0; i < dataSize && i < gs::MaxData; ++i) bytes[n++] = data[i];
  bytes[n++] = gs::ChecksumMarker;
  bytes[n++] = gs::EndOfExclusive;
  // Events carry bytes in pairs, so an odd data size needs padding: 1 data byte makes 11 bytes,
  // padded to 12; 16 make 26, which fills the array exactly.
  if (n % 2 != 0) bytes[n++] = gs::EndOfExclusive;

  GsExclusive m;
  m.events[m.count++] = {cmd::Exclusive, step, value1, value2};
  for (std::size_t i = 0; i < n; i += 2) {
    m.events[m.count++] = {cmd::Continuation, 0, bytes[i], bytes[i + 1]};
  }
  return m;
}

void writeGsExclusive(WriteStream& out, const GsExclusive& message) {
  for (std::size_t i = 0; i < message.count; ++i) writeEvent(out, message.events[i]);
}

std::uint8_t rolandChecksum(const std::uint8_t* bytes, std::size_t n) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  // The outer modulo turns 128 into 0. For 40 00 7F 00 the sum is 191, the remainder 63 and the
  // result 65.
  return static_cast<std::uint8_t>((128 - sum % 128) % 128);
}

std::vector<std::uint8_t> receivedMessage(const GsExclusive& message) {
  std::vector<std::uint8_t> out{gs::StartOfExclusive};
  if (message.count == 0) return out;
  const RcpEvent& start = message.events[0];
  // Without an 83, the sum covers everything after F0.
  std::size_t sumFrom = out.size();
  for (std::size_t i = 1; i < message.count; ++i) {
    for (std::uint8_t b : {message.events[i].gate, message.events[i].velocity}) {
      switch (b) {
        case gs::Value1Marker:
          out.push_back(start.gate);
          break;
        case gs::Value2Marker:
          out.push_back(start.velocity);
          break;
        case gs::ChecksumStart:
          sumFrom = out.size();
          break;
        case gs::ChecksumMarker:
          out.push_back(rolandChecksum(out.data() + sumFrom, out.size() - sumFrom));
          break;
        case gs::EndOfExclusive:
          out.push_back(b);
          // Stopping at the first F7 leaves out a padding F7.
          return out;
        default:
          out.push_back(b);
          break;
      }
    }
  }
  return out;
}

}  // namespace zelt2
