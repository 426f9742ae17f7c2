/*
 * Looks up entries of map values by text key and renders any value as text. The typed lookups
 * build on find and fall back to an empty text or false instead of failing; the rendering recurses
 * through lists and maps into one shared output string.
 */
#include "channel/value.h"

#include <cstdio>

namespace ondrel::channel {

const Value* Value::find(std::string_view key) const {
  if (!isMap()) {
    return nullptr;
  }
  // A linear scan in insertion order: with duplicate keys the first one wins, and keys that are
  // not text are passed over.
  for (const auto& [k, v] : asMap()) {
    if (k.isString() && k.asString() == key) {
      return &v;
    }
  }
  return nullptr;
}

std::string Value::stringAt(std::string_view key) const {
  const Value* v = find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

bool Value::isTrueAt(std::string_view key) const {
  const Value* v = find(key);
  return v != nullptr && v->isBool() && v->asBool();
}

namespace {

// Escapes only quotes and backslashes; control characters go out as they are.
void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
}

void describeInto(std::string& out, const Value& value) {
  if (value.isNull()) {
    out += "null";
  } else if (value.isBool()) {
    out += value.asBool() ? "true" : "false";
  } else if (value.isInt()) {
    out += std::to_string(value.asInt());
  } else if (value.isDouble()) {
    char buffer[32];
    // 17 significant digits tell any two doubles apart, so 0.1 prints as 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value.asDouble());
    out += buffer;
  } else if (value.isString()) {
    appendQuoted(out, value.asString());
  } else if (value.isList()) {
    out += '[';
    bool first = true;
    for (const auto& item : value.asList()) {
      out += first ? "" : ", ";
      first = false;
      describeInto(out, item);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [k, v] : value.asMap()) {
      out += first ? "" : ", ";
      first = false;
      describeInto(out, k);
      out += ": ";
      describeInto(out, v);
    }
    out += '}';
  }
}

}  // namespace

std::string describe(const Value& value) {
  std::string out;
  describeInto(out, value);
  return out;
}

}  // namespace ondrel::channel
