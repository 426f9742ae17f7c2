/*
 * Turns a measured folder into its saved JSON record and back, and derives the labels shown for
 * it. Both fromJson() overloads share one template, which reads the fields first and checks their
 * values together afterwards, so a field of the wrong type is reported before a broken rule.
 * toJson() checks nothing: a record that breaks the rules can be written but is refused when read
 * back.
 */
#include "logic/caches/generated_folder.h"

#include "logic/caches/folder_kinds.h"
#include "logic/common/desktop_errors.h"
#include "logic/common/json_fields.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

template <typename Json>
GeneratedFolder readFolder(const Json& map) {
  GeneratedFolder folder;
  folder.root = json_fields::text(map, "root");
  folder.path = json_fields::text(map, "path");
  folder.project = json_fields::text(map, "project");
  folder.kind = json_fields::text(map, "kind");
  folder.bytes = json_fields::integer(map, "bytes");
  folder.files = json_fields::integer(map, "files");
  folder.stamp = json_fields::text(map, "stamp");
  folder.complete = json_fields::exactlyTrue(map, "complete");
  // Equality is not enough: with root "/home/a" the path "/home/a" is refused and "/home/a/build"
  // passes. Zero bytes and zero files are valid.
  if (!path_rules::native::isAbsolute(folder.root) || !path_rules::native::isStrictlyInside(folder.path, folder.root) ||
      !folder_kind::isKnown(folder.kind) || folder.bytes < 0 || folder.files < 0) {
    throw FormatError("Invalid saved folder");
  }
  return folder;
}

}  // namespace

std::string GeneratedFolder::category() const {
  return folder_kind::category(kind);
}

std::string GeneratedFolder::relativePath() const {
  // A path that cannot be expressed below root is shown whole.
  return path_rules::native::relative(path, root).value_or(path);
}

std::string GeneratedFolder::projectName() const {
  std::string name = path_rules::native::lastName(project);
  return name.empty() ? project : name;
}

GeneratedFolder GeneratedFolder::fromJson(const nlohmann::json& map) {
  return readFolder(map);
}

GeneratedFolder GeneratedFolder::fromJson(const nlohmann::ordered_json& map) {
  return readFolder(map);
}

nlohmann::ordered_json GeneratedFolder::toJson() const {
  // The ordered object keeps its keys as inserted, so the order of these lines is the order in the
  // output.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["root"] = root;
  json["path"] = path;
  json["project"] = project;
  json["kind"] = kind;
  json["bytes"] = bytes;
  json["files"] = files;
  json["stamp"] = stamp;
  json["complete"] = complete;
  return json;
}

}  // namespace ondrel
