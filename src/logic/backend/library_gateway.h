/*
 * Presents the desktop backend to the library code through the DesktopLibraryGateway interface. It
 * keeps no scan or other state of its own, only a share in the backend.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logic/library/desktop_library_gateway.h"

namespace ondrel {

// A forward declaration is enough here, as a shared_ptr may point to an incomplete type; the
// source file includes the full definition to call it.
class DesktopBackend;

// The gateway over the one desktop backend.
class LibraryGateway final : public DesktopLibraryGateway {
public:
  explicit LibraryGateway(std::shared_ptr<DesktopBackend> backend);

  channel::TaskRunner& executor() override;
  ScanActivityFeed& activities() override;
  DesktopLibrarySetup load(std::optional<DesktopLibraryScan> scan) override;
  void save(const DesktopLibraryScan& scan) override;
  DesktopLibraryScan scan(const std::string& label) override;
  bool grant(const std::string& kind, bool additional) override;
  void begin() override;
  void cancel() override;
  std::string hash(const DesktopFileEntry& entry) override;
  std::vector<HashOutcome> hashGroup(std::span<const DesktopFileEntry* const> entries,
                                     const HashAnswered& answered) override;
  void saveHashCache() override;
  void trash(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) override;
  void deletePermanently(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper) override;
  bool reveal(const DesktopFileEntry& entry) override;

private:
  // Shared ownership keeps the backend alive for as long as this gateway exists, whichever other
  // owners let go first.
  std::shared_ptr<DesktopBackend> backend_;
};

}  // namespace ondrel
