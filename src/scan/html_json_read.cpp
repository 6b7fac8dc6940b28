/*
 * Reads values out of JSON whose shape is not known, without throwing on a wrong type. The readers
 * by key go through field(), which makes a missing key, a null and a parent that is no object look
 * the same, and the type is checked before get is called.
 */
#include "scan/html_json_read.h"

#include <algorithm>
#include <cstdint>

#include "scan/scan_json_keys.h"

namespace zelt2::html {

using nlohmann::json;

const json* field(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool hasInt(const json& object, const char* key) {
  const json* value = field(object, key);
  return value != nullptr && value->is_number_integer();
}

long long intValue(const json& value, long long fallback) {
  if (value.is_number_integer()) {
    // nlohmann::json parses a number without a minus sign as unsigned. Values up to 2^64 - 1 would
    // not fit long long, so 2^62 is the ceiling; that also leaves callers room to add 1.
    return value.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(
                                            value.get<std::uint64_t>(), 1LL << 62))
                                      : value.get<long long>();
  }
  return fallback;
}

long long intAt(const json& object, const char* key, long long fallback) {
  const json* value = field(object, key);
  return value != nullptr ? intValue(*value, fallback) : fallback;
}

std::string textAt(const json& object, const char* key) {
  const json* value = field(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool boolAt(const json& object, const char* key, bool fallback) {
  const json* value = field(object, key);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

std::vector<long long> intList(const json& object, const char* key) {
  std::vector<long long> out;
  const json* value = field(object, key);
  if (value == nullptr || !value->is_array()) return out;
  for (const json& item : *value) {
    // Floating-point items are left out too, even whole ones such as 3.0.
    if (item.is_number_integer()) out.push_back(intValue(item));
  }
  return out;
}

std::string joined(const std::vector<long long>& numbers, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i != 0) out += separator;
    out += std::to_string(numbers[i]);
  }
  return out;
}

std::vector<long long> capacitiesOf(const json& settings) {
  std::vector<long long> caps = intList(settings, key::Capacities);
  if (caps.empty()) caps.push_back(24);
  // Sorted first because std::unique drops only equal neighbours: 32, 24, 32 gives 24, 32.
  std::sort(caps.begin(), caps.end());
  caps.erase(std::unique(caps.begin(), caps.end()), caps.end());
  return caps;
}

}  // namespace zelt2::html
