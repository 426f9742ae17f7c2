#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logic/local_data/cleanup_progress.h"

namespace ondrel {

enum class ThemeMode { system, light, dark };

using Timestamp = std::chrono::sys_time<std::chrono::milliseconds>;

// Parses an ISO 8601 date and time ("2026-01-05T11:20:30+01:00", "...Z", or without an
// offset, then in local time); nothing on failure.
std::optional<Timestamp> parseIsoTimestamp(const std::string& text);
// The instant in UTC with milliseconds and a trailing "Z": "2026-01-05T10:20:30.000Z".
std::string formatIsoTimestamp(Timestamp time);

// One entry of the scan history.
struct ScanSummary {
  Timestamp date;
  std::int64_t files = 0;
  std::optional<std::int64_t> bytes;

  friend bool operator==(const ScanSummary&, const ScanSummary&) = default;
};

// Named changes for LocalData::copy; what is not given keeps its current value.
struct LocalDataChanges {
  std::optional<CleanupProgress> cleanup{};
  bool clearError = false;
  std::optional<bool> dailyRefresh{};
  std::optional<std::string> error{};
  std::optional<std::vector<ScanSummary>> history{};
  std::optional<std::int64_t> minimum{};
  std::optional<std::vector<std::string>> protectedItems{};
};

// What the application remembers between runs apart from scan results. Immutable: every
// change makes a new record with copy().
class LocalData {
public:
  static constexpr std::int64_t kDefaultMinimum = 52428800;
  static constexpr std::size_t kHistoryLimit = 20;
  static constexpr const char* kUnsupported = "Unsupported local data";
  static constexpr const char* kInvalidProtection = "Invalid protection record";
  static constexpr const char* kInvalidThreshold = "Invalid threshold";
  static constexpr const char* kInvalidCleanupTotal = "Invalid cleanup total";
  static constexpr const char* kInconsistentCleanupTotal = "Inconsistent cleanup total";
  static constexpr const char* kInvalid = "Invalid local data";
  static constexpr const char* kTooLarge = "Local data too large";
  static constexpr const char* kStartupReadFailed = "Saved protection is unavailable. Restart or retry in Settings.";
  static constexpr const char* kSaveFailed = "Changes are active for this session. Saving failed.";

  // The record of a first run.
  LocalData() = default;
  // The default record with loaded false and the start-up notice: used when the saved
  // record could not be read.
  static LocalData fallback();

  // Reads the decoded "preferences.json" object; raises FormatError with the message of the
  // first rule broken.
  static LocalData fromJson(const nlohmann::json& json);
  // Decodes and reads the file's text.
  static LocalData fromJsonText(const std::string& text);
  // The file's object: fixed keys in a fixed order; loaded and error are never written.
  nlohmann::ordered_json toJson() const;
  // Compact UTF-8 JSON, as saved.
  std::string toJsonText() const;

  LocalData copy(const LocalDataChanges& changes) const;

  ThemeMode theme() const { return theme_; }
  std::int64_t minimum() const { return minimum_; }
  // Insertion order, no duplicates, no empty identifiers. (The field is "protected" on disk.)
  const std::vector<std::string>& protectedItems() const { return protected_; }
  // Newest first, at most kHistoryLimit entries.
  const std::vector<ScanSummary>& history() const { return history_; }
  const CleanupProgress& cleanup() const { return cleanup_; }
  bool loaded() const { return loaded_; }
  bool dailyRefresh() const { return dailyRefresh_; }
  const std::optional<std::string>& error() const { return error_; }

  friend bool operator==(const LocalData&, const LocalData&) = default;

private:
  ThemeMode theme_ = ThemeMode::system;
  std::int64_t minimum_ = kDefaultMinimum;
  std::vector<std::string> protected_;
  std::vector<ScanSummary> history_;
  CleanupProgress cleanup_;
  bool loaded_ = true;
  bool dailyRefresh_ = true;
  std::optional<std::string> error_;
};

}  // namespace ondrel
