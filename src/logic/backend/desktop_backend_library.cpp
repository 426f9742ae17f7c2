// The file-library half of the desktop backend: the walk, the file test, hashing and the
// removal of single files. Runs on the backend's executor like every other operation.

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "logic/backend/desktop_backend.h"
#include "logic/library/hash_cache_file.h"
#include "logic/library/hash_pool.h"
#include "logic/library/library_walk.h"
#include "paths/path_rules.h"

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

std::int64_t millisecondsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file written again within the same tick of its file system's clock keeps its stamp, so the
// digest of a file changed just before (or while) it was read could outlive its contents. Only
// files last modified well before their reading began are kept: any later write moves the
// modification time past the kept one, and with it the stamp. The margin covers the coarsest
// clocks of common file systems (two seconds).
constexpr std::int64_t kSettledMs = 5000;

bool settledBefore(const DesktopFileEntry& entry, std::int64_t startedAt) {
  const std::int64_t modified =
      std::chrono::duration_cast<std::chrono::milliseconds>(entry.modified.time_since_epoch()).count();
  return modified <= startedAt - kSettledMs;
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
                         paths_.stringAt(wire::key::kDownloads), entryLimit_.load()};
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
      [this](const std::vector<std::string>& paths) { return inspectManyLater(paths); },
  };
  return walkLibrary(setup, hooks, label);
}

namespace {

// One "inspectMany" and its answer, taken once by whichever item is waited for first. A host
// without the method gets the same questions one by one, once, and is not asked in one
// question again.
class InspectBatch {
public:
  InspectBatch(HostFiles& native, std::vector<std::string> paths, bool& unsupported)
      : native_(native), paths_(std::move(paths)), unsupported_(unsupported), call_(native.startInspectMany(paths_)) {}

  Value answer(std::size_t index) {
    if (!taken_) {
      take();
    }
    if (!singles_.empty()) {
      return singles_[index].wait();
    }
    if (!list_) {
      throw ChannelError(wire::code::kAccess, wire::message::kAccess);
    }
    const Value& item = list_->asList()[index];
    if (const Value* error = item.find(wire::key::kError)) {
      throw ChannelError(error->stringAt(wire::key::kCode), error->stringAt(wire::key::kMessage));
    }
    return item;
  }

private:
  void take() {
    taken_ = true;
    try {
      Value answer = call_.wait();
      if (answer.isList() && answer.asList().size() == paths_.size()) {
        list_ = std::move(answer);
      }
    } catch (const channel::NotImplementedError&) {
      unsupported_ = true;
      for (const std::string& path : paths_) {
        singles_.push_back(native_.startInspect(path));
      }
    }
  }

  HostFiles& native_;
  std::vector<std::string> paths_;
  bool& unsupported_;
  channel::PendingCall call_;
  bool taken_ = false;
  std::optional<Value> list_;
  std::vector<channel::PendingCall> singles_;
};

}  // namespace

std::vector<std::function<Value()>> DesktopBackend::inspectManyLater(const std::vector<std::string>& paths) {
  if (noInspectMany_) {
    return {};
  }
  std::vector<std::function<Value()>> answers;
  answers.reserve(paths.size());
  for (std::size_t first = 0; first < paths.size(); first += wire::kInspectManyLimit) {
    std::size_t end = std::min(paths.size(), first + wire::kInspectManyLimit);
    auto batch =
        std::make_shared<InspectBatch>(native_,
                                       std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(first),
                                                                paths.begin() + static_cast<std::ptrdiff_t>(end)),
                                       noInspectMany_);
    for (std::size_t i = 0; i < end - first; ++i) {
      answers.push_back([batch, i] { return batch->answer(i); });
    }
  }
  return answers;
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

void DesktopBackend::setHashThreads(std::size_t threads) {
  run([this, threads] {
    hashThreads_ = std::clamp<std::size_t>(threads, 1, HashPool::kMostThreads);
    pool_.reset();
  });
}

void DesktopBackend::setBeforeRead(BeforeRead beforeRead) {
  run([this, &beforeRead] { beforeRead_ = std::move(beforeRead); });
}

HashPool& DesktopBackend::pool() {
  if (!pool_) {
    pool_ = std::make_unique<HashPool>(hashThreads_);
  }
  return *pool_;
}

std::vector<HashOutcome> DesktopBackend::hashGroupHere(const std::vector<DesktopFileEntry>& entries) {
  std::vector<HashOutcome> outcomes(entries.size());
  std::vector<std::function<Value()>> answers(entries.size());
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
        outcomes[i].unique = false;
      }
    }
  };
  // Every test of a round is asked before the first answer is taken, in one question where the
  // host can answer one, so it answers them back to back without waiting for this thread.
  // The host is asked about the files `ask` names; every file still standing passes the local
  // tests (and the stop flag) again.
  std::vector<bool> ask(entries.size(), true);
  auto askAll = [&] {
    std::vector<std::size_t> asked;
    std::vector<std::string> paths;
    eachFile([&](std::size_t i) {
      checkTouchable(entries[i]);
      if (ask[i]) {
        asked.push_back(i);
        paths.push_back(entries[i].path);
      }
    });
    std::vector<std::function<Value()>> together;
    if (paths.size() > 1) {
      together = inspectManyLater(paths);
    }
    for (std::size_t k = 0; k < asked.size(); ++k) {
      if (together.size() == asked.size()) {
        answers[asked[k]] = std::move(together[k]);
      } else {
        auto call = std::make_shared<channel::PendingCall>(native_.startInspect(paths[k]));
        answers[asked[k]] = [call] { return call->wait(); };
      }
    }
  };
  auto answered = [&](std::size_t i) {
    if (ask[i]) {
      sameAsScanned(entries[i], answers[i]());
    }
  };
  askAll();
  eachFile(answered);

  // Files of one size that still stand, in order; a size with one file has no copy to find.
  auto standing = [&](auto wanted) {
    std::map<std::int64_t, std::vector<std::size_t>> bySize;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!outcomes[i].error && wanted(i)) {
        bySize[entries[i].bytes].push_back(i);
      }
    }
    return bySize;
  };
  auto markLoners = [&](const std::map<std::int64_t, std::vector<std::size_t>>& bySize,
                        const std::vector<std::string>& keys) {
    for (const auto& [bytes, files] : bySize) {
      std::map<std::string, std::size_t> seen;
      for (std::size_t i : files) {
        ++seen[keys[i]];
      }
      for (std::size_t i : files) {
        if (seen[keys[i]] == 1) {
          outcomes[i].unique = true;
          outcomes[i].digest.clear();
        }
      }
    }
  };
  auto readAll = [&](const std::vector<std::size_t>& files, bool sample, std::vector<std::string>& keys) {
    std::vector<HashJob> jobs;
    jobs.reserve(files.size());
    for (std::size_t i : files) {
      jobs.push_back({entries[i].path, entries[i].bytes, sample});
    }
    std::vector<HashOutcome> read = pool().digest(jobs, [&](const HashJob& job) {
      throwIfStopped();
      if (beforeRead_) {
        beforeRead_(job.path, !job.sample);
      }
    });
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (read[k].error) {
        outcomes[files[k]].error = read[k].error;
      } else {
        keys[files[k]] = std::move(read[k].digest);
      }
    }
  };

  // What earlier checks read of the files that passed their first test, kept under exactly the
  // identity, stamp and size that test confirmed; anything else is read.
  HashCache* cache = hashCache();
  const std::int64_t startedAt = millisecondsNow();
  std::vector<std::optional<KnownDigests>> known(entries.size());
  if (cache != nullptr) {
    eachFile([&](std::size_t i) {
      known[i] = cache->find(entries[i].fileId, entries[i].stamp, entries[i].bytes, startedAt);
    });
  }

  // First the samples: a file whose sample no other file of its size shares has no copy. A
  // file no larger than a sample is read whole by it, and its sample is its digest.
  std::vector<std::string> samples(entries.size());
  std::vector<std::size_t> sampled;
  std::vector<std::size_t> toSample;
  for (const auto& [bytes, files] : standing([](std::size_t) { return true; })) {
    if (files.size() < 2) {
      outcomes[files.front()].unique = true;
      continue;
    }
    sampled.insert(sampled.end(), files.begin(), files.end());
    for (std::size_t i : files) {
      if (known[i]) {
        samples[i] = digestHex(known[i]->sample);
      } else {
        toSample.push_back(i);
      }
    }
  }
  std::sort(sampled.begin(), sampled.end());
  std::sort(toSample.begin(), toSample.end());
  readAll(toSample, true, samples);
  markLoners(standing([&](std::size_t i) { return !outcomes[i].unique; }), samples);

  // Then the files that may have a copy, whole.
  std::vector<std::size_t> whole;
  for (std::size_t i : sampled) {
    if (outcomes[i].error || outcomes[i].unique) {
      continue;
    }
    if (entries[i].bytes <= static_cast<std::int64_t>(HashPool::kSampleBlock)) {
      outcomes[i].digest = samples[i];
    } else if (known[i] && known[i]->whole) {
      outcomes[i].digest = digestHex(*known[i]->whole);
    } else {
      whole.push_back(i);
    }
  }
  std::vector<std::string> digests(entries.size());
  readAll(whole, false, digests);
  for (std::size_t i : whole) {
    if (!outcomes[i].error) {
      outcomes[i].digest = std::move(digests[i]);
    }
  }

  // Each file tested again after its last read: it may have changed while it was read. A file
  // answered wholly from the cache was not read since its first test, which stands for it; it
  // meets the local tests and the stop flag again, without a question to the host.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ask[i] = !known[i];
  }
  for (std::size_t i : whole) {
    ask[i] = true;
  }
  askAll();
  eachFile(answered);

  // What was read is kept once the last test confirmed that the file held still.
  if (cache != nullptr) {
    std::vector<bool> readWhole(entries.size());
    for (std::size_t i : whole) {
      readWhole[i] = true;
    }
    for (std::size_t i : toSample) {
      if (outcomes[i].error || !settledBefore(entries[i], startedAt)) {
        continue;
      }
      KnownDigests learned{*digestFromHex(samples[i]), std::nullopt};
      if (readWhole[i]) {
        learned.whole = digestFromHex(outcomes[i].digest);
      }
      cache->remember(entries[i].fileId, entries[i].stamp, entries[i].bytes, learned, startedAt);
    }
    for (std::size_t i : whole) {
      if (known[i] && !outcomes[i].error && settledBefore(entries[i], startedAt)) {
        cache->remember(entries[i].fileId, entries[i].stamp, entries[i].bytes,
                        {known[i]->sample, digestFromHex(outcomes[i].digest)}, startedAt);
      }
    }
  }
  return outcomes;
}

void DesktopBackend::setHashCacheFiles(std::shared_ptr<StateFileSystem> files) {
  run([this, &files] {
    cacheFiles_ = std::move(files);
    hashCache_.reset();
  });
}

HashCache* DesktopBackend::hashCache() {
  if (!cacheFiles_ || state_.empty()) {
    return nullptr;
  }
  if (!hashCache_) {
    hashCache_ = loadHashCache(*cacheFiles_, path_rules::native::parent(state_));
  }
  return &*hashCache_;
}

void DesktopBackend::saveHashCache() {
  run([this] {
    if (hashCache_ && hashCache_->changed() && cacheFiles_) {
      ondrel::saveHashCache(*cacheFiles_, path_rules::native::parent(state_), *hashCache_);
    }
  });
}

}  // namespace ondrel
