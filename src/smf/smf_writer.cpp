/*
 * Encodes events as track bytes and wraps finished tracks into one file image in memory. Each
 * event goes through delta, which stores its distance from the last one, before its status and
 * data; the tempo, text, port and end-of-track events share meta for this. Call finish on a track
 * before passing its bytes to smfFile, which adds chunk headers but no end-of-track event.
 */
#include "smf/smf_writer.h"

#include <algorithm>

#include "smf/smf_format.h"

namespace zelt2 {

namespace {

constexpr std::uint32_t MaxMicrosPerQuarter = 0xFFFFFF;  // three bytes
constexpr std::uint8_t ClocksPerBeat = 24;
constexpr std::uint8_t ThirtySecondsPerQuarter = 8;

void appendChunk(std::vector<std::uint8_t>& out, const char* type,
                 const std::vector<std::uint8_t>& data) {
  out.insert(out.end(), type, type + 4);
  smf::appendU32Be(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

void SmfTrackWriter::delta(std::uint32_t tick) {
  // Raising an earlier tick to last_ keeps the unsigned subtraction from wrapping: 90 after 100
  // gives a delta of 0.
  tick = std::max(tick, last_);
  smf::appendVarLength(bytes_, tick - last_);
  last_ = tick;
}

void SmfTrackWriter::channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1,
                             std::uint8_t data2) {
  delta(tick);
  bytes_.push_back(status);
  bytes_.push_back(static_cast<std::uint8_t>(data1 & 0x7F));
  if (smf::dataBytes(status) == 2) bytes_.push_back(static_cast<std::uint8_t>(data2 & 0x7F));
}

void SmfTrackWriter::exclusive(std::uint32_t tick, const std::uint8_t* message,
                               std::size_t length) {
  // Returning before delta leaves no stray time bytes and keeps last_ as it was.
  if (length == 0) return;
  delta(tick);
  const bool ended = length > 1 && message[length - 1] == smf::EscapeStatus;
  // The length counts what follows the status byte, closing F7 included: F0 41 F7 and F0 41 both
  // give 2.
  const std::size_t body = length - 1 + (ended ? 0 : 1);
  bytes_.push_back(smf::ExclusiveStatus);
  smf::appendVarLength(bytes_, static_cast<std::uint32_t>(body));
  bytes_.insert(bytes_.end(), message + 1, message + length);
  if (!ended) bytes_.push_back(smf::EscapeStatus);
}

void SmfTrackWriter::meta(std::uint32_t tick, std::uint8_t type, const std::uint8_t* data,
                          std::size_t length) {
  delta(tick);
  bytes_.push_back(smf::meta::Status);
  bytes_.push_back(type);
  smf::appendVarLength(bytes_, static_cast<std::uint32_t>(length));
  bytes_.insert(bytes_.end(), data, data + length);
}

void SmfTrackWriter::text(std::uint32_t tick, std::uint8_t type, const std::string& text) {
  meta(tick, type, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void SmfTrackWriter::tempo(std::uint32_t tick, std::uint32_t microsPerQuarter) {
  // Zero becomes 1; 500000 is stored high byte first as 07 A1 20.
  const std::uint32_t v = std::clamp<std::uint32_t>(microsPerQuarter, 1, MaxMicrosPerQuarter);
  const std::uint8_t data[] = {static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  meta(tick, smf::meta::Tempo, data, sizeof data);
}

void SmfTrackWriter::timeSignature(std::uint32_t tick, int numerator, int denominator) {
  // The denominator is stored as a power of two, rounded down and capped at 7: 8 gives 3, 6 gives
  // 2, 0 gives 0.
  std::uint8_t power = 0;
  while (power < 7 && (1 << (power + 1)) <= denominator) ++power;
  const std::uint8_t data[] = {static_cast<std::uint8_t>(std::clamp(numerator, 1, 255)), power,
                               ClocksPerBeat, ThirtySecondsPerQuarter};
  meta(tick, smf::meta::TimeSignature, data, sizeof data);
}

void SmfTrackWriter::port(std::uint32_t tick, std::uint8_t port) {
  meta(tick, smf::meta::Port, &port, 1);
}

std::vector<std::uint8_t> SmfTrackWriter::finish(std::uint32_t endTick) {
  meta(endTick, smf::meta::EndOfTrack, nullptr, 0);
  // The buffer is moved out and last_ is not reset, so use a new writer for the next track.
  return std::move(bytes_);
}

std::vector<std::uint8_t> smfFile(int ticksPerQuarter,
                                  const std::vector<std::vector<std::uint8_t>>& tracks) {
  std::vector<std::uint8_t> header;
  smf::appendU16Be(header, smf::MultiTrackFormat);
  smf::appendU16Be(header, static_cast<std::uint16_t>(tracks.size()));
  // A set top bit would mean SMPTE time rather than ticks per quarter, hence the 0x7FFF limit.
  smf::appendU16Be(header, static_cast<std::uint16_t>(std::clamp(ticksPerQuarter, 1, 0x7FFF)));
  std::vector<std::uint8_t> out;
  appendChunk(out, smf::HeaderChunk, header);
  for (const std::vector<std::uint8_t>& t : tracks) appendChunk(out, smf::TrackChunk, t);
  return out;
}

}  // namespace zelt2
