#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ondrel {

// A folder the user allowed the application to look into.
struct DesktopLocation {
  static constexpr const char* kDeveloper = "developer";
  static constexpr const char* kProjects = "projects";
  static constexpr const char* kFiles = "files";
  static constexpr const char* kDownloads = "downloads";
  static constexpr const char* kApplications = "applications";

  std::string id;    // kind, ":", path
  std::string path;  // absolute, normalised, links resolved at grant time
  std::string kind;
  bool available = false;  // reachable at the last check; only available locations count

  // Type error (std::invalid_argument) when "id", "path" or "kind" is not a text; "available"
  // is true only for the boolean true.
  static DesktopLocation fromMap(const nlohmann::json& map);
  static DesktopLocation fromMap(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toJson() const;

  DesktopLocation withAvailable(bool value) const;

  friend bool operator==(const DesktopLocation&, const DesktopLocation&) = default;
};

}  // namespace ondrel
