// make_tone_tables writes src/tones/tone_data.cpp, the voices per tone and
// per drum key of the modules' tone maps, from the lists in data/tones/:
//   ./build/tools/make_tone_tables data/tones src/tones/tone_data.cpp
//   ./build/tools/make_tone_tables --check data/tones src/tones/tone_data.cpp
// --check compares the file with what the lists give now (exit 1 when they
// differ). A list that breaks its form is refused with the file and line.
//
// Each map has two lists: NAME.csv ("bank,program,voices,name") and
// NAME_drums.csv ("set_program,key,voices,name"), with "#" comment lines; the
// first comment line is the map's title, and the drum list names its sets in
// a line "# Drum sets (program 0-based: name): 0: STANDARD; 8: ROOM; ...".

#include <array>
#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The maps in the order of ToneMapId (src/tones/tone_data.h).
constexpr std::array<const char*, 4> MapFiles = {"sc55", "sc55mk2", "sc88", "sc88_sc55map"};
constexpr const char* SetsLine = "# Drum sets (program 0-based: name): ";
constexpr const char* EntriesLine = "# Entries: ";

struct Row {
  int first = 0;   // bank, or drum set program
  int second = 0;  // program, or key
  int voices = 0;
  std::string name;
};

struct List {
  std::string title;
  std::vector<Row> rows;
  std::vector<std::pair<int, std::string>> sets;  // drum lists only
  int entries = -1;                               // the "# Entries: N" line, if any
};

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& why) {
  throw Failure{file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + why};
}

int number(const std::string& text, int low, int high, const std::string& file, int line,
           const char* what) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    fail(file, line, std::string(what) + " '" + text + "' is not a number");
  const int v = std::stoi(text);
  if (v < low || v > high)
    fail(file, line,
         std::string(what) + " " + text + " is outside " + std::to_string(low) + "-" +
             std::to_string(high));
  return v;
}

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

void readSets(const std::string& text, const std::string& file, int line, List& list) {
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, ';')) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string::npos) fail(file, line, "a drum set without ':'");
    const int program = number(trimmed(piece.substr(0, colon)), 0, 127, file, line, "set");
    const std::string name = trimmed(piece.substr(colon + 1));
    if (name.empty()) fail(file, line, "a drum set without a name");
    for (const auto& s : list.sets) {
      if (s.first == program) fail(file, line, "drum set " + std::to_string(program) + " twice");
    }
    list.sets.emplace_back(program, name);
  }
}

List readList(const std::string& dir, const std::string& stem, bool drums) {
  const std::string file = stem + ".csv";
  std::ifstream in(dir + "/" + file, std::ios::binary);
  if (!in) fail(file, 0, "cannot be read");
  const std::string heading = drums ? "set_program,key,voices,name" : "bank,program,voices,name";
  List list;
  std::set<std::pair<int, int>> seen;
  bool headed = false;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        fail(file, line, "a character outside printable ASCII");
    }
    if (text.empty()) continue;
    if (text[0] == '#') {
      if (list.title.empty()) list.title = trimmed(text.substr(1));
      if (text.rfind(SetsLine, 0) == 0)
        readSets(text.substr(std::string(SetsLine).size()), file, line, list);
      if (text.rfind(EntriesLine, 0) == 0) {
        const std::string rest = text.substr(std::string(EntriesLine).size());
        list.entries = number(rest.substr(0, rest.find(' ')), 0, 16384, file, line, "entries");
      }
      continue;
    }
    if (!headed) {
      if (text != heading) fail(file, line, "the heading is not '" + heading + "'");
      headed = true;
      continue;
    }
    std::array<std::string, 3> fields;
    std::size_t at = 0;
    for (std::string& field : fields) {
      const std::size_t comma = text.find(',', at);
      if (comma == std::string::npos) fail(file, line, "fewer than four fields");
      field = text.substr(at, comma - at);
      at = comma + 1;
    }
    Row row;
    row.first = number(fields[0], 0, 127, file, line, drums ? "set" : "bank");
    row.second = number(fields[1], 0, 127, file, line, drums ? "key" : "program");
    row.voices = number(fields[2], 1, 9, file, line, "voices");
    row.name = text.substr(at);
    if (!seen.insert({row.first, row.second}).second)
      fail(file, line,
           "position " + std::to_string(row.first) + "/" + std::to_string(row.second) + " twice");
    list.rows.push_back(row);
  }
  if (!headed) fail(file, 0, "no heading");
  if (list.title.empty()) fail(file, 0, "no title line");
  if (list.entries >= 0 && list.entries != static_cast<int>(list.rows.size()))
    fail(file, 0,
         std::to_string(list.rows.size()) + " rows, not the " + std::to_string(list.entries) +
             " its entries line names");
  if (drums) {
    std::set<int> named;
    for (const auto& s : list.sets) named.insert(s.first);
    std::set<int> used;
    for (const Row& r : list.rows) used.insert(r.first);
    if (named.empty()) fail(file, 0, "no drum sets line");
    if (named != used) fail(file, 0, "the drum sets line and the rows name different sets");
  }
  return list;
}

// A C++ string literal of printable ASCII.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The C++ name of a list: "sc88_sc55map" gives "sc88Sc55map".
std::string identifier(const std::string& stem) {
  std::string id;
  bool upper = false;
  for (char c : stem) {
    if (c == '_') {
      upper = true;
      continue;
    }
    id += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return id;
}

std::string generate(const std::string& dir) {
  std::ostringstream body;
  std::ostringstream maps;
  int tones = 0;
  int keys = 0;
  for (const char* stem : MapFiles) {
    const List tone = readList(dir, stem, false);
    const List drum = readList(dir, std::string(stem) + "_drums", true);
    const std::string id = identifier(stem);
    body << "// " << tone.title << "\nconstexpr ToneRow " << id << "Tones[] = {\n";
    for (const Row& r : tone.rows) {
      body << "    {" << r.first << ", " << r.second << ", " << r.voices << ", " << literal(r.name)
           << "},\n";
    }
    body << "};\n\n// " << drum.title << "\nconstexpr DrumSetRow " << id << "Sets[] = {\n";
    for (const auto& s : drum.sets)
      body << "    {" << s.first << ", " << literal(s.second) << "},\n";
    body << "};\n\nconstexpr DrumKeyRow " << id << "Keys[] = {\n";
    for (const Row& r : drum.rows) {
      body << "    {" << r.first << ", " << r.second << ", " << r.voices << ", " << literal(r.name)
           << "},\n";
    }
    body << "};\n\n";
    maps << "    {" << literal(stem) << ", " << literal(tone.title) << ", " << id << "Tones, "
         << tone.rows.size() << ", " << id << "Sets, " << drum.sets.size() << ", " << id << "Keys, "
         << drum.rows.size() << "},\n";
    tones += static_cast<int>(tone.rows.size());
    keys += static_cast<int>(drum.rows.size());
  }
  std::ostringstream out;
  out << "// Generated by tools/make_tone_tables from data/tones/*.csv; do not edit.\n"
         "// "
      << MapFiles.size() << " tone maps, " << tones << " tones, " << keys << " drum keys.\n\n"
      << "#include \"tones/tone_data.h\"\n\nnamespace zelt2 {\n\nnamespace {\n\n// clang-format "
         "off\n"
      << body.str() << "// clang-format on\n\n}  // namespace\n\n"
      << "// clang-format off\nconst ToneMapData toneMapData[ToneMapCount] = {\n"
      << maps.str() << "};\n// clang-format on\n\n}  // namespace zelt2\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::string(argv[1]) == "--check";
  if (argc != 3 && !check) {
    std::cerr << "usage: make_tone_tables [--check] DATA_DIR FILE\n";
    return 2;
  }
  std::string text;
  try {
    text = generate(argv[argc - 2]);
  } catch (const Failure& f) {
    std::cerr << "make_tone_tables: " << f.message << "\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream have;
    have << in.rdbuf();
    if (in && have.str() == text) return 0;
    std::cerr << path << " is not the table the lists in " << argv[argc - 2]
              << " give now: remake it with make_tone_tables\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  return out ? 0 : 1;
}
