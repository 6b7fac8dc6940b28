#pragma once
// The drum keys that cut each other on a part (GS exclusive classes): a
// hit of a class ends the ringing hits of its class on the part, the key's
// own earlier hits included. Header only: the calibration tool measures
// the cut of the same keys.

namespace zelt2 {

// The class of a key, 0 for none: hi-hats 42/44/46, whistle 71/72, guiro
// 73/74, cuica 78/79, triangle 80/81, and on the SC-88 surdo 86/87.
constexpr int drumExclusiveClass(int key, bool sc88) {
  switch (key) {
    case 42:
    case 44:
    case 46:
      return 1;
    case 71:
    case 72:
      return 2;
    case 73:
    case 74:
      return 3;
    case 78:
    case 79:
      return 4;
    case 80:
    case 81:
      return 5;
    case 86:
    case 87:
      return sc88 ? 6 : 0;
    default:
      return 0;
  }
}

}  // namespace zelt2
