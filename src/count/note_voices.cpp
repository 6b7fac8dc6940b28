#include "count/note_voices.h"

#include <algorithm>
#include <iterator>

#include "rcp/rcp_file.h"

namespace zelt2 {

// The scan as the rule states it, event by event.
int soundingLength(ReadStream& in, std::uint8_t key, int step, int gate) {
  const StreamPos mark = in.position();
  int remaining = gate - step;
  int length = step;
  RcpEvent e;
  while (remaining > 0) {
    if (!readEvent(in, e) || isTrackEnd(e)) break;
    // Tested before this event's step is added, so the length stops at the tick where the key
    // sounds again.
    if (e.command == key && sounds(e)) break;
    if (takesTime(e)) {
      remaining -= e.step;
      length += e.step;
    }
  }
  in.seek(mark);
  // The last step overshot the gate: step 10, gate 25, then a step of 20 gives length 30 and
  // remaining -5, so 25 is returned.
  if (remaining < 0) length = gate;
  return length;
}

namespace {

// The rule of the kits, for the table below (made when the program is
// built) and for rhythmKitVoices.
constexpr std::uint8_t kitVoices(std::uint8_t program, std::uint8_t key) {
  constexpr std::uint8_t Kit24[] = {52};
  constexpr std::uint8_t Kit48[] = {88};
  constexpr std::uint8_t Kit56[] = {58, 62, 66, 69, 71, 75, 78, 79, 83, 84};
  constexpr std::uint8_t Kit127[] = {82, 86, 90, 93, 95, 99, 102, 103, 107, 108};
  auto in = [key](const auto& keys) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
  };
  bool two = false;
  switch (program) {
    case 24:
      two = in(Kit24);
      break;
    case 48:
      two = in(Kit48);
      break;
    case 56:
      two = in(Kit56);
      break;
    case 127:
      two = in(Kit127);
      break;
    default:
      break;
  }
  return two ? 2 : 1;
}

using Keys = std::array<std::uint8_t, 128>;
// The kits with keys of 2 voices, and every other program's.
constexpr std::uint8_t Kits[] = {24, 48, 56, 127, 0};
constexpr std::array<Keys, std::size(Kits)> KitKeys = [] {
  std::array<Keys, std::size(Kits)> all{};
  for (std::size_t i = 0; i < std::size(Kits); ++i) {
    for (int k = 0; k < 128; ++k) all[i][k] = kitVoices(Kits[i], static_cast<std::uint8_t>(k));
  }
  return all;
}();

}  // namespace

std::uint8_t rhythmKitVoices(std::uint8_t program, std::uint8_t key) {
  return kitVoices(program, key);
}

const std::array<std::uint8_t, 128>& rhythmKitKeys(std::uint8_t program) {
  std::size_t i = 0;
  while (i + 1 < std::size(Kits) && Kits[i] != program) ++i;
  return KitKeys[i];
}

}  // namespace zelt2
