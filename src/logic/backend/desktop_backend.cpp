/*
 * Keeps the granted folders and the last scan results in memory and in one JSON state file, and
 * removes generated folders through the host. Public calls enter through run, which moves them to
 * the executor; the methods ending in Here expect to be on it already and call each other
 * directly. The first use reads the file and keeps the outcome. Changes go through commit, which
 * rereads the file under a lock, applies the change, writes, and then adopts the result as the
 * fields. Only the cancel flag and the picker flags are touched from outside the executor while
 * operations run.
 */
#include "logic/backend/desktop_backend.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <unordered_set>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "logic/common/desktop_errors.h"
#include "logic/common/json_fields.h"
#include "logic/common/posix_fs.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

namespace rules = path_rules::native;
namespace wire = channel::contract;

// The result points into map, so the caller's document must outlive it. A missing key, a null and
// a value of another type all throw the same error; an empty list is accepted.
template <typename Json>
const Json& listAt(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_array()) {
    throw std::invalid_argument("Expected a list for \"" + std::string(key) + "\"");
  }
  return *it;
}

bool versionIsOne(const nlohmann::json& map) {
  auto it = map.find("version");
  if (it == map.end()) {
    return false;
  }
  // Both 1 and 1.0 pass, while "1", true and 1.5 do not. The parser stores non-negative integers
  // as unsigned and negative ones as signed, so each is compared in its own type without a
  // conversion.
  if (it->is_number_integer()) {
    return it->is_number_unsigned() ? it->get<std::uint64_t>() == 1 : it->get<std::int64_t>() == 1;
  }
  return it->is_number_float() && it->get<double>() == 1.0;
}

}  // namespace

DesktopBackend::DesktopBackend(channel::BinaryMessenger& messenger, PickFolder pickFolder,
                               std::shared_ptr<StateFileSystem> files)
    : native_(messenger), pickFolder_(std::move(pickFolder)), files_(std::move(files)) {
  // Assigned here and not in the initializer list: cacheFiles_ is declared before files_, so an
  // initializer would copy files_ before it is built, and the parameter has been moved from by
  // now.
  cacheFiles_ = files_;
}

DesktopBackend::~DesktopBackend() {
  // This body runs before the members are destroyed, so the feed closes first; the executor, as
  // the last member, then ends its work while the other fields still exist.
  activities_.close();
}

void DesktopBackend::stop() {
  // The flag is raised before any waiting, so that a running operation that checks it can end
  // early instead of being waited for in full.
  cancel();
  bool picking = false;
  {
    std::lock_guard lock(pickMutex_);
    // Setting stopped_ and reading picking_ under one lock leaves two outcomes: pickUnlessStopped
    // sees the stop and opens no picker, or this call sees the open picker and does not wait for
    // it. In two separate steps a picker could open in between, and the wait below could block the
    // thread it needs.
    stopped_ = true;
    picking = picking_;
  }
  if (picking) {
    // The operation behind the picker is still on the executor and may use the fields, so the
    // hashing members are left for the destructor.
    executor_.requestStop();
    return;
  }
  executor_.stop();
  // Only the executor used them, and it has ended: their threads end now too (the early reads
  // first, which hold batches of the pool).
  early_.reset();
  pool_.reset();
  hasher_.reset();
}

std::optional<std::string> DesktopBackend::pickUnlessStopped(const std::string& initialFolder) {
  {
    std::lock_guard lock(pickMutex_);
    if (stopped_ || !pickFolder_) {
      return std::nullopt;
    }
    picking_ = true;
  }
  std::optional<std::string> chosen;
  try {
    // Called without the mutex, because stop() takes it and would otherwise block for as long as
    // the picker is open.
    chosen = pickFolder_(initialFolder);
  } catch (...) {
    std::lock_guard lock(pickMutex_);
    // Without this reset a failed picker would leave picking_ set, and a later stop() would return
    // without waiting for the executor.
    picking_ = false;
    throw;
  }
  std::lock_guard lock(pickMutex_);
  picking_ = false;
  // Chosen while the window closed: nothing of it is kept.
  return stopped_ ? std::nullopt : chosen;
}

void DesktopBackend::initialize() {
  run([this] { initializeHere(); });
}

void DesktopBackend::initializeHere() {
  // A failure is stored like a success and thrown again on later calls. As commit starts here, a
  // file that could not be read is not overwritten either.
  if (!ready_) {
    try {
      readStateFile();
      ready_ = std::exception_ptr();
    } catch (...) {
      ready_ = std::current_exception();
    }
  }
  if (*ready_) {
    std::rethrow_exception(*ready_);
  }
}

void DesktopBackend::readStateFile() {
  channel::Value paths = native_.paths();
  const std::string folder = paths.stringAt(wire::key::kState);
  // Without an absolute state folder the file would land wherever the process happens to run.
  if (!rules::isAbsolute(folder)) {
    throw std::runtime_error("The native side named no state folder.");
  }
  // Both fields are set before the read, since readSaved takes its path from state_. The saved
  // fields are filled only when the whole file was read and accepted.
  paths_ = std::move(paths);
  state_ = rules::join(folder, kStateFileName);
  adopt(readSaved());
}

DesktopBackend::SavedState DesktopBackend::readSaved() const {
  std::optional<std::string> text;
  try {
    text = files_->read(state_, kLargestStateFile);
  } catch (const StateFileRefused& refused) {
    if (refused.reason == StateFileRefused::Reason::tooLarge) {
      throw FormatError("Index too large");
    }
    throw;
  }
  SavedState saved;
  if (!text) {
    return saved;
  }
  // The library's entries are read while parsing, so a full record never stands in memory twice.
  LibraryEntryReader libraryEntries;
  // Passed by reference because parse takes its callback by value: a copy would collect the
  // entries, and the reader handed to fromMap below would hold none.
  nlohmann::json json = nlohmann::json::parse(*text, std::ref(libraryEntries));
  // Frees the raw text, which may be up to 64 MiB, before the records are built from the parsed
  // document.
  text.reset();
  if (!json.is_object()) {
    throw std::invalid_argument("The state file does not hold an object");
  }
  if (!versionIsOne(json)) {
    throw FormatError("Unsupported index");
  }
  for (const nlohmann::json& item : listAt(json, "locations")) {
    saved.locations.push_back(DesktopLocation::fromMap(item));
  }
  for (const nlohmann::json& item : listAt(json, "folders")) {
    saved.folders.push_back(GeneratedFolder::fromJson(item));
  }
  // Unlike the two lists above, the scan time and the library may be missing or null, which leaves
  // them unset.
  if (auto it = json.find("scannedAt"); it != json.end() && !it->is_null()) {
    const std::int64_t milliseconds = json_fields::integer(json, "scannedAt");
    // Checked before multiplying, since signed overflow is undefined. The largest accepted value,
    // 9223372036854775 ms, becomes 9223372036854775000 microseconds, which still fits in 64 bits.
    if (milliseconds > INT64_MAX / 1000 || milliseconds < INT64_MIN / 1000) {
      throw std::out_of_range("\"scannedAt\" is out of range");
    }
    saved.scannedAt = DesktopTime(std::chrono::microseconds(milliseconds * 1000));
  }
  if (auto it = json.find("library"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) {
      throw std::invalid_argument("Expected an object for \"library\"");
    }
    saved.library = DesktopLibraryScan::fromMap(*it, libraryEntries);
  }
  return saved;
}

void DesktopBackend::adopt(SavedState state) {
  locations_ = std::move(state.locations);
  folders_ = std::move(state.folders);
  scannedAt_ = state.scannedAt;
  library_ = std::move(state.library);
}

// Put together as text so that the library appends its entries straight to the result instead of
// building a second JSON tree. An empty state gives
// {"version":1,"locations":[],"folders":[],"scannedAt":null,"library":null}, which readSaved
// accepts.
std::string DesktopBackend::encodeState(const SavedState& state) {
  nlohmann::ordered_json locations = nlohmann::ordered_json::array();
  for (const DesktopLocation& location : state.locations) {
    locations.push_back(location.toJson());
  }
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  for (const GeneratedFolder& folder : state.folders) {
    folders.push_back(folder.toJson());
  }
  std::string text = "{\"version\":1,\"locations\":";
  text += locations.dump();
  text += ",\"folders\":";
  text += folders.dump();
  text += ",\"scannedAt\":";
  if (state.scannedAt) {
    // Whole milliseconds are stored, rounded towards the past: 1500 microseconds are saved as 1
    // and read back as 1000, and -1 microsecond is saved as -1, not 0.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(*state.scannedAt);
    text += std::to_string(ms.time_since_epoch().count());
  } else {
    text += "null";
  }
  text += ",\"library\":";
  if (state.library) {
    state.library->appendJson(text);
  } else {
    text += "null";
  }
  text += "}";
  return text;
}

// Replaces all four parts with the fields in memory, so unlike the narrower changes it overwrites
// what another program saved since the last read or commit.
void DesktopBackend::persist() {
  run([this] {
    commit([this](SavedState& state) {
      state.locations = locations_;
      state.folders = folders_;
      state.scannedAt = scannedAt_;
      state.library = library_;
    });
  });
}

void DesktopBackend::commit(const std::function<void(SavedState&)>& change) {
  // Must come first: it sets state_, from which the folder to lock is derived, and throws the kept
  // failure if the first read failed.
  initializeHere();
  // Other programs (the command line, a second window) save into the same file: under the
  // state folder's lock the file is read again, so that what they saved meanwhile is kept and
  // only what this change touches is replaced.
  files_->createFolders(rules::parent(state_));
  // Held until the function returns, so the reread, the change, the write and the adoption form
  // one step for programs that take the same lock.
  std::unique_ptr<StateLock> held = files_->lock(rules::parent(state_));
  SavedState state = readSaved();
  // This program checked its locations more recently than the file says.
  for (DesktopLocation& location : state.locations) {
    // Matched by id: a location another program added is unknown here and keeps the availability
    // written in the file.
    for (const DesktopLocation& known : locations_) {
      if (known.id == location.id) {
        location.available = known.available;
      }
    }
  }
  change(state);
  // Encoded, then written, and only then taken in: a change that cannot be saved (a name that
  // is not UTF-8, a full disk) leaves this backend as it was.
  const std::string text = encodeState(state);
  replaceWhole(*files_, state_, text);
  adopt(std::move(state));
}

void DesktopBackend::refreshLocations() {
  run([this] { refreshHere(); });
}

void DesktopBackend::refreshHere() {
  initializeHere();
  std::vector<DesktopLocation> refreshed;
  refreshed.reserve(locations_.size());
  for (const DesktopLocation& location : locations_) {
    bool available = false;
    // A location whose inspection fails counts as unavailable and does not stop the check of the
    // others. Nothing is written here; the next commit carries the new flags into the file.
    try {
      available = native_.inspect(location.path).isTrueAt(wire::key::kFolder);
    } catch (const std::exception&) {
      available = false;
    }
    refreshed.push_back(location.withAvailable(available));
  }
  locations_ = std::move(refreshed);
}

std::optional<DesktopLocation> DesktopBackend::grant(const std::string& kind, bool additional) {
  return run([&]() -> std::optional<DesktopLocation> {
    // Refreshed first, so that the reuse below relies on availability as it is now and not as it
    // was saved.
    refreshHere();
    if (kind == DesktopLocation::kApplications) {
      return std::nullopt;
    }
    if (!additional) {
      for (const DesktopLocation& location : locations_) {
        if (location.kind == kind && location.available) {
          return location;
        }
      }
    }
    const std::string home = paths_.stringAt(wire::key::kHome);
    const std::string initial = kind == DesktopLocation::kDownloads ? paths_.stringAt(wire::key::kDownloads) : home;
    const std::optional<std::string> chosen = pickUnlessStopped(initial);
    if (!chosen) {
      return std::nullopt;
    }
    const std::string path = posix_fs::resolve(*chosen);
    const channel::Value info = native_.inspect(posix_fs::absolute(*chosen));
    if (!info.isTrueAt(wire::key::kFolder)) {
      throw channel::ChannelError(wire::code::kAccess, DesktopLocation::kNotALocalFolder);
    }

    const bool isHome = isHomeFolder(path, home);
    // The home folder chosen for kDeveloper or kProjects is stored as kDeveloper, and another
    // folder chosen for kDeveloper as kProjects; other kinds stay as asked. So kDeveloper with
    // /home/u/work yields a kProjects record whose id ends in ":/home/u/work".
    std::string storedKind = kind;
    if ((kind == DesktopLocation::kDeveloper || kind == DesktopLocation::kProjects) && isHome) {
      storedKind = DesktopLocation::kDeveloper;
    } else if (kind == DesktopLocation::kDeveloper) {
      storedKind = DesktopLocation::kProjects;
    }
    DesktopLocation record{storedKind + ":" + path, path, storedKind, true};
    commit([&](SavedState& state) {
      // Granting the same folder and kind again replaces the old record and moves it to the end,
      // so one id is not listed twice.
      std::erase_if(state.locations, [&](const DesktopLocation& location) { return location.id == record.id; });
      state.locations.push_back(record);
    });
    return record;
  });
}

void DesktopBackend::forget(const std::string& id) {
  run([&] {
    commit([&](SavedState& state) {
      std::erase_if(state.locations, [&](const DesktopLocation& location) { return location.id == id; });
      // Tests against the list being changed, because locations_ still holds the forgotten
      // location until the commit is adopted. Results whose root is also granted by another
      // available location stay; those under a location that is unavailable at the moment are
      // dropped too.
      auto stillAuthorized = [&](const std::string& root, const std::string& path) {
        return authorizedIn(state.locations, root, path);
      };
      std::erase_if(state.folders,
                    [&](const GeneratedFolder& folder) { return !stillAuthorized(folder.root, folder.path); });
      if (state.library) {
        std::unordered_set<std::string> dropped;
        for (const DesktopFileEntry& entry : state.library->entries()) {
          if (!stillAuthorized(entry.root, entry.path)) {
            dropped.insert(entry.path);
          }
        }
        if (!dropped.empty()) {
          state.library = state.library->without(dropped);
        }
      }
    });
  });
}

bool DesktopBackend::authorized(const std::string& root, const std::string& path) {
  return run([&] { return authorizedHere(root, path); });
}

bool DesktopBackend::authorizedHere(const std::string& root, const std::string& path) const {
  return authorizedIn(locations_, root, path);
}

bool DesktopBackend::authorizedIn(const std::vector<DesktopLocation>& locations, const std::string& root,
                                  const std::string& path) {
  // The root must itself be a granted location, not merely lie in one. With only /a granted, root
  // /a and path /a/b pass, while root /a/b with path /a/b/c fails, and so does /a as its own path.
  return rules::isStrictlyInside(path, root) && rootGrantedIn(locations, root);
}

bool DesktopBackend::rootGrantedIn(const std::vector<DesktopLocation>& locations, const std::string& root) {
  return std::any_of(locations.begin(), locations.end(), [&](const DesktopLocation& location) {
    return location.available && rules::same(location.path, root);
  });
}

// This and the three getters below do not read the state file, so they answer empty values until
// initialize() or another operation that reads it has run.
std::vector<DesktopLocation> DesktopBackend::locations() {
  return run([this] { return locations_; });
}

std::vector<GeneratedFolder> DesktopBackend::folders() {
  return run([this] { return folders_; });
}

std::optional<DesktopTime> DesktopBackend::scannedAt() {
  return run([this] { return scannedAt_; });
}

std::optional<DesktopLibraryScan> DesktopBackend::library() {
  return run([this] { return library_; });
}

channel::Value DesktopBackend::nativePaths() {
  return run([this] {
    initializeHere();
    return paths_;
  });
}

void DesktopBackend::saveFolders(std::vector<GeneratedFolder> folders, std::optional<DesktopTime> scannedAt) {
  run([&] {
    commit([&](SavedState& state) {
      // Moving out of the argument is fine because commit applies the change once, and the
      // reference captures hold because run waits for the operation.
      state.folders = std::move(folders);
      state.scannedAt = scannedAt;
    });
  });
}

void DesktopBackend::saveLibrary(std::optional<DesktopLibraryScan> library) {
  run([&] { commit([&](SavedState& state) { state.library = std::move(library); }); });
}

void DesktopBackend::setAfterReviewHook(std::function<void(const GeneratedFolder&)> hook) {
  run([&] { afterReview_ = std::move(hook); });
}

void DesktopBackend::removeFolder(const GeneratedFolder& folder, bool permanent) {
  run([&] {
    initializeHere();
    if (!authorizedHere(folder.root, folder.path)) {
      throw FolderRemovalException("Folder access changed. Choose the folder again.");
    }
    // The host's stamp binds the folder's identity; taken before the review, it makes the host
    // refuse a folder swapped in at any point after (the review alone sees only contents).
    std::string hostStamp;
    try {
      const channel::Value info = native_.inspect(folder.path);
      const channel::Value* stamp = info.find(wire::key::kStamp);
      if (stamp == nullptr || !stamp->isString()) {
        throw std::runtime_error("The native side gave no stamp for the folder.");
      }
      hostStamp = stamp->asString();
    } catch (const channel::ChannelError&) {
      // Gone, or no longer an ordinary folder: the review says which, in the page's words.
      scanner_.reviewForRemoval(folder);
      throw;
    }
    GeneratedFolder fresh = scanner_.reviewForRemoval(folder);
    // Compares the contents with those the caller was shown. On a difference nothing is removed,
    // and the fresh measurement travels with the exception so the new size can be displayed.
    if (fresh.stamp != folder.stamp) {
      throw FolderRemovalException("Changed since scan. Updated size shown. Select again.", std::move(fresh));
    }
    if (afterReview_) {
      afterReview_(fresh);
    }
    try {
      // Sends the host's stamp taken before the review, not folder.stamp, which comes from the
      // scanner. A successful removal changes neither folders_ nor the state file; the caller
      // saves the new list with saveFolders.
      native_.remove(channel::Value::map({{wire::key::kPath, folder.path},
                                          {wire::key::kRoot, folder.root},
                                          {wire::key::kStamp, hostStamp},
                                          {wire::key::kPermanent, permanent}}));
    } catch (const channel::ChannelError& error) {
      if (removalReason(error) != wire::reason::kPartlyDeleted) {
        throw;
      }
      // The truth of a deletion that stopped partway: what went is counted, and the folder
      // stays listed with what is left of it.
      const channel::Value* removed = error.details.find(wire::key::kRemovedItems);
      const channel::Value* items = error.details.find(wire::key::kItems);
      const channel::Value* bytes = error.details.find(wire::key::kRemovedBytes);
      // All three counts are needed for the message and the freed size; if one is missing or not
      // an integer, the host's error passes through unchanged.
      if (removed == nullptr || !removed->isInt() || items == nullptr || !items->isInt() || bytes == nullptr ||
          !bytes->isInt()) {
        throw;
      }
      std::optional<GeneratedFolder> rest;
      try {
        rest = scanner_.measure(folder.root, folder.path, folder.project, folder.kind, [] {});
      } catch (const std::exception&) {
        // Measured again at the next scan.
      }
      // With 40 items removed out of 100 the message reads "Partly deleted: 40 of 100 items. The
      // rest is kept." When measuring failed, rest is empty and the exception carries no folder.
      FolderRemovalException partly("Partly deleted: " + std::to_string(removed->asInt()) + " of " +
                                        std::to_string(items->asInt()) + " items. The rest is kept.",
                                    std::move(rest));
      partly.removedBytes = std::max<std::int64_t>(0, bytes->asInt());
      throw partly;
    }
  });
}

}  // namespace ondrel
