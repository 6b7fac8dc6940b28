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
// every byte): four shifted adds, then the carry. The signed maximum is
// kept as an unsigned one of the cells with their top bit flipped; carry
// moves on by the block's own sum, taken from its sums before the carry, so
// that one block waits for the one before only by that add.
inline void sumBlock(const std::uint8_t* steps, __m128i& carry, __m128i& highest) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
  __m128i sum = _mm_srli_si128(x, 15);
  sum = _mm_unpacklo_epi8(sum, sum);
  sum = _mm_unpacklo_epi16(sum, sum);
  sum = _mm_shuffle_epi32(sum, 0);
  highest = _mm_max_epu8(highest, _mm_xor_si128(_mm_add_epi8(x, carry), flip));
  carry = _mm_add_epi8(carry, sum);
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
// another block equals the cell before it, which the sums already met. The
// steps summed are cleared as they are read, so that every step before
// count is 0 afterwards.
int takeBusiestCell(TickBuffer& buffer, int count, std::uint8_t& cell) {
  std::uint8_t* steps = buffer.steps();
  const int whole = count / BlockCells;
  std::uint64_t blocks = buffer.dirty & ((std::uint64_t{1} << whole) - 1);
  int most = 0;
  cell = 0;
#if defined(ZELT2_CLOSE_SSE2)
  if (blocks != 0) {
    __m128i carry = _mm_setzero_si128();
    __m128i highest = _mm_set1_epi8(static_cast<char>(0x80));  // 0, flipped
    for (; blocks != 0; blocks &= blocks - 1) {
      std::uint8_t* block =
          steps + static_cast<std::ptrdiff_t>(std::countr_zero(blocks)) * BlockCells;
      sumBlock(block, carry, highest);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_setzero_si128());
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
    const int from = std::countr_zero(blocks) * BlockCells;
    sumCells(steps, from, from + BlockCells, cell, most);
    std::fill_n(steps + from, BlockCells, std::uint8_t{0});
  }
#endif
  if (((buffer.dirty >> whole) & 1) != 0) {
    sumCells(steps, whole * BlockCells, count, cell, most);
    std::fill(steps + static_cast<std::ptrdiff_t>(whole) * BlockCells, steps + count,
              std::uint8_t{0});
  }
  return most;
}

// The buffer moves on by interval cells: the cell at interval (the last
// cell of the slot plus its step) becomes cell 0, and the steps after it
// follow. start moves on; the steps before it are 0 already. When the
// steps would run too near the store's end, the ones that can hold a
// step other than 0 move back to its front and their old place is
// cleared.
void moveOn(TickBuffer& buffer, int interval, std::uint8_t cell) {
  std::uint8_t* steps = buffer.steps();
  const auto first = static_cast<std::uint8_t>(cell + steps[interval]);
  steps[interval] = first;
  // Block k now holds the steps of blocks k + whole and, when the interval
  // is no whole number of blocks, k + whole + 1.
  const int whole = interval / BlockCells;
  std::uint64_t moved = buffer.dirty >> whole;
  if (interval % BlockCells != 0) moved |= buffer.dirty >> (whole + 1);
  buffer.dirty = moved | (first != 0 ? 1U : 0U);
  buffer.start += interval;
  constexpr int Last = TickBuffer::StoreCells - TickBuffer::StepCount - BlockCells;
  if (buffer.start > Last) {
    // The steps from StepCount - interval on were beyond the old steps: 0.
    const auto held = static_cast<std::size_t>(TickBuffer::StepCount - interval);
    std::uint8_t* from = buffer.store.data() + buffer.start;
    std::memcpy(buffer.store.data(), from, held);
    std::memset(from, 0, held);
    buffer.start = 0;
  }
}

// The debug line of a slot close, out of the close's way.
#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
void printMaxmeas(const MeasureVoiceMap& map, std::ostream& debug) {
  char line[64];
  (void)std::snprintf(line, sizeof line, "Maxmeas %3d  meas %3d\n", map.lastMeasure,
                      map.currentMeasure);
  debug << line;
}

// Adds most into the slot of channel, moves currentMeasure on unless the
// track ends, prints the debug line and follows lastMeasure.
inline int recordSlot(MeasureVoiceMap& map, int most, int channel, bool endOfTrack,
                      std::ostream* debug) {
  // Adding 0 leaves the cell as it is, and its row unwritten.
  if (channel >= 0 && channel < 16 && map.currentMeasure < MeasureSlots && (most & 0xFF) != 0) {
    std::uint8_t& count = map.at(channel, map.currentMeasure);
    count = static_cast<std::uint8_t>(count + (most & 0xFF));
  }
  if (!endOfTrack) ++map.currentMeasure;
  if (debug) printMaxmeas(map, *debug);
  const auto reached = std::min<std::uint16_t>(map.currentMeasure, MeasureSlots - 1);
  if (map.lastMeasure < reached) map.lastMeasure = reached;
  return most & 0xFF;
}

}  // namespace

int closeInterval(TickBuffer& buffer, MeasureVoiceMap& map, int interval, int channel,
                  bool endOfTrack, std::ostream* debug) {
  interval = std::clamp(interval, 1, MaxInterval);
  // Nothing sounds (42 % of big36's closes): every step is 0, so the slot's
  // busiest cell is 0 and the buffer looks the same wherever start stands.
  if (buffer.dirty == 0) return recordSlot(map, 0, channel, endOfTrack, debug);
  std::uint8_t cell = 0;
  const int most = takeBusiestCell(buffer, interval, cell);
  moveOn(buffer, interval, cell);
  return recordSlot(map, most, channel, endOfTrack, debug);
}

}  // namespace zelt2
