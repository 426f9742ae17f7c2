#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ondrel::channel {

class Value;
using ValueList = std::vector<Value>;
// Maps keep their entries in insertion order: some peers read keys in the order they were
// written, and equality of two maps compares that order too.
using ValueMap = std::vector<std::pair<Value, Value>>;

// One value of the wire: null, boolean, 64-bit integer, double, UTF-8 text, list or map.
class Value {
public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, ValueList, ValueMap>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : storage_(b) {}
  Value(int i) : storage_(std::int64_t{i}) {}
  Value(std::int64_t i) : storage_(i) {}
  Value(double d) : storage_(d) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(std::string_view s) : storage_(std::string(s)) {}
  Value(ValueList l) : storage_(std::move(l)) {}
  Value(ValueMap m) : storage_(std::move(m)) {}

  // Avoid silent conversions of other integer widths and of pointers to bool.
  template <typename T>
  Value(T*) = delete;

  static Value map(std::initializer_list<std::pair<Value, Value>> entries) { return Value(ValueMap(entries)); }
  static Value list(std::initializer_list<Value> items) { return Value(ValueList(items)); }

  bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
  bool isBool() const { return std::holds_alternative<bool>(storage_); }
  bool isInt() const { return std::holds_alternative<std::int64_t>(storage_); }
  bool isDouble() const { return std::holds_alternative<double>(storage_); }
  bool isNumber() const { return isInt() || isDouble(); }
  bool isString() const { return std::holds_alternative<std::string>(storage_); }
  bool isList() const { return std::holds_alternative<ValueList>(storage_); }
  bool isMap() const { return std::holds_alternative<ValueMap>(storage_); }

  // Unchecked accessors: call only after the matching is...() test.
  bool asBool() const { return std::get<bool>(storage_); }
  std::int64_t asInt() const { return std::get<std::int64_t>(storage_); }
  double asDouble() const { return std::get<double>(storage_); }
  const std::string& asString() const { return std::get<std::string>(storage_); }
  std::string& asString() { return std::get<std::string>(storage_); }
  const ValueList& asList() const { return std::get<ValueList>(storage_); }
  ValueList& asList() { return std::get<ValueList>(storage_); }
  const ValueMap& asMap() const { return std::get<ValueMap>(storage_); }
  ValueMap& asMap() { return std::get<ValueMap>(storage_); }

  // Map lookup by text key; nullptr when this is not a map or the key is absent.
  const Value* find(std::string_view key) const;
  // Text under key, or the empty text when this is not a map, the key is absent or not text.
  std::string stringAt(std::string_view key) const;
  // True only when the key holds the boolean true.
  bool isTrueAt(std::string_view key) const;

  const Storage& storage() const { return storage_; }
  friend bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

private:
  Storage storage_;
};

// Short human-readable form for test failure output and diagnostics.
std::string describe(const Value& value);

}  // namespace ondrel::channel
