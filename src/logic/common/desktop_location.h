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
  // Said when a chosen folder is not a local folder the host can see.
  static constexpr const char* kNotALocalFolder = "Choose a local folder you can access.";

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

// Whether a chosen folder (its links resolved) is the home folder, written as given or reached
// through links; a home folder that cannot be resolved is compared as written. Granting home
// makes a "developer" location.
bool isHomeFolder(const std::string& folder, const std::string& home);

}  // namespace ondrel
