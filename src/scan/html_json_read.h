#pragma once
// Reading the scan's JSON for the pages without trusting its shape: a page
// is made from any JSON (a hand-edited file, a future version), so a
// missing key, a null or a value of the wrong type reads as absent or as
// the fallback, and numbers out of range are clamped.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelt2::html {

// The value at key, or nullptr when object is no object, the key is
// missing or its value is null.
const nlohmann::json* field(const nlohmann::json& object, const char* key);
bool hasInt(const nlohmann::json& object, const char* key);
long long intValue(const nlohmann::json& value, long long fallback = 0);
long long intAt(const nlohmann::json& object, const char* key, long long fallback = 0);
std::string textAt(const nlohmann::json& object, const char* key);
bool boolAt(const nlohmann::json& object, const char* key, bool fallback = false);
// The whole numbers of the array at key; other items are left out.
std::vector<long long> intList(const nlohmann::json& object, const char* key);

// The numbers joined by separator.
std::string joined(const std::vector<long long>& numbers, const char* separator = ", ");

// The capacities in force, smallest first; 24 when none are given.
std::vector<long long> capacitiesOf(const nlohmann::json& settings);

}  // namespace zelt2::html
