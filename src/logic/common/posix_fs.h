#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The small file-system layer under the scanner: nothing here follows a link unless it says
// it resolves links.
namespace ondrel::posix_fs {

enum class EntryType { file, directory, link, socket, pipe, other, notFound };

// The item's own type; notFound when it (or a parent) does not exist. Throws
// std::system_error on other failures.
EntryType ownType(const std::string& path);
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);

// The path with every link resolved (absolute, normalised); throws std::system_error.
std::string resolve(const std::string& path);
// resolve(path) is path itself: no component is a link. False on any failure.
bool resolvesToItself(const std::string& path);

// path made absolute against the current folder and normalised.
std::string absolute(const std::string& path);

struct Child {
  std::string name;
  EntryType type;
};
// The folder's direct children (no "." and ".."), each with its own type. The folder itself is
// opened without following a link. Throws std::system_error.
std::vector<Child> list(const std::string& folder);

// The running program's executable file, or empty when unknown.
std::string currentExecutable();

}  // namespace ondrel::posix_fs
