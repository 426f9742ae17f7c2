/*
 * Reads and writes the record of a granted folder and tells whether a folder is the home folder.
 * Both fromMap() overloads go through one template; it checks the types of the fields, not whether
 * the path exists or the kind is known.
 */
#include "logic/common/desktop_location.h"

#include "logic/common/json_fields.h"
#include "logic/common/posix_fs.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

template <typename Json>
DesktopLocation readLocation(const Json& map) {
  DesktopLocation location;
  location.id = json_fields::text(map, "id");
  location.path = json_fields::text(map, "path");
  location.kind = json_fields::text(map, "kind");
  location.available = json_fields::exactlyTrue(map, "available");
  return location;
}

}  // namespace

DesktopLocation DesktopLocation::fromMap(const nlohmann::json& map) {
  return readLocation(map);
}

DesktopLocation DesktopLocation::fromMap(const nlohmann::ordered_json& map) {
  return readLocation(map);
}

nlohmann::ordered_json DesktopLocation::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id;
  json["path"] = path;
  json["kind"] = kind;
  json["available"] = available;
  return json;
}

DesktopLocation DesktopLocation::withAvailable(bool value) const {
  // The original stays unchanged; callers must keep the returned copy.
  DesktopLocation copy = *this;
  copy.available = value;
  return copy;
}

bool isHomeFolder(const std::string& folder, const std::string& home) {
  // Without a known home folder nothing can match it.
  if (home.empty()) {
    return false;
  }
  // Comparing as written comes first, so a match needs no access to the file system.
  if (path_rules::native::same(folder, home)) {
    return true;
  }
  try {
    return path_rules::native::same(folder, posix_fs::resolve(home));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ondrel
