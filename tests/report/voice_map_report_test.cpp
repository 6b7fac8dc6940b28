/*
 * Checks the voice map table in its two forms, the coloured console text and the CR LF text file.
 * Fixed expectations pin down column widths, signed cells, the capacity limit and labels past 999;
 * a random test then compares whole tables with rows built by voiceMapRowPlain. The tests fill a
 * MeasureVoiceMap, and the helpers console and file turn it into a string to compare. The last
 * test gives the writer a sink that refuses its bytes and expects the error back.
 */
#include "report/voice_map_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reference/plain_twins.h"
#include "support/random.h"

using namespace zelt2;

namespace {

const std::string Heading = "MEAS 1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 SUM";
// Red goes in before the sum and white before the line end, so in a row over capacity only the sum
// is coloured.
const std::string Red = "\x1b[31m";
const std::string White = "\x1b[37m";

// n zero cells as printed.
std::string zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " 0 ";
  return s;
}

// The cast keeps the low eight bits, so 0xFF goes in as the byte that the report prints as -1.
void setCell(MeasureVoiceMap& map, int channel, int slot, int value) {
  map.at(channel, slot) = static_cast<std::uint8_t>(value);
}

std::string console(const MeasureVoiceMap& map, int capacity) {
  std::ostringstream out;
  printVoiceMap(map, capacity, out);
  return out.str();
}

std::string file(const MeasureVoiceMap& map, int capacity, const std::string& title, int tracks,
                 bool win) {
  auto sink = std::make_unique<MemorySink>();
  // The stream takes over the sink, so this pointer is valid only while out lives. The contents
  // are copied before out is destroyed and show just what writeVoiceMapFile has passed on to the
  // sink by its return.
  MemorySink* bytes = sink.get();
  WriteStream out(std::move(sink));
  EXPECT_TRUE(writeVoiceMapFile(out, map, capacity, title, tracks, win).isOk());
  return std::string(bytes->bytes().begin(), bytes->bytes().end());
}

// Slot 0: channels 1 and 10 with 12 each (sum 24). Slot 1: channel 16 with
// 25. Slot 2: a three-digit cell, a negative one.
MeasureVoiceMap smallMap() {
  MeasureVoiceMap map;
  setCell(map, 0, 0, 12);
  setCell(map, 9, 0, 12);
  setCell(map, 15, 1, 25);
  setCell(map, 2, 2, 100);
  setCell(map, 3, 2, 0xFF);
  // An index, not a count: 2 gives three rows.
  map.lastMeasure = 2;
  return map;
}

// The rows stop before the sum, so that a test can add it plain, coloured or with the file's
// "over". In Row3 the cell 100 takes three places and shifts the rest of the row; the sum is 100 -
// 1 = 99.
const std::string Row1 = "  1 12  0  0  0  0  0  0  0  0 12  0  0  0  0  0  0 ";
const std::string Row2 = "  2  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0 25 ";
const std::string Row3 = "  3  0  0 100 -1  0  0  0  0  0  0  0  0  0  0  0  0 ";

TEST(VoiceMapReport, ConsoleRows) {
  EXPECT_EQ(console(smallMap(), 24), Heading + "\n" + Row1 + " 24\n" + Row2 + Red + " 25" + White +
                                         "\n" + Row3 + Red + " 99" + White + "\n");
  // Capacity held as 0..255: 200 marks nothing here.
  EXPECT_EQ(console(smallMap(), 200),
            Heading + "\n" + Row1 + " 24\n" + Row2 + " 25\n" + Row3 + " 99\n");
  // A new map still prints its first row, since lastMeasure 0 names slot 0.
  EXPECT_EQ(console(MeasureVoiceMap(), 24), Heading + "\n  1 " + zeros(16) + "  0\n");
}

// A sum is marked only when it is greater than the capacity, and it does not wrap at a byte: 127 +
// 127 + 2 = 256 is over 255, and 16 * 127 = 2032 is printed whole. A negative sum, -128 - 1 =
// -129, stays below even capacity 0.
TEST(VoiceMapReport, SumsAndCapacityEdges) {
  const std::string zeros13 = zeros(13);
  struct Case {
    const char* name;
    std::vector<int> cells;  // channels 1.. of slot 0, the rest 0
    int capacity;
    std::string row;  // slot 0 as printed
  } cases[] = {
      {"equal to capacity", {12, 12, 0}, 24, "  1 12 12  0 " + zeros13 + " 24\n"},
      {"zero capacity, empty row", {}, 0, "  1  0  0  0 " + zeros13 + "  0\n"},
      {"zero capacity, one voice", {1}, 0, "  1  1  0  0 " + zeros13 + Red + "  1" + White + "\n"},
      {"cells read as signed bytes", {0x80, 0xFF}, 0, "  1 -128 -1  0 " + zeros13 + " -129\n"},
      {"capacity 255, 256 voices",
       {127, 127, 2},
       255,
       "  1 127 127  2 " + zeros13 + Red + " 256" + White + "\n"},
      {"capacity 255, four-digit sum", std::vector<int>(16, 127), 255,
       "  1 127 127 127 127 127 127 127 127 127 127 127 127 127 127 127 127 " + Red + " 2032" +
           White + "\n"},
  };
  for (const Case& c : cases) {
    MeasureVoiceMap map;
    for (std::size_t ch = 0; ch < c.cells.size(); ++ch)
      setCell(map, static_cast<int>(ch), 0, c.cells[ch]);
    EXPECT_EQ(console(map, c.capacity), Heading + "\n" + c.row) << c.name;
  }
}

TEST(VoiceMapReport, LabelsAboveNineHundredNinetyNine) {
  MeasureVoiceMap map;
  map.lastMeasure = 1000;
  // Slot 999 carries the label 1000, the first that outgrows the three places and moves its row
  // one column to the right.
  setCell(map, 0, 999, 3);
  std::string out = console(map, 24);
  EXPECT_NE(out.find("\n999 " + zeros(16) + "  0\n1000  3 " + zeros(15) + "  3\n1001 " + zeros(16) +
                     "  0\n"),
            std::string::npos);
  // Counted from the line end before the label: 1 + 4 + 1 + 48 for the cells + 3 for the sum + 1 =
  // 58. A further row would make it longer.
  EXPECT_EQ(out.size() - out.rfind("\n1001 "), 1 + 4 + 1 + 16 * 3 + 3 + 1);
}

// lastMeasure never passes the table in a run; a stray value stops at the
// last slot instead of reading beyond the cells.
TEST(VoiceMapReport, RowsStayInsideTheTable) {
  MeasureVoiceMap map;
  map.lastMeasure = 0xFFFF;
  setCell(map, 15, MeasureSlots - 1, 7);
  std::string out = console(map, 24);
  std::string last = "2048 " + zeros(15) + " 7   7\n";
  EXPECT_EQ(out.substr(out.size() - last.size() - 1), "\n" + last);
}

TEST(VoiceMapReport, TextFile) {
  std::string title = "My \xB6\xDE\xDD Song";
  std::string want =
      "ZELT2.EXE Tessalind II  Version 1.43  (C) ZELT2 developers\r\n"
      "TITLE:" +
      title +
      "\r\n"
      "Filetype : 18 track version\r\n" +
      Heading + "\r\n" + Row1 + " 24\r\n" + Row2 + " 25  over\r\n" + Row3 + " 99  over\r\n";
  EXPECT_EQ(file(smallMap(), 24, title, 18, false), want);

  // The win flag adds "/WIN" to the file type, and an empty title keeps its line.
  std::string win = file(MeasureVoiceMap(), 24, "", 36, true);
  EXPECT_EQ(win,
            "ZELT2.EXE Tessalind II  Version 1.43  (C) ZELT2 developers\r\n"
            "TITLE:\r\n"
            "Filetype : 36 track version/WIN\r\n" +
                Heading +
                "\r\n"
                "  1 " +
                zeros(16) + "  0\r\n");
}

// Random cells of every signed value, slot labels beyond four digits and
// capacities around the sums: the tables equal their rows by printf.
TEST(VoiceMapReport, TablesEqualTheirPlainRows) {
  fx::Random random(0x9E3779B97F4A7C15ULL);
  auto next = [&random] { return random.next(); };
  for (int round = 0; round < 6; ++round) {
    auto map = std::make_unique<MeasureVoiceMap>();
    for (int channel = 0; channel < ChannelCount; ++channel) {
      for (int slot = 0; slot < MeasureSlots; ++slot) {
        // Mostly small counts, now and then any byte.
        map->at(channel, slot) = static_cast<std::uint8_t>(next() % 8 == 0 ? next() : next() % 13);
      }
    }
    // Round 0 is the table of one row; the later rounds end a few slots before the end of the
    // table, each at another one.
    map->lastMeasure = static_cast<std::uint16_t>(round == 0 ? 0 : MeasureSlots - 1 - round);
    for (int capacity : {0, 24, 60, 255}) {
      std::string wantConsole = Heading + "\n";
      std::string wantRows;
      for (int slot = 0; slot <= map->lastMeasure; ++slot) {
        wantConsole += reference::voiceMapRowPlain(*map, slot, capacity, false);
        for (char c : reference::voiceMapRowPlain(*map, slot, capacity, true)) {
          // The plain row ends in a bare line feed, so the CR is put in before it.
          if (c == '\n') wantRows += '\r';
          wantRows += c;
        }
      }
      ASSERT_EQ(console(*map, capacity), wantConsole) << "round " << round << " cap " << capacity;
      std::string text = file(*map, capacity, "T", 18, false);
      // A text shorter than the rows would wrap the subtraction below and make substr throw.
      ASSERT_GE(text.size(), wantRows.size());
      ASSERT_EQ(text.substr(text.size() - wantRows.size()), wantRows)
          << "round " << round << " cap " << capacity;
    }
  }
}

// Only the write fails. As sync and close succeed, the error the test sees can come from nothing
// but the refused bytes.
class FailingSink : public ByteSink {
 public:
  Status writeAt(StreamPos, const std::uint8_t*, std::size_t) override {
    return Status::ioError("write", name_, 28);
  }
  Status sync() override { return Status::ok(); }
  Status close() override { return Status::ok(); }
  const std::string& name() const override { return name_; }

 private:
  std::string name_ = "SONG.TXT";
};

TEST(VoiceMapReport, TextFileWriteErrorIsReturned) {
  WriteStream out(std::make_unique<FailingSink>());
  Status s = writeVoiceMapFile(out, smallMap(), 24, "T", 18, false);
  EXPECT_EQ(s.kind(), StatusKind::IoError);
  EXPECT_NE(s.message().find("SONG.TXT"), std::string::npos) << s.message();
}

}  // namespace
