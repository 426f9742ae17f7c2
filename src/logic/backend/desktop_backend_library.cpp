// The file-library half of the desktop backend: the walk, the file test, hashing and the
// removal of single files. Runs on the backend's executor like every other operation.

#include <utility>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "logic/backend/desktop_backend.h"
#include "logic/library/library_walk.h"

namespace ondrel {

namespace {

namespace wire = channel::contract;
using channel::ChannelError;
using channel::Value;

constexpr const char* kStoppedMessage = "Stopped.";
constexpr const char* kNoAccessMessage = "Folder access is unavailable.";
constexpr const char* kChangedMessage = "This file changed. Refresh before removing it.";
constexpr const char* kDuplicatesChangedMessage = "Duplicates changed. Compare again.";

std::vector<std::string> textList(const Value* value) {
  std::vector<std::string> texts;
  if (value != nullptr && value->isList()) {
    for (const Value& item : value->asList()) {
      if (item.isString()) {
        texts.push_back(item.asString());
      }
    }
  }
  return texts;
}

}  // namespace

DesktopLibraryScan DesktopBackend::scan(const std::string& label) {
  return run([this, &label] { return scanHere(label); });
}

Value DesktopBackend::validate(const DesktopFileEntry& entry) {
  return run([this, &entry] { return validateHere(entry); });
}

std::string DesktopBackend::hash(const DesktopFileEntry& entry) {
  return run([this, &entry] { return hashHere(entry); });
}

std::vector<HashOutcome> DesktopBackend::hashGroup(const std::vector<DesktopFileEntry>& entries) {
  return run([this, &entries] { return hashGroupHere(entries); });
}

void DesktopBackend::removeFile(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper,
                                bool permanent) {
  run([this, &entry, &keeper, permanent] {
    validateHere(entry);
    if (keeper) {
      if (keeper->fileId == entry.fileId || keeper->bytes != entry.bytes) {
        throw ChannelError(wire::code::kChanged, kDuplicatesChangedMessage);
      }
      std::string kept = hashHere(*keeper);
      if (hashHere(entry) != kept) {
        throw ChannelError(wire::code::kChanged, kDuplicatesChangedMessage);
      }
      validateHere(*keeper);
    }
    channel::ValueMap arguments{{wire::key::kPath, entry.path},
                                {wire::key::kRoot, entry.root},
                                {wire::key::kStamp, entry.stamp},
                                {wire::key::kPermanent, permanent}};
    if (keeper) {
      arguments.emplace_back(wire::key::kKeeperPath, keeper->path);
      arguments.emplace_back(wire::key::kKeeperStamp, keeper->stamp);
      arguments.emplace_back(wire::key::kKeeperRoot, keeper->root);
    }
    native_.remove(Value(std::move(arguments)));
  });
}

bool DesktopBackend::revealFile(const DesktopFileEntry& entry) {
  return run([this, &entry] {
    validateHere(entry);
    return native_.reveal(entry.path);
  });
}

void DesktopBackend::throwIfStopped() const {
  if (cancelRequested()) {
    throw ChannelError(wire::code::kCancelled, kStoppedMessage);
  }
}

void DesktopBackend::emitActivity(const ScanActivity& activity) {
  activities_.publish(activity);
}

DesktopLibraryScan DesktopBackend::scanHere(const std::string& label) {
  refreshHere();
  clearCancel();
  LibraryWalkSetup setup{locations_, textList(paths_.find(wire::key::kPersonal)),
                         paths_.stringAt(wire::key::kDownloads)};
  LibraryWalkHooks hooks{
      [this](const std::string& path) { return native_.inspect(path); },
      [this](const std::string& folder) {
        return scanner_.flutterProject(folder) || scanner_.gradleProject(folder) || scanner_.xcodeProject(folder);
      },
      [this] { throwIfStopped(); },
      [this](const ScanActivity& activity) { emitActivity(activity); },
      [this](const std::string& path) -> std::function<Value()> {
        auto call = std::make_shared<channel::PendingCall>(native_.startInspect(path));
        return [call] { return call->wait(); };
      },
  };
  return walkLibrary(setup, hooks, label);
}

Value DesktopBackend::validateHere(const DesktopFileEntry& entry) {
  checkTouchable(entry);
  return sameAsScanned(entry, native_.inspect(entry.path));
}

void DesktopBackend::checkTouchable(const DesktopFileEntry& entry) {
  initializeHere();
  throwIfStopped();
  bool touchable =
      authorizedHere(entry.root, entry.path) && !entry.app && entry.canTrash && entry.complete && entry.links == 1;
  if (!touchable) {
    throw ChannelError(wire::code::kAccess, kNoAccessMessage);
  }
}

Value DesktopBackend::sameAsScanned(const DesktopFileEntry& entry, Value info) {
  const Value* bytes = info.find(wire::key::kBytes);
  bool unchanged = !info.isTrueAt(wire::key::kFolder) && info.stringAt(wire::key::kStamp) == entry.stamp &&
                   info.stringAt(wire::key::kFileId) == entry.fileId && bytes != nullptr && bytes->isInt() &&
                   bytes->asInt() == entry.bytes;
  if (!unchanged) {
    throw ChannelError(wire::code::kChanged, kChangedMessage);
  }
  return info;
}

std::string DesktopBackend::hashHere(const DesktopFileEntry& entry) {
  validateHere(entry);
  std::string digest = digestHere(entry);
  validateHere(entry);
  return digest;
}

FileHasher& DesktopBackend::hasher() {
  if (!hasher_) {
    hasher_ = std::make_unique<FileHasher>();
  }
  return *hasher_;
}

std::string DesktopBackend::digestHere(const DesktopFileEntry& entry) {
  return hasher().sha256(entry.path, [this] { throwIfStopped(); });
}

std::vector<HashOutcome> DesktopBackend::hashGroupHere(const std::vector<DesktopFileEntry>& entries) {
  std::vector<HashOutcome> outcomes(entries.size());
  std::vector<std::optional<channel::PendingCall>> answers(entries.size());
  // Runs one step for every file still without a failure; a failure stays with its file.
  auto eachFile = [&](auto step) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (outcomes[i].error) {
        continue;
      }
      try {
        step(i);
      } catch (...) {
        outcomes[i].error = std::current_exception();
        outcomes[i].digest.clear();
      }
    }
  };
  auto ask = [&](std::size_t i) {
    checkTouchable(entries[i]);
    answers[i] = native_.startInspect(entries[i].path);
  };
  auto answered = [&](std::size_t i) { sameAsScanned(entries[i], answers[i]->wait()); };
  eachFile(ask);
  // The files are read ahead on the hasher's second thread, each only once its first answer
  // said it is still the file that was scanned.
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const DesktopFileEntry& entry : entries) {
    paths.push_back(entry.path);
  }
  FileHasher::Run run = hasher().run(std::move(paths));
  std::size_t decided = 0;  // the files before it are allowed or skipped
  auto decide = [&] {
    const std::size_t i = decided++;
    if (!outcomes[i].error) {
      try {
        answered(i);
      } catch (...) {
        outcomes[i].error = std::current_exception();
      }
    }
    if (outcomes[i].error) {
      run.skip(i);
    } else {
      run.allow(i);
    }
  };
  // Each last test is asked as soon as its file is hashed; the host answers it while the next
  // file is hashed, and the answers are taken at the end.
  eachFile([&](std::size_t i) {
    while (decided <= i) {
      decide();
    }
    while (decided < entries.size() && (outcomes[decided].error || answers[decided]->ready())) {
      decide();
    }
    if (outcomes[i].error) {  // its first answer, taken just now
      return;
    }
    outcomes[i].digest = run.sha256(i, [this] { throwIfStopped(); });
    ask(i);
  });
  eachFile(answered);
  return outcomes;
}

}  // namespace ondrel
