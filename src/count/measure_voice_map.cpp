#include "count/measure_voice_map.h"

#include <algorithm>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelt2 {

namespace {

// The busiest of the first count cells, read as signed (a cell of 128 or
// more never raises it), at least 0; cell receives the last of them.
// Cells are the running sums of the steps.
int busiestCell(const std::uint8_t* steps, int count, std::uint8_t& cell) {
  int most = 0;
  int i = 0;
#if defined(__SSE2__)
  // Sixteen cells at a time: the running sum inside the block in four
  // shifted adds, then the block's start; the signed maximum as an
  // unsigned one of the cells with their top bit flipped.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i carry = _mm_setzero_si128();  // the cell before the block, in every byte
  __m128i highest = flip;               // 0, flipped
  for (; i + 16 <= count; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, carry);
    highest = _mm_max_epu8(highest, _mm_xor_si128(x, flip));
    // The block's last cell into every byte.
    __m128i last = _mm_srli_si128(x, 15);
    last = _mm_unpacklo_epi8(last, last);
    last = _mm_unpacklo_epi16(last, last);
    carry = _mm_shuffle_epi32(last, 0);
  }
  alignas(16) std::uint8_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), highest);
  for (std::uint8_t lane : lanes) most = std::max(most, lane - 128);
  cell = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
#else
  cell = 0;
#endif
  for (; i < count; ++i) {
    cell = static_cast<std::uint8_t>(cell + steps[i]);
    int v = static_cast<std::int8_t>(cell);  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
    most = std::max(most, v);
  }
  return most;
}

}  // namespace

int closeInterval(TickBuffer& buffer, MeasureVoiceMap& map, int interval, int channel,
                  bool endOfTrack, std::ostream* debug) {
  interval = std::clamp(interval, 1, MaxInterval);
  std::uint8_t cell = 0;
  const int most = busiestCell(buffer.steps.data(), interval, cell);
  // The buffer moves on by interval cells: the cell at interval becomes
  // cell 0, the differences after it follow, and the cells freed at the end
  // are 0.
  auto& steps = buffer.steps;
  const auto first = static_cast<std::uint8_t>(cell + steps[interval]);
  std::copy(steps.begin() + interval + 1, steps.end(), steps.begin() + 1);
  steps[0] = first;
  std::fill(steps.end() - interval, steps.end(), 0);

  if (channel >= 0 && channel < 16 && map.currentMeasure < MeasureSlots) {
    std::uint8_t& count = map.counts[channel * MeasureSlots + map.currentMeasure];
    count = static_cast<std::uint8_t>(count + (most & 0xFF));
  }
  if (!endOfTrack) ++map.currentMeasure;
  if (debug) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "Maxmeas %3d  meas %3d\n", map.lastMeasure,
                        map.currentMeasure);
    *debug << line;
  }
  const auto reached = std::min<std::uint16_t>(map.currentMeasure, MeasureSlots - 1);
  if (map.lastMeasure < reached) map.lastMeasure = reached;
  return most & 0xFF;
}

}  // namespace zelt2
