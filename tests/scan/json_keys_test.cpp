// The key names of scan/scan_json_keys.h against the schema: every object
// of docs/zelt2-scan.schema.json names exactly the keys of its list, and
// the JSON the scan writes uses no key outside the lists.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "scan/scan_json.h"
#include "scan/scan_json_keys.h"
#include "scan/scan_output.h"
#include "scan/scan_run.h"
#include "scan_support.h"

namespace {

using nlohmann::json;
using KeySet = std::set<std::string>;

// Takes any list with begin() and end() whose elements can make a std::string. As a set, the order
// of the list does not matter and a key listed twice counts once.
template <typename List>
KeySet keySet(const List& keys) {
  return KeySet(keys.begin(), keys.end());
}

// Reads only the names under "properties", not their types or whether they are required. A schema
// object without "properties" makes at() throw, which fails the test.
KeySet propertiesOf(const json& schemaObject) {
  KeySet keys;
  for (const auto& [name, value] : schemaObject.at("properties").items()) keys.insert(name);
  return keys;
}

// The build supplies the path as a macro. If the file cannot be opened, parse() gets no input and
// throws, so the test cannot pass on an empty schema.
json schema() {
  std::ifstream in(ZELT2_SCAN_SCHEMA);
  return json::parse(in);
}

TEST(ScanJsonKeys, EveryObjectOfTheSchemaNamesTheKeysOfItsList) {
  // Holds the whole tree; the references below and those in the cases point into it, so it must
  // outlive them and stay unchanged.
  const json s = schema();
  // This is already the "properties" level, so members are reached by name from here. The "song"
  // case below needs the definition one level up, since propertiesOf() steps into "properties"
  // itself.
  const json& song = s.at("definitions").at("song").at("properties");
  const json& summary = s.at("properties").at("summary");
  struct Case {
    const char* object;
    const json& schemaObject;
    KeySet keys;
  };
  // A nested object is reached through "properties", and the elements of an array through "items".
  // A new object in the schema needs its own row here, because propertiesOf() does not descend.
  const Case cases[] = {
      {"document", s, keySet(zelt2::key::DocumentKeys)},
      {"settings", s.at("definitions").at("settings"), keySet(zelt2::key::SettingsKeys)},
      {"song", s.at("definitions").at("song"), keySet(zelt2::key::SongKeys)},
      {"channels", song.at("channels").at("items"), keySet(zelt2::key::ChannelKeys)},
      {"peak", song.at("peak"), keySet(zelt2::key::PeakKeys)},
      {"slots", song.at("slots"), keySet(zelt2::key::SlotGridKeys)},
      {"over", song.at("over").at("items"), keySet(zelt2::key::OverKeys)},
      {"finding", s.at("definitions").at("finding"), keySet(zelt2::key::FindingKeys)},
      {"summary", summary, keySet(zelt2::key::SummaryKeys)},
      {"summary over", summary.at("properties").at("over").at("items"),
       keySet(zelt2::key::SummaryOverKeys)},
      {"sounding", song.at("sounding"), keySet(zelt2::key::SoundingKeys)},
      {"sounding peak", song.at("sounding").at("properties").at("peak"),
       keySet(zelt2::key::SoundingPeakKeys)},
      {"sounding cuts", song.at("sounding").at("properties").at("cuts").at("items"),
       keySet(zelt2::key::SoundingCutKeys)},
      {"sounding map", song.at("sounding").at("properties").at("map").at("items"),
       keySet(zelt2::key::SoundingSlotKeys)},
      {"advice", song.at("advice"), keySet(zelt2::key::AdviceKeys)},
      {"advice plan", song.at("advice").at("properties").at("plan").at("items"),
       keySet(zelt2::key::AdvicePlanKeys)},
      {"advice cuts", song.at("advice").at("properties").at("cuts"),
       keySet(zelt2::key::AdviceCutKeys)},
      {"advice sentences", song.at("advice").at("properties").at("sentences").at("items"),
       keySet(zelt2::key::AdviceSentenceKeys)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    // Equality works both ways: a key only in the schema fails, and so does one only in the list.
    EXPECT_EQ(propertiesOf(c.schemaObject), c.keys);
  }
}

// Every key of object and of the objects inside it, each in its list.
void expectListedKeys(const json& object, const KeySet& keys, const std::string& where) {
  // Looks at the object's own keys, so each nested object needs a call of its own. A listed key
  // that is absent passes, which lets optional keys be left out.
  for (const auto& [name, value] : object.items()) {
    EXPECT_EQ(keys.count(name), 1U) << where << ": " << name;
  }
}

TEST(ScanJsonKeys, TheScanWritesOnlyListedKeys) {
  fx::ScratchDir dir;
  const fx::Bytes bytes = fx::SongBuilder()
                              .memoLine("@V2 00111")
                              .track(0, fx::cat({fx::exclusive({0x41}), {fx::note(60, 192, 100)}}))
                              .track(9, {fx::bankProgram(5, 19, 0), fx::note(36, 192, 100)})
                              .bytes();
  fx::writeFile(dir.path("song.rcp"), bytes);
  std::ostringstream out;
  std::ostringstream err;
  zelt2::ScanOptions options;
  // The second file is never written, so the document also holds an entry for a song that could
  // not be read, and its keys are checked too.
  options.paths = {dir.path("song.rcp"), dir.path("missing.rcp")};
  options.format = zelt2::ScanFormat::Json;
  // The map, the reserve, the sounding model and the advice are asked for together so that one
  // document shows as many of the optional keys as it can.
  options.map = true;
  options.reservePattern = 1;
  options.model = zelt2::CountModel::Sounding;
  options.advise = true;
  options.jobs = 1;
  zelt2::ScanConsole console{out, err, false, false, true};
  zelt2::runScan(options, console);
  // parse() takes the output as one JSON document and throws on anything before or after it.
  const json doc = json::parse(out.str());
  expectListedKeys(doc, keySet(zelt2::key::DocumentKeys), "document");
  expectListedKeys(doc.at("settings"), keySet(zelt2::key::SettingsKeys), "settings");
  expectListedKeys(doc.at("summary"), keySet(zelt2::key::SummaryKeys), "summary");
  for (const json& o : doc.at("summary").at("over")) {
    expectListedKeys(o, keySet(zelt2::key::SummaryOverKeys), "summary over");
  }
  // Both paths must give an entry, the missing file included; otherwise the loop would check fewer
  // kinds of song than intended.
  ASSERT_EQ(doc.at("songs").size(), 2U);
  for (const json& song : doc.at("songs")) {
    expectListedKeys(song, keySet(zelt2::key::SongKeys), "song");
    // A song that is not "ok" has only its top-level keys checked, since the lookups below would
    // throw on parts it does not carry.
    if (song.at("status") != "ok") continue;
    // Shows that reservePattern took effect; the key check alone would also pass without a
    // reserve.
    EXPECT_TRUE(song.contains("reserve"));
    // A song's own settings follow the same key list as those of the document.
    expectListedKeys(song.at("settings"), keySet(zelt2::key::SettingsKeys), "song settings");
    expectListedKeys(song.at("peak"), keySet(zelt2::key::PeakKeys), "peak");
    expectListedKeys(song.at("slots"), keySet(zelt2::key::SlotGridKeys), "slots");
    for (const json& c : song.at("channels")) {
      expectListedKeys(c, keySet(zelt2::key::ChannelKeys), "channels");
    }
    for (const json& o : song.at("over")) expectListedKeys(o, keySet(zelt2::key::OverKeys), "over");
    const json& sounding = song.at("sounding");
    expectListedKeys(sounding, keySet(zelt2::key::SoundingKeys), "sounding");
    expectListedKeys(sounding.at("peak"), keySet(zelt2::key::SoundingPeakKeys), "sounding peak");
    for (const json& c : sounding.at("cuts")) {
      expectListedKeys(c, keySet(zelt2::key::SoundingCutKeys), "sounding cuts");
    }
    // An empty array would let the loop below pass without checking a key, so the song must be one
    // that fills the map. The plan and the findings are guarded for the same reason.
    ASSERT_FALSE(sounding.at("map").empty());
    for (const json& m : sounding.at("map")) {
      expectListedKeys(m, keySet(zelt2::key::SoundingSlotKeys), "sounding map");
    }
    const json& advice = song.at("advice");
    expectListedKeys(advice, keySet(zelt2::key::AdviceKeys), "advice");
    expectListedKeys(advice.at("cuts"), keySet(zelt2::key::AdviceCutKeys), "advice cuts");
    ASSERT_FALSE(advice.at("plan").empty());
    for (const json& p : advice.at("plan")) {
      expectListedKeys(p, keySet(zelt2::key::AdvicePlanKeys), "advice plan");
    }
    for (const json& a : advice.at("sentences")) {
      expectListedKeys(a, keySet(zelt2::key::AdviceSentenceKeys), "advice sentences");
    }
    // Keep the test song such that it gives at least one finding when changing its events. EXPECT
    // is enough here, as the loop does nothing on an empty array.
    EXPECT_FALSE(song.at("findings").empty());
    for (const json& f : song.at("findings")) {
      expectListedKeys(f, keySet(zelt2::key::FindingKeys), "finding");
    }
  }
}

}  // namespace
