#include "host/posix/posix_platform.h"

// Placeholder forms until the Linux services land: nothing is touched on disk.

namespace ondrel::host {

channel::Value PosixPlatform::paths() {
  return channel::Value();
}
std::string PosixPlatform::localStatePath() {
  return {};
}
std::optional<channel::Value> PosixPlatform::storage() {
  return std::nullopt;
}
std::optional<channel::Value> PosixPlatform::inspect(const std::string&) {
  return std::nullopt;
}
bool PosixPlatform::reveal(const std::string&) {
  return false;
}
bool PosixPlatform::openTool(const std::string&) {
  return false;
}
bool PosixPlatform::performRemoval(const channel::Value&) {
  return false;
}

}  // namespace ondrel::host
