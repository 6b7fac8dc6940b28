#include "count/measure_voice_map.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The close sums and clears sixteen cells at a time with SSE2 where the
// target has it; ZELT2_NO_SIMD (cmake -DZELT2_SIMD=OFF) builds the scalar
// branch, which CI builds and tests too.
#if defined(__SSE2__) && !defined(ZELT2_NO_SIMD)
#define ZELT2_CLOSE_SSE2 1
#include <emmintrin.h>
#endif

namespace zelt2 {

namespace {

constexpr int BlockCells = TickBuffer::BlockCells;

#if defined(ZELT2_CLOSE_SSE2)
// The running sums of one block of steps from the cell before it (carry, in
// every byte): four shifted adds, then the block's start. The signed
// maximum is kept as an unsigned one of the cells with their top bit
// flipped; carry receives the block's last cell in every byte.
inline void sumBlock(const std::uint8_t* steps, __m128i& carry, __m128i& highest) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
  x = _mm_add_epi8(x, carry);
  highest = _mm_max_epu8(highest, _mm_xor_si128(x, flip));
  __m128i last = _mm_srli_si128(x, 15);
  last = _mm_unpacklo_epi8(last, last);
  last = _mm_unpacklo_epi16(last, last);
  carry = _mm_shuffle_epi32(last, 0);
}
#endif

// Sums steps from to to - 1 into cell, one at a time, raising most to each
// cell read as signed.
void sumCells(const std::uint8_t* steps, int from, int to, std::uint8_t& cell, int& most) {
  for (int i = from; i < to; ++i) {
    cell = static_cast<std::uint8_t>(cell + steps[i]);
    int v = static_cast<std::int8_t>(cell);  // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
    most = std::max(most, v);
  }
}

// The busiest of the first count cells, read as signed (a cell of 128 or
// more never raises it), at least 0; cell receives the last of them. Only
// the blocks that may hold a step other than 0 are summed: every cell of
// another block equals the cell before it, which the sums already met.
int busiestCell(const TickBuffer& buffer, int count, std::uint8_t& cell) {
  const std::uint8_t* steps = buffer.steps.data();
  const int whole = count / BlockCells;
  std::uint64_t blocks = buffer.dirty & ((std::uint64_t{1} << whole) - 1);
  int most = 0;
  cell = 0;
#if defined(ZELT2_CLOSE_SSE2)
  if (blocks != 0) {
    __m128i carry = _mm_setzero_si128();
    __m128i highest = _mm_set1_epi8(static_cast<char>(0x80));  // 0, flipped
    for (; blocks != 0; blocks &= blocks - 1) {
      sumBlock(steps + static_cast<std::ptrdiff_t>(std::countr_zero(blocks)) * BlockCells, carry,
               highest);
    }
    highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 8));
    highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 4));
    highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 2));
    highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 1));
    most = (_mm_cvtsi128_si32(highest) & 0xFF) - 128;
    cell = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
  }
#else
  for (; blocks != 0; blocks &= blocks - 1) {
    const int start = std::countr_zero(blocks) * BlockCells;
    sumCells(steps, start, start + BlockCells, cell, most);
  }
#endif
  if (((buffer.dirty >> whole) & 1) != 0) sumCells(steps, whole * BlockCells, count, cell, most);
  return most;
}

// The buffer moves on by interval cells: the cell at interval (the last
// cell of the slot plus its step) becomes cell 0, the steps after it follow,
// and the steps freed at the end are 0. Only the steps in use move.
void shiftBuffer(TickBuffer& buffer, int interval, std::uint8_t cell) {
  auto& steps = buffer.steps;
  const auto first = static_cast<std::uint8_t>(cell + steps[interval]);
  // Steps from used on are 0.
  const int used = std::min(TickCells + 1, (64 - std::countl_zero(buffer.dirty)) * BlockCells);
  if (used > interval + 1) {
    std::memmove(steps.data() + 1, steps.data() + interval + 1,
                 static_cast<std::size_t>(used - interval - 1));
  }
  // The steps freed are cleared a block at a time: a string store here
  // would keep the note adds that follow waiting for it. What lies beyond
  // used is 0 already, so a block may run past it inside the buffer.
  int freed = std::max(1, used - interval);
#if defined(ZELT2_CLOSE_SSE2)
  for (; freed < used && freed + BlockCells <= TickCells + 1; freed += BlockCells) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(steps.data() + freed), _mm_setzero_si128());
  }
#endif
  for (; freed < used; ++freed) steps[freed] = 0;
  steps[0] = first;
  // Block k now holds the steps of blocks k + whole and, when the interval
  // is no whole number of blocks, k + whole + 1.
  const int whole = interval / BlockCells;
  std::uint64_t moved = buffer.dirty >> whole;
  if (interval % BlockCells != 0) moved |= buffer.dirty >> (whole + 1);
  buffer.dirty = moved | (first != 0 ? 1U : 0U);
}

// Adds most into the slot of channel, moves currentMeasure on unless the
// track ends, prints the debug line and follows lastMeasure.
inline int recordSlot(MeasureVoiceMap& map, int most, int channel, bool endOfTrack,
                      std::ostream* debug) {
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

}  // namespace

int closeInterval(TickBuffer& buffer, MeasureVoiceMap& map, int interval, int channel,
                  bool endOfTrack, std::ostream* debug) {
  interval = std::clamp(interval, 1, MaxInterval);
  std::uint8_t cell = 0;
  const int most = busiestCell(buffer, interval, cell);
  shiftBuffer(buffer, interval, cell);
  return recordSlot(map, most, channel, endOfTrack, debug);
}

}  // namespace zelt2
