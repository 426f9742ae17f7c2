#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace ondrel {

// One measured build cache.
struct GeneratedFolder {
  std::string root;     // the granted location it was found under
  std::string path;     // absolute, normalised, strictly inside root
  std::string project;  // the project folder (or the ".gradle" / "DerivedData" folder)
  std::string kind;     // one of the ten kinds
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::string stamp;  // "H:F:B:M"; empty in a placeholder
  bool complete = false;

  // "Flutter", "Gradle" or "Xcode".
  std::string category() const;
  // The path below its location, as the pages and the command line show it.
  std::string relativePath() const;
  // The last name of the project folder (the whole text where it has none).
  std::string projectName() const;

  // Type error (std::invalid_argument) for a missing or mistyped field; FormatError "Invalid
  // saved folder" when the values break the record's rules.
  static GeneratedFolder fromJson(const nlohmann::json& map);
  static GeneratedFolder fromJson(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toJson() const;

  friend bool operator==(const GeneratedFolder&, const GeneratedFolder&) = default;
};

// The caller's stop request was seen.
class FolderScanCancelled : public std::exception {
public:
  const char* what() const noexcept override { return "Scan cancelled"; }
};

// A folder that may not be removed now, with the text the user reads.
class FolderRemovalException : public std::runtime_error {
public:
  explicit FolderRemovalException(std::string message_, std::optional<GeneratedFolder> folder_ = std::nullopt,
                                  bool gone_ = false)
      : std::runtime_error(message_), message(std::move(message_)), folder(std::move(folder_)), gone(gone_) {}

  std::string message;
  std::optional<GeneratedFolder> folder;  // a fresh measurement replacing the shown record
  bool gone = false;                      // the folder no longer exists
  std::int64_t removedBytes = 0;          // given back by a deletion that stopped partway
};

}  // namespace ondrel
