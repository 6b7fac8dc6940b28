#pragma once
// Code page 932 (Shift_JIS with the NEC and IBM extensions, as Japanese
// editors wrote song titles) to Unicode: fixed tables, generated from the C
// library's converter by tools/make_cp932_table (src/settings/cp932_table.cpp).

#include <cstdint>

namespace zelt2 {

// In Cp932SingleByte: the first byte of a double-byte code, and a byte that
// is no character.
constexpr std::uint16_t Cp932Lead = 0xFFFF;
constexpr std::uint16_t Cp932Invalid = 0xFFFE;
constexpr int Cp932LeadCount = 60;
// The second byte of a double-byte code lies in 0x40-0xFC.
constexpr int Cp932FirstTrail = 0x40;
constexpr int Cp932Trails = 0xFC - Cp932FirstTrail + 1;

// The code point of each byte on its own, or Cp932Lead, or Cp932Invalid.
extern const std::uint16_t Cp932SingleByte[256];
// For a first byte: its row of Cp932DoubleByte plus 1; 0 for other bytes.
extern const std::uint8_t Cp932LeadRow[256];
// The code point of each double-byte code by row and second byte less
// Cp932FirstTrail; 0: no character.
extern const std::uint16_t Cp932DoubleByte[Cp932LeadCount][Cp932Trails];

}  // namespace zelt2
