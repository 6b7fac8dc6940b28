#pragma once
// Voices that one sounding note takes, per bank and program (128 x 128,
// bank-major), built once per run from the built-in text voiceTableText.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelt2 {

constexpr std::uint8_t VoiceUnknown = 10;

struct VoiceTable {
  std::array<std::uint8_t, std::size_t{128} * 128> entries{};
};

extern const char* const voiceTableText;

// The table of voiceTableText, made when the program is built.
const VoiceTable& builtInVoiceTable();
// Fills the table from voiceTableText (a copy of builtInVoiceTable()).
void parseVoiceTable(VoiceTable& table);
// Parses any text in the grammar of voiceTableText (for tests).
void parseVoiceTableText(VoiceTable& table, const char* text);

// The raw entry (VoiceUnknown for banks or programs above 127).
std::uint8_t voiceEntry(const VoiceTable& table, std::uint8_t bank, std::uint8_t program);
// The entry, or unknownProgramVoices where it is unknown.
std::uint8_t lookupVoices(const VoiceTable& table, std::uint8_t bank, std::uint8_t program,
                          std::uint8_t unknownProgramVoices);

}  // namespace zelt2
