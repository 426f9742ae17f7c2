#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

// The field readers of every saved record ("desktop-v1.json", "preferences.json"): a missing key
// or a value of the wrong kind is a type error (std::invalid_argument), a number too large for
// the record std::out_of_range. Each works on nlohmann::json and nlohmann::ordered_json alike.
namespace ondrel::json_fields {

// The member under key; nullptr when it is missing (or map is not an object).
template <typename Json>
const Json* member(const Json& map, const char* key) {
  if (!map.is_object()) {
    return nullptr;
  }
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// Missing, or null.
template <typename Json>
bool isAbsent(const Json* value) {
  return value == nullptr || value->is_null();
}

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

// A JSON integer that fits in 64 bits; nothing for fractions, texts and larger numbers.
template <typename Json>
std::optional<std::int64_t> integerIn(const Json& value) {
  if (value.is_number_unsigned()) {
    auto number = value.template get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    return value.template get<std::int64_t>();
  }
  return std::nullopt;
}

// The value as text; key names it in the error.
template <typename Json>
std::string asText(const Json& value, const char* key) {
  if (!value.is_string()) {
    throw std::invalid_argument("Expected a text for \"" + std::string(key) + "\"");
  }
  return value.template get<std::string>();
}

// Any JSON number, truncated toward zero (the library record writes whole numbers but accepts
// what other writers make of them).
template <typename Json>
std::int64_t asWholeNumber(const Json& value, const char* key) {
  if (value.is_number_integer() || value.is_number_unsigned()) {
    if (std::optional<std::int64_t> number = integerIn(value)) {
      return *number;
    }
    throw std::out_of_range("\"" + std::string(key) + "\" is too large");
  }
  if (value.is_number_float()) {
    double number = std::trunc(value.template get<double>());
    if (!(number >= -9.2e18 && number <= 9.2e18)) {
      throw std::out_of_range("\"" + std::string(key) + "\" is too large");
    }
    return static_cast<std::int64_t>(number);
  }
  throw std::invalid_argument("Expected a number for \"" + std::string(key) + "\"");
}

template <typename Json>
std::string text(const Json& map, const char* key) {
  return asText(field(map, key), key);
}

template <typename Json>
std::int64_t integer(const Json& map, const char* key) {
  if (std::optional<std::int64_t> number = integerIn(field(map, key))) {
    return *number;
  }
  throw std::invalid_argument("Expected an integer for \"" + std::string(key) + "\"");
}

// True only for the boolean true; missing or any other value reads as false.
template <typename Json>
bool exactlyTrue(const Json& map, const char* key) {
  const Json* value = member(map, key);
  return value != nullptr && value->is_boolean() && value->template get<bool>();
}

}  // namespace ondrel::json_fields
