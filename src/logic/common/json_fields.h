#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

// Field readers shared by the desktop records: a missing key or a value of the wrong kind is a
// type error (std::invalid_argument).
namespace ondrel::json_fields {

template <typename Json>
const Json& field(const Json& map, const char* key) {
  if (!map.is_object()) {
    throw std::invalid_argument("Expected an object holding \"" + std::string(key) + "\"");
  }
  auto it = map.find(key);
  if (it == map.end()) {
    throw std::invalid_argument("Missing \"" + std::string(key) + "\"");
  }
  return *it;
}

template <typename Json>
std::string text(const Json& map, const char* key) {
  const Json& value = field(map, key);
  if (!value.is_string()) {
    throw std::invalid_argument("Expected a text for \"" + std::string(key) + "\"");
  }
  return value.template get<std::string>();
}

template <typename Json>
std::int64_t integer(const Json& map, const char* key) {
  const Json& value = field(map, key);
  if (value.is_number_unsigned() &&
      value.template get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(value.template get<std::uint64_t>());
  }
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.template get<std::int64_t>();
  }
  throw std::invalid_argument("Expected an integer for \"" + std::string(key) + "\"");
}

// True only for the boolean true; missing or any other value reads as false.
template <typename Json>
bool exactlyTrue(const Json& map, const char* key) {
  if (!map.is_object()) {
    return false;
  }
  auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->template get<bool>();
}

}  // namespace ondrel::json_fields
