/*
 * Prints the state of storage, clean-up totals, saved folders, build caches and the library
 * without changing anything in the desktop state. Three separate reads come first, each with its
 * own catch that records a failure and leaves its values empty. The results then go out either as
 * one JSON object or as a table of labels and values. Failures are repeated as warnings at the end
 * and decide the exit code.
 */
#include <nlohmann/json.hpp>

#include "channel/platform_words.h"
#include "cli/command_context.h"
#include "cli/desktop_session.h"
#include "cli/exit_codes.h"
#include "cli/table.h"
#include "cli/text_helpers.h"
#include "logic/backend/folder_gateway.h"
#include "logic/common/format_bytes.h"
#include "logic/local_data/local_store.h"
#include "logic/wire/storage_service.h"

namespace ondrel::cli {
namespace {

using Json = nlohmann::ordered_json;

// Only the developer location gets a title of its own; other kinds are shown by their stored word.
std::string locationTitle(const DesktopLocation& location) {
  if (location.kind == DesktopLocation::kDeveloper) {
    return "Home folder";
  }
  return location.kind;
}

}  // namespace

// Reads everything before printing anything, so a failed read never leaves half an object or table
// on the output. The rest of the report is still printed after a failure, but the exit code is
// then kExitFailed.
int runStatus(CommandContext& context) {
  auto& messenger = context.host.messenger();
  // Every part is read on its own: one unreadable file does not hide the others.
  std::vector<std::pair<std::string, std::string>> failures;

  // Empty after a failed read. A snapshot can also arrive without its capacity or available
  // figure; both outputs treat that as not measured, yet it adds no failure and leaves the exit
  // code alone.
  std::optional<StorageSnapshot> storage;
  try {
    storage = PlatformStorageService(messenger).readStorage();
  } catch (const std::exception& error) {
    failures.emplace_back("storage", describeFailure(error));
  }

  std::optional<LocalData> local;
  try {
    local = DeviceLocalStore(messenger, context.stateFiles).read();
  } catch (const std::exception& error) {
    failures.emplace_back("preferences.json", describeFailure(error));
  }

  // Declared outside the try block because the output below needs them after the session is gone.
  std::vector<DesktopLocation> locations;
  std::vector<GeneratedFolder> folders;
  std::optional<DesktopTime> scannedAt;
  std::optional<DesktopLibraryScan> library;
  // Set as the last step of the read. If loading the library throws, locations and folders are
  // already filled, so the output must ask this flag and not whether those lists are empty.
  bool desktopRead = false;
  try {
    DesktopSession session(messenger, {}, LocationRole::caches, context.stateFiles, /*readOnly=*/true);
    // What the application's pages start from: only results that are still authorized.
    DesktopSetup setup = FolderGateway(session.backend()).load();
    locations = setup.locations;
    folders = setup.folders;
    scannedAt = setup.scannedAt;
    // An empty scan is a normal answer here and is reported as not scanned, not as a failure.
    library = session.library().load(std::nullopt).scan;
    desktopRead = true;
  } catch (const std::exception& error) {
    failures.emplace_back(DesktopBackend::kStateFileName, describeFailure(error));
  }

  std::int64_t cacheBytes = 0;
  for (const auto& folder : folders) {
    cacheBytes += folder.bytes;
  }

  if (context.args.json) {
    Json out;
    // Each top-level key is written in every case, with null for a part that has no figures, so a
    // script can rely on the keys being there.
    if (storage && storage->capacityBytes() && storage->availableBytes()) {
      out["storage"] = {{"label", storage->shownLabel()},
                        {"capacity", *storage->capacityBytes()},
                        {"available", *storage->availableBytes()},
                        {"used", *storage->capacityBytes() - *storage->availableBytes()}};
    } else {
      out["storage"] = nullptr;
    }
    if (local) {
      const CleanupProgress& cleanup = local->cleanup();
      // The total joins what went to the trash and what was removed: 300 trashed and 200 removed
      // bytes give 500. Items of unknown size are counted in their own field.
      out["cleanedUp"] = {{"bytes", cleanup.trashedBytes() + cleanup.removedBytes()},
                          {"trashedBytes", cleanup.trashedBytes()},
                          {"trashedItems", cleanup.trashedItems()},
                          {"removedBytes", cleanup.removedBytes()},
                          {"removedItems", cleanup.removedItems()},
                          {"unknownSizeItems", cleanup.unknownSizeItems()}};
    } else {
      out["cleanedUp"] = nullptr;
    }
    Json saved = Json::array();
    for (const auto& location : locations) {
      saved.push_back(location.toJson());
    }
    // An empty array means that no folder is saved; null means that the state could not be read.
    out["locations"] = desktopRead ? saved : Json(nullptr);
    if (desktopRead) {
      // A null time inside the object means no recorded scan, while null for the whole object
      // means a failed read.
      out["caches"] = {{"scannedAt", scannedAt ? Json(millisecondsOf(*scannedAt)) : Json(nullptr)},
                       {"folders", folders.size()},
                       {"bytes", cacheBytes}};
    } else {
      out["caches"] = nullptr;
    }
    // Needs no check of desktopRead, because the scan is the last value assigned before that flag
    // is set. A null library therefore covers both a missing scan and a failed read; the errors
    // array tells them apart.
    if (library) {
      Json files = {{"scannedAt", millisecondsOf(library->scannedAt())},
                    {"files", library->entries().size()},
                    {"duplicatesChecked", library->duplicatesChecked()},
                    {"duplicateGroups", library->duplicatesChecked() ? Json(library->groups().size()) : Json(nullptr)},
                    {"duplicateCopies",
                     library->duplicatesChecked() ? Json(library->overviewCounts().duplicateCopies) : Json(nullptr)},
                    {"largeFiles", library->overviewCounts().largeFiles},
                    {"skipped", library->skipped()},
                    {"complete", library->complete()}};
      out["library"] = files;
    } else {
      out["library"] = nullptr;
    }
    Json errors = Json::array();
    for (const auto& [file, message] : failures) {
      errors.push_back({{"file", file}, {"message", message}});
    }
    out["errors"] = errors;
    // dump() without an indent gives the whole object on a single line, with the keys in the order
    // they were added above.
    context.io.out << out.dump() << '\n';
  } else {
    auto& out = context.io.out;
    // The titles are empty because the first column already holds the labels; hideHeader() below
    // keeps an empty header row from being printed.
    Table table({{""}, {""}});
    if (storage && storage->capacityBytes() && storage->availableBytes()) {
      std::int64_t capacity = *storage->capacityBytes();
      std::int64_t available = *storage->availableBytes();
      table.add({storage->shownLabel(), formatStorageBytes(available) + " available · " +
                                            formatStorageBytes(capacity - available) + " used · " +
                                            formatStorageBytes(capacity) + " total"});
    } else {
      table.add({platform::kWords.storageLabel, "Not measured"});
    }
    if (local) {
      const CleanupProgress& cleanup = local->cleanup();
      table.add({"Cleaned up", formatStorageBytes(cleanup.trashedBytes() + cleanup.removedBytes()) + " · " +
                                   counted(cleanup.trashedItems() + cleanup.removedItems(), "item", "items")});
    } else {
      table.add({"Cleaned up", "Unavailable"});
    }
    if (desktopRead) {
      if (locations.empty()) {
        table.add({"Saved folders", "none"});
      }
      for (std::size_t i = 0; i < locations.size(); ++i) {
        const auto& location = locations[i];
        // Only the first location carries the label, so further ones line up beneath it as one
        // group. A location that is not available stays listed with a note.
        table.add({i == 0 ? "Saved folders" : "", locationTitle(location) + " · " + location.path +
                                                      (location.available ? "" : " · Reconnect access")});
      }
      // Without a scan time the folder count and size are left out, where the JSON form still
      // writes them.
      table.add({"Build caches", scannedAt
                                     ? "last scan " + localTime(*scannedAt) + " · " +
                                           counted(static_cast<std::int64_t>(folders.size()), "folder", "folders") +
                                           " · " + formatBytes(cacheBytes)
                                     : "Not scanned"});
      if (library) {
        std::string line = "last scan " + localTime(library->scannedAt()) + " · " +
                           counted(static_cast<std::int64_t>(library->entries().size()), "file", "files");
        line += library->duplicatesChecked() ? " · " + counted(static_cast<std::int64_t>(library->groups().size()),
                                                               "duplicate group", "duplicate groups")
                                             : " · duplicates not compared";
        line += " · " + ProgressLine::count(library->overviewCounts().largeFiles) + " of 100 MiB or more";
        table.add({"Files", line});
      } else {
        table.add({"Files", "Not scanned"});
      }
    } else {
      // These three rows come from the same read, so one failure makes all of them unavailable.
      for (const char* label : {"Saved folders", "Build caches", "Files"}) {
        table.add({label, "Unavailable"});
      }
    }
    table.hideHeader();
    table.print(out);
  }

  // Done for both output forms, after the results, so with JSON a failure appears in the errors
  // array and as a warning too.
  for (const auto& [file, message] : failures) {
    context.warn(file + ": " + message);
  }
  return failures.empty() ? kExitDone : kExitFailed;
}

}  // namespace ondrel::cli
