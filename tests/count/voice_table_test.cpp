/*
 * Checks the voice table, 128 banks of 128 programs held in one array at bank * 128 + program,
 * along with its text parser and its lookups. The expected contents are written out again as
 * readable rows per bank, which programs and expectedTable expand into a full table for comparison
 * with the parsed built-in text. Further tests cover where parsing stops, that the prebuilt table
 * equals the parsed one, what lookups give for unknown or out-of-range numbers, and the text
 * grammar on short strings.
 */
#include "count/voice_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zelt2;

namespace {

// Program lists as "3, 18, 80-88": single programs and inclusive ranges.
std::vector<int> programs(const std::string& list) {
  std::vector<int> out;
  std::size_t i = 0;
  // Takes one item up to the next comma per turn. An empty list never enters the loop.
  while (i < list.size()) {
    std::size_t end = list.find(',', i);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(i, end - i);
    // Moves on before the digit check below, so that skipping an item cannot leave the loop
    // standing still.
    i = end + 1;
    // stoi throws on an item without digits, so such items are passed over.
    if (item.find_first_of("0123456789") == std::string::npos) continue;
    std::size_t dash = item.find('-');
    // stoi skips the space left after a comma, and without a dash substr(0, npos) takes the whole
    // item. The item " 80-88" gives a = 80 and b = 88, nine programs.
    int a = std::stoi(item.substr(0, dash));
    int b = dash == std::string::npos ? a : std::stoi(item.substr(dash + 1));
    for (int p = a; p <= b; ++p) out.push_back(p);
  }
  return out;
}

// One row per bank: programs with 0 voices, with 2 voices, with 1 voice;
// "rest:N" as the 1-voice list means every other program from 0 to N.
struct BankRow {
  // A program that none of the row's three lists covers stays VoiceUnknown.
  int bank;
  const char* zero;
  const char* two;
  const char* one;
};

// Banks without a row, such as 10, are unknown throughout.
const BankRow contentTable[] = {
    {0, "",
     "3, 18, 21, 23, 39, 51, 55, 60, 62, 63, 76, 77, 80-88, 90, 92-94, 96-101, 103, 119, 121, 123, "
     "126",
     "rest:127"},
    {1, "", "57, 60, 102, 104, 122", "38, 80, 81, 98, 120, 121, 123-127"},
    {2, "121", "102", "120, 122-127"},
    {3, "12-14", "20", "15-19"},
    {4, "12-14, 16, 20", "15, 18", "17, 19"},
    {5, "120, 121, 123, 127", "122, 124", "125, 126"},
    {6, "120-124, 126, 127", "", "125"},
    {7, "120-124, 126, 127", "125", ""},
    {8, "119-123, 125, 126",
     "4-6, 16-19, 21, 23, 25, 27, 30, 39, 48, 50, 51, 55, 60-62, 76, 77, 81-88, 90, 92-94, 96-101, "
     "103, 107, 118, 124",
     "rest:126"},
    {9, "120-124, 126, 127", "125", "14, 118"},
    {16, "", "4, 5, 19, 24, 39, 62, 63", "0, 16, 25, 28"},
    {24, "", "6", "4"},
    {32, "", "16, 17", "24, 52"},
    {126, "", "0-3, 7-9, 11, 12, 16, 20, 24, 26, 28, 31, 32, 35-45, 52, 53, 57, 60-62", "rest:63"},
    {127, "",
     "7, 9, 12-15, 17, 24-27, 29, 30, 32, 33, 35-38, 40-44, 47, 63, 75, 90-93, 96, 100, 106-108, "
     "110, "
     "126, 127",
     "rest:127"},
};

// The expected 128 x 128 table from the rows above.
std::vector<int> expectedTable() {
  std::vector<int> want(128 * 128, VoiceUnknown);
  for (const BankRow& row : contentTable) {
    // Points at the 128 entries of this row's bank.
    int* b = &want[row.bank * 128];
    for (int p : programs(row.zero)) b[p] = 0;
    for (int p : programs(row.two)) b[p] = 2;
    std::string one = row.one;
    if (one.rfind("rest:", 0) == 0) {
      int last = std::stoi(one.substr(5));
      // This has to run after the zero and two lists, since it fills only entries that are still
      // unknown. Bank 8 ends at 126, which leaves its program 127 unknown.
      for (int p = 0; p <= last; ++p)
        if (b[p] == VoiceUnknown) b[p] = 1;
    } else {
      for (int p : programs(one)) b[p] = 1;
    }
  }
  return want;
}

TEST(VoiceTable, BuiltInTextHoldsTheContentTable) {
  VoiceTable t;
  parseVoiceTable(t);
  std::vector<int> want = expectedTable();
  int faults = 0;
  for (int bank = 0; bank < 128; ++bank) {
    for (int program = 0; program < 128; ++program) {
      int got = t.entries[bank * 128 + program];
      // The increment sits in the condition, so faults counts every mismatch while only the first
      // 20 are reported one by one.
      if (got != want[bank * 128 + program] && ++faults <= 20) {
        ADD_FAILURE() << "bank " << bank << " program " << program << ": want "
                      << want[bank * 128 + program] << " got " << got;
      }
    }
  }
  EXPECT_EQ(faults, 0);
}

TEST(VoiceTable, BuiltInTextStopsAtTheLastDigit) {
  std::string text = voiceTableText;
  EXPECT_NE(text.find("\t@"), std::string::npos) << "a TAB stands before some marker's @";
  // Whatever follows the digit for bank 127, program 127 is never read.
  std::size_t end = text.rfind("B128@");
  ASSERT_NE(end, std::string::npos);
  // If the parser went on after the last digit, this text would send it back to bank 0, program 0
  // and store 9 there. The content table has 1 for that entry, so reading 1 shows that it stopped.
  text.replace(end, 5, "B0@P0@9");
  VoiceTable t;
  parseVoiceTableText(t, text.c_str());
  EXPECT_EQ(t.entries[0], 1);
}

// The table made when the program is built, against the text parsed at
// run time; parseVoiceTable hands out the same.
TEST(VoiceTable, BuiltInTableIsTheTextParsed) {
  VoiceTable parsed;
  parseVoiceTableText(parsed, voiceTableText);
  EXPECT_TRUE(builtInVoiceTable().entries == parsed.entries);
  VoiceTable copied;
  parseVoiceTable(copied);
  EXPECT_TRUE(copied.entries == parsed.entries);
}

TEST(VoiceTable, Lookups) {
  VoiceTable t;
  parseVoiceTable(t);
  struct Case {
    int bank, program, unknown, want;
  } cases[] = {
      {0, 3, 2, 2},    {0, 0, 2, 1},     {1, 0, 2, 2},   {1, 0, 1, 1},    {1, 0, 0, 0},
      {2, 121, 2, 0},  {2, 121, 1, 0},   {8, 127, 0, 0}, {8, 127, 1, 1},  {8, 126, 2, 0},
      {126, 64, 1, 1}, {126, 63, 0, 1},  {10, 0, 1, 1},  {10, 127, 0, 0}, {127, 127, 0, 2},
      {128, 0, 1, 1},  {255, 255, 0, 0}, {0, 128, 1, 1}, {0, 200, 2, 2},
  };
  // An unknown entry gives the number passed as unknown, while a known count, 0 included, comes
  // back as it is. Bank 2, program 121 gives 0 even with unknown 2, but bank 1, program 0 gives 2,
  // 1 or 0 as passed. Banks and programs from 128 up count as unknown.
  for (const Case& c : cases) {
    EXPECT_EQ(
        lookupVoices(t, static_cast<std::uint8_t>(c.bank), static_cast<std::uint8_t>(c.program),
                     static_cast<std::uint8_t>(c.unknown)),
        c.want)
        << "bank " << c.bank << " program " << c.program << " unknown " << c.unknown;
  }
  // voiceEntry takes no replacement number, so an unknown entry shows as VoiceUnknown, also for a
  // bank outside the table.
  EXPECT_EQ(voiceEntry(t, 8, 127), VoiceUnknown);
  EXPECT_EQ(voiceEntry(t, 200, 0), VoiceUnknown);
}

// Texts in the grammar; each case names entries that must hold a value
// (10 = unknown) after parsing.
TEST(VoiceTable, ParserGrammar) {
  struct Expect {
    int bank, program, value;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Expect> expects;
  } cases[] = {
      {"digits from the start, other characters ignored",
       "12 x\t3\n4",
       {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 10}}},
      {"markers, either case", "b5@p7@9B6@P0@8", {{5, 7, 9}, {6, 0, 8}, {5, 8, 10}}},
      {"TAB before the @ ends the number", "P120\t@3B2  @4", {{0, 120, 3}, {2, 121, 4}}},
      {"a marker does not reset the program", "P3@1B4@2", {{0, 3, 1}, {4, 4, 2}}},
      {"program wraps into the next bank", "P127@56", {{0, 127, 5}, {1, 0, 6}}},
      {"stops after bank 127, program 127", "B127@P127@7B0@P0@9", {{127, 127, 7}, {0, 0, 10}}},
      {"stops at bank 128", "B128@5B1@P1@6", {{0, 0, 10}, {1, 1, 10}}},
      {"marker numbers are 8 bits", "P259@4", {{0, 3, 4}}},
      {"digits for banks outside the table are passed over", "B200@55P0@B0@7", {{0, 0, 7}}},
      {"programs outside the table are passed over", "P130@1P5@2", {{0, 5, 2}, {0, 2, 10}}},
      {"text ends inside a marker", "3P5", {{0, 0, 3}, {0, 5, 10}}},
      {"text ends before bank 128", "", {{0, 0, 10}, {127, 127, 10}}},
  };
  // In "P120\t@3B2  @4" the 3 goes to bank 0, program 120 and moves the program on to 121. B2
  // changes only the bank, so the 4 lands at bank 2, program 121. "P259@4" stores at program 3,
  // since 259 - 256 = 3.
  for (const Case& c : cases) {
    VoiceTable t;
    // With every entry at 0 beforehand, an expected 10 can only come from the parser, which has to
    // mark the entries unknown itself.
    t.entries.fill(0);
    // The parser must not look past the NUL: the text sits in a buffer of its own size.
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back('\0');
    parseVoiceTableText(t, buffer.data());
    for (const Expect& e : c.expects) {
      EXPECT_EQ(t.entries[e.bank * 128 + e.program], e.value)
          << c.name << ": bank " << e.bank << " program " << e.program;
    }
  }
}

}  // namespace
