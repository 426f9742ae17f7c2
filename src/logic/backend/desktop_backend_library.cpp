// The file-library half of the desktop backend: the walk, the file test, hashing and the
// removal of single files. Runs on the backend's executor like every other operation.

#include <algorithm>
#include <chrono>
#include <list>
#include <string_view>
#include <utility>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "logic/backend/desktop_backend.h"
#include "logic/backend/host_test_rounds.h"
#include "logic/library/fresh_pages.h"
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

// The first tests of a group are asked in rounds of this many files, so that the reading threads
// start on the first sizes while the host still answers about the rest.
constexpr std::size_t kFirstTestRound = 512;
// Rounds asked ahead of the one whose answers are taken: enough that the host never runs dry,
// few enough that a whole library's answers never wait here at once.
constexpr std::size_t kFirstTestRoundsAhead = 8;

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

std::vector<HashOutcome> DesktopBackend::hashGroup(std::span<const DesktopFileEntry* const> entries) {
  return hashGroup(entries, {});
}

std::vector<HashOutcome> DesktopBackend::hashGroup(std::span<const DesktopFileEntry* const> entries,
                                                   const DesktopLibraryGateway::HashAnswered& answered) {
  return run([this, &entries, &answered] { return hashGroupHere(entries, answered); });
}

std::vector<HashOutcome> DesktopBackend::hashGroup(std::span<const DesktopFileEntry> entries) {
  std::vector<const DesktopFileEntry*> list;
  list.reserve(entries.size());
  for (const DesktopFileEntry& entry : entries) {
    list.push_back(&entry);
  }
  return hashGroup(std::span<const DesktopFileEntry* const>(list));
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
  // What a walk before read early is for no check now.
  early_.reset();
  refreshHere();
  clearCancel();
  LibraryWalkSetup setup{locations_, textList(paths_.find(wire::key::kPersonal)),
                         paths_.stringAt(wire::key::kDownloads), entryLimit_.load(), walkThreads_.load()};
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
  if (const std::int64_t from = earlyFrom_.load(); from > 0) {
    early_ = earlyReader(from);
    hooks.found = [this](const DesktopFileEntry& entry) { early_->found(entry); };
  }
  try {
    DesktopLibraryScan scan = walkLibrary(setup, hooks, label);
    if (early_) {
      early_->walkEnded();
    }
    return scan;
  } catch (...) {
    early_.reset();
    throw;
  }
}

std::unique_ptr<EarlyDigests> DesktopBackend::earlyReader(std::int64_t from) {
  EarlyDigests::Services services;
  services.pool = [this]() -> HashPool& { return pool(); };
  services.readable = [this](const DesktopFileEntry& entry) {
    return !entry.app && entry.canTrash && entry.complete && entry.links == 1 && authorizedHere(entry.root, entry.path);
  };
  services.kept = [this](const DesktopFileEntry& entry, bool mayWait) -> std::optional<bool> {
    if (!cacheFiles_ || state_.empty()) {
      return false;
    }
    if (!hashCache_ && hashCacheLoading_.valid() && !mayWait &&
        hashCacheLoading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return std::nullopt;
    }
    HashCache* cache = hashCache();
    return cache != nullptr && cache->find(entry.fileId, entry.stamp, entry.bytes, millisecondsNow()).has_value();
  };
  services.test = [this](const DesktopFileEntry& entry) { sameAsScanned(entry, native_.inspect(entry.path)); };
  services.testLater = [this](const DesktopFileEntry& entry) -> std::function<void()> {
    auto call = std::make_shared<channel::PendingCall>(native_.startInspect(entry.path));
    return [call, entry] { sameAsScanned(entry, call->wait()); };
  };
  services.check = [this] { throwIfStopped(); };
  services.beforeRead = beforeRead_;
  return std::make_unique<EarlyDigests>(from, std::move(services));
}

void DesktopBackend::finishEarlyReads() {
  run([this] {
    if (early_) {
      early_->finish();
    }
  });
}

namespace {

// One "inspectMany" and its answer, taken once by whichever item is waited for first. A host
// without the method gets the same questions one by one, once, and is not asked in one
// question again. Its answers are taken on one thread; batches on other threads are apart.
class InspectBatch {
public:
  InspectBatch(HostFiles& native, std::vector<std::string> paths, std::atomic<bool>& unsupported)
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
    Value& item = list_->asList()[index];
    if (const Value* error = item.find(wire::key::kError)) {
      throw ChannelError(error->stringAt(wire::key::kCode), error->stringAt(wire::key::kMessage));
    }
    // Each item is taken once (its waiting call answers once), so it is handed over, not copied.
    return std::move(item);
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
  std::atomic<bool>& unsupported_;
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

void DesktopBackend::checkTouchable(const DesktopFileEntry& entry, RootGrants& roots) {
  initializeHere();
  throwIfStopped();
  auto root = std::find_if(roots.begin(), roots.end(), [&](const auto& known) { return known.first == entry.root; });
  if (root == roots.end()) {
    root = roots.emplace(roots.end(), entry.root, rootGrantedIn(locations_, entry.root));
  }
  bool touchable = root->second && path_rules::native::isStrictlyInside(entry.path, entry.root) && !entry.app &&
                   entry.canTrash && entry.complete && entry.links == 1;
  if (!touchable) {
    throw ChannelError(wire::code::kAccess, kNoAccessMessage);
  }
}

Value DesktopBackend::sameAsScanned(const DesktopFileEntry& entry, Value info) {
  // Compared in place: a check compares thousands of answers, and a copy of each text cost more
  // than the comparison. A missing text reads as empty, as stringAt gives it.
  auto text = [&info](std::string_view key) -> std::string_view {
    const Value* value = info.find(key);
    return value != nullptr && value->isString() ? std::string_view(value->asString()) : std::string_view();
  };
  const Value* bytes = info.find(wire::key::kBytes);
  bool unchanged = !info.isTrueAt(wire::key::kFolder) && text(wire::key::kStamp) == entry.stamp &&
                   text(wire::key::kFileId) == entry.fileId && bytes != nullptr && bytes->isInt() &&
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
    early_.reset();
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

std::vector<HashOutcome> DesktopBackend::hashGroupHere(std::span<const DesktopFileEntry* const> entries,
                                                       const DesktopLibraryGateway::HashAnswered& answered) {
  // What the walk before read early serves this check only, and its reads end with it.
  struct DropEarly {
    std::unique_ptr<EarlyDigests>& early;
    ~DropEarly() { early.reset(); }
  } dropEarly{early_};
  const std::size_t count = entries.size();
  std::vector<HashOutcome> outcomes = freshVector<HashOutcome>(count);
  // Runs one step for a file still without a failure; a failure stays with its file.
  auto onFile = [&](std::size_t i, auto step) {
    if (outcomes[i].error) {
      return;
    }
    try {
      step();
    } catch (...) {
      outcomes[i].error = std::current_exception();
      outcomes[i].digest.clear();
      outcomes[i].unique = false;
    }
  };
  // A file is told to the caller once, when nothing about it will change any more.
  std::vector<bool> settled(count);
  auto settle = [&](std::size_t i) {
    if (!settled[i]) {
      settled[i] = true;
      if (answered) {
        answered(i, outcomes[i]);
      }
    }
  };

  // The tests of a round are asked before the first answer is taken, in one question where the
  // host can answer one, so it answers them back to back without waiting for this thread. Each
  // file of a round that still stands passes the local tests (and the stop flag) again; the
  // host is asked about those `toHost` names. A file left out of the host's round was not read
  // since its first test, which stands for it; only the stop flag is heard for it again.
  std::vector<bool> asked(count);
  RootGrants roots;
  HostTestRounds tests(native_, noInspectMany_, entries, &DesktopBackend::sameAsScanned);
  auto testRound = [&](const std::vector<std::size_t>& files, const std::vector<bool>& toHost, bool ahead) {
    std::vector<std::size_t> askNow;
    for (std::size_t i : files) {
      onFile(i, [&] {
        if (!toHost[i]) {
          throwIfStopped();
          return;
        }
        checkTouchable(*entries[i], roots);
        askNow.push_back(i);
      });
    }
    tests.ask(askNow, ahead);
    for (std::size_t i : askNow) {
      asked[i] = true;
    }
  };
  auto takeAnswer = [&](std::size_t i) {
    if (asked[i]) {
      asked[i] = false;
      if (std::exception_ptr failure = tests.take(i)) {
        onFile(i, [&] { std::rethrow_exception(failure); });
      }
    }
  };

  // The files of each size, the largest size first, and a size is sampled once all its files
  // passed their first tests, so the longest reads begin first and the smaller files fill the
  // threads around them. `sizeOrder` holds the files in that order, those of one size in
  // candidate order; each size is a range of it. Sorted as (size, position) pairs: comparing
  // through the entries cost a cache miss each.
  //
  // What earlier checks read of the files that passed their first test is used under exactly
  // the identity, stamp and size that test confirmed; anything else is read. The test confirms
  // the walk's identity, stamp and size or fails the file, so the entries are looked up in the
  // same pass, before the tests: one visit of each entry.
  HashCache* cache = hashCache();
  auto bySize = freshVector<std::pair<std::int64_t, std::size_t>>(count);
  std::vector<std::uint32_t> kept(cache != nullptr ? count : 0);
  std::vector<bool> cacheHolds(kept.size());
  for (std::size_t i = 0; i < count; ++i) {
    const DesktopFileEntry& entry = *entries[i];
    bySize[i] = {-entry.bytes, i};
    if (cache != nullptr) {
      kept[i] = cache->place(entry.fileId);
      cacheHolds[i] = cache->holds(kept[i], entry.stamp, entry.bytes);
    }
  }
  std::sort(bySize.begin(), bySize.end());
  auto sizeOrder = freshVector<std::size_t>(count);
  struct SizeFiles {
    std::size_t first = 0;
    std::size_t end = 0;
  };
  std::vector<SizeFiles> sizes;
  for (std::size_t k = 0; k < count; ++k) {
    sizeOrder[k] = bySize[k].second;
    if (k == 0 || bySize[k].first != bySize[k - 1].first) {
      sizes.push_back({k, k});
    }
    sizes.back().end = k + 1;
  }
  std::vector<std::pair<std::int64_t, std::size_t>>().swap(bySize);
  auto filesOf = [&](std::size_t s) {
    return std::span<const std::size_t>(sizeOrder).subspan(sizes[s].first, sizes[s].end - sizes[s].first);
  };

  // The host is asked about the files in `asking` order: first the sizes with a file to read, in
  // size order as above; then those whose every file the cache holds as the walk saw it, in walk
  // order, which is folder by folder. Nothing of those is read unless a file changed, and the
  // host opens a folder once for all its files of one round instead of once per file or two.
  std::vector<std::size_t> asking;
  reserveFresh(asking, count);
  std::vector<std::size_t> held;
  std::vector<std::uint32_t> sizeOf(count);
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    bool allHeld = cache != nullptr;
    for (std::size_t i : filesOf(s)) {
      sizeOf[i] = static_cast<std::uint32_t>(s);
      allHeld = allHeld && cacheHolds[i];
    }
    auto& into = allHeld ? held : asking;
    into.insert(into.end(), filesOf(s).begin(), filesOf(s).end());
  }
  // The walk's entries lie in one array in walk order.
  std::sort(held.begin(), held.end(),
            [&](std::size_t a, std::size_t b) { return std::less<const DesktopFileEntry*>()(entries[a], entries[b]); });
  asking.insert(asking.end(), held.begin(), held.end());
  std::vector<std::size_t>().swap(held);

  // First tests, in rounds of kFirstTestRound files, a few rounds asked ahead of the answers
  // taken: the host always has the next ones, and only a few rounds of answers wait here. The
  // first are asked before anything else is made ready, so the host starts at once.
  std::vector<bool> everyFile(count, true);
  const std::size_t rounds = (count + kFirstTestRound - 1) / kFirstTestRound;
  auto askRound = [&](std::size_t round) {
    const std::size_t first = round * kFirstTestRound;
    testRound({asking.begin() + static_cast<std::ptrdiff_t>(first),
               asking.begin() + static_cast<std::ptrdiff_t>(std::min(count, first + kFirstTestRound))},
              everyFile, rounds > 1);
  };
  for (std::size_t round = 0; round < std::min(rounds, kFirstTestRoundsAhead); ++round) {
    askRound(round);
  }

  // Per size, its files whose first answer is not taken yet.
  std::vector<std::uint32_t> untested(sizes.size());
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    untested[s] = static_cast<std::uint32_t>(sizes[s].end - sizes[s].first);
  }
  // Files read early began to be read before this.
  const std::int64_t now = millisecondsNow();
  const std::int64_t startedAt = early_ ? std::min(now, early_->firstRead().value_or(now)) : now;
  // What is known of a file without reading it: its sample digest goes to samples, and its whole
  // digest, when known, to wholeKnown (at wholeAt, plus one). Digests are kept as bytes: fresh
  // memory costs a fault per page, and a text per file a heap block.
  std::vector<bool> known(count);
  auto samples = freshVector<Digest>(count);
  std::vector<std::uint32_t> wholeAt(count);
  std::vector<Digest> wholeKnown;
  auto setKnown = [&](std::size_t i, const KnownDigests& digests) {
    known[i] = true;
    samples[i] = digests.sample;
    if (digests.whole) {
      wholeKnown.push_back(*digests.whole);
      wholeAt[i] = static_cast<std::uint32_t>(wholeKnown.size());
    }
  };
  std::vector<bool> readWhole(count);
  std::vector<bool> lastToHost(count);  // whether the last test asks the host
  std::vector<std::size_t> toSample;    // files whose sample was read
  std::vector<std::size_t> whole;       // files read whole
  std::vector<std::size_t> finishing;   // files read for the last time (or not at all), for their last test

  // Reads run on the pool while this thread asks and takes the host's answers: the samples of a
  // size as soon as its files passed their first tests, a file whole as soon as the samples of
  // its size are in, and each file's last test as soon as its last read is done. Batches are
  // taken as they complete, in any order, so no file waits for a longer one read beside it.
  // A batch without jobs is never handed to the pool (a check with every digest kept starts no
  // reading thread at all): it is ready as it is.
  struct Reading {
    std::shared_ptr<HashPool::Batch> batch;  // none without jobs
    std::vector<std::size_t> files;
    std::vector<std::size_t> sizes;  // for samples: the sizes the batch completes
  };
  std::list<Reading> sampling;
  std::list<Reading> readingWhole;
  HashPool::BeforeBlock beforeBlock = [this, hook = beforeRead_](const HashJob& job) {
    throwIfStopped();
    if (hook) {
      hook(job.path, !job.sample);
    }
  };
  // Every batch handed to the pool is taken before this returns, even when something throws:
  // a queued job refers to this frame.
  struct TakeAll {
    DesktopBackend& backend;
    std::list<Reading>& first;
    std::list<Reading>& second;
    ~TakeAll() {
      for (auto* batches : {&first, &second}) {
        for (Reading& reading : *batches) {
          if (reading.batch) {
            backend.pool().take(reading.batch);
          }
        }
      }
    }
  } takeAll{*this, sampling, readingWhole};
  auto submit = [&](std::vector<HashJob> jobs) {
    return jobs.empty() ? nullptr : pool().submit(std::move(jobs), beforeBlock);
  };
  auto isReady = [&](const Reading& reading) { return !reading.batch || pool().ready(*reading.batch); };

  auto sampleSizes = [&](const std::vector<std::size_t>& ready) {
    std::vector<HashJob> jobs;
    std::vector<std::size_t> files;
    std::vector<std::size_t> sampledSizes;
    for (std::size_t s : ready) {
      std::vector<std::size_t> standing;
      for (std::size_t i : filesOf(s)) {
        if (!outcomes[i].error) {
          standing.push_back(i);
        }
      }
      // A size with one file left has no copy to find.
      if (standing.size() < 2) {
        for (std::size_t i : standing) {
          outcomes[i].unique = true;
          finishing.push_back(i);
        }
        continue;
      }
      sampledSizes.push_back(s);
      for (std::size_t i : standing) {
        if (!known[i]) {
          toSample.push_back(i);
          files.push_back(i);
          jobs.push_back({entries[i]->path, entries[i]->bytes, true});
        }
      }
    }
    sampling.push_back({submit(std::move(jobs)), std::move(files), std::move(sampledSizes)});
  };

  // Takes a batch from the pool: a failure stays with its file, each digest goes where `into`
  // names for its file.
  auto takeRead = [&](Reading& reading, auto into) {
    if (!reading.batch) {
      return;
    }
    std::vector<HashOutcome> read = pool().take(reading.batch);
    for (std::size_t k = 0; k < reading.files.size(); ++k) {
      std::size_t i = reading.files[k];
      if (read[k].error) {
        outcomes[i].error = read[k].error;
      } else {
        into(i, std::move(read[k].digest));
      }
    }
  };

  // A file whose sample no other file of its size shares has no copy. A file no larger than a
  // sample is read whole by it, and its sample is its digest. A file long enough to outlast a
  // batch of smaller ones is read in a batch of its own, so that they are answered meanwhile.
  constexpr std::int64_t kReadAloneFrom = 8 * 1024 * 1024;
  constexpr std::size_t kCompareSamplesDirectly = 16;
  std::vector<std::size_t> bySample;
  std::vector<bool> sharedSample(count);
  auto afterSamples = [&](Reading& reading) {
    takeRead(reading, [&](std::size_t i, std::string digest) {
      if (std::optional<Digest> sample = digestFromHex(digest)) {
        samples[i] = *sample;
      } else {
        outcomes[i].error = std::make_exception_ptr(ChannelError(wire::code::kAccess, wire::message::kAccess));
      }
    });
    std::vector<std::size_t> files;
    std::vector<HashJob> jobs;
    for (std::size_t s : reading.sizes) {
      // Most sizes hold a few files, compared with each other directly; in a larger one the
      // files are sorted by sample, and equal neighbours share theirs.
      const auto sizeFiles = filesOf(s);
      if (sizeFiles.size() > kCompareSamplesDirectly) {
        bySample.clear();
        for (std::size_t i : sizeFiles) {
          if (!outcomes[i].error) {
            bySample.push_back(i);
          }
        }
        std::sort(bySample.begin(), bySample.end(),
                  [&](std::size_t a, std::size_t b) { return samples[a] < samples[b]; });
        for (std::size_t k = 1; k < bySample.size(); ++k) {
          if (samples[bySample[k]] == samples[bySample[k - 1]]) {
            sharedSample[bySample[k]] = true;
            sharedSample[bySample[k - 1]] = true;
          }
        }
      }
      auto sampleShared = [&](std::size_t i) {
        if (sizeFiles.size() > kCompareSamplesDirectly) {
          return static_cast<bool>(sharedSample[i]);
        }
        return std::any_of(sizeFiles.begin(), sizeFiles.end(),
                           [&](std::size_t j) { return j != i && !outcomes[j].error && samples[j] == samples[i]; });
      };
      for (std::size_t i : sizeFiles) {
        if (outcomes[i].error) {
          settle(i);
        } else if (!sampleShared(i)) {
          outcomes[i].unique = true;
          finishing.push_back(i);
        } else if (entries[i]->bytes <= static_cast<std::int64_t>(HashPool::kSampleBlock)) {
          outcomes[i].digest = digestHex(samples[i]);
          finishing.push_back(i);
        } else if (wholeAt[i] != 0) {
          outcomes[i].digest = digestHex(wholeKnown[wholeAt[i] - 1]);
          finishing.push_back(i);
        } else {
          readWhole[i] = true;
          lastToHost[i] = true;
          whole.push_back(i);
          if (std::shared_ptr<HashPool::Batch> early = early_ ? early_->adopt(*entries[i]) : nullptr) {
            // Still read whole since the walk: that read is this check's.
            readingWhole.push_back({std::move(early), {i}, {}});
          } else if (entries[i]->bytes >= kReadAloneFrom) {
            readingWhole.push_back({submit({{entries[i]->path, entries[i]->bytes, false}}), {i}, {}});
          } else {
            files.push_back(i);
            jobs.push_back({entries[i]->path, entries[i]->bytes, false});
          }
        }
      }
    }
    if (!jobs.empty()) {
      readingWhole.push_back({submit(std::move(jobs)), std::move(files), {}});
    }
  };
  // The last tests of the files whose reading ended since the last round, in one round.
  auto finishRound = [&] {
    if (finishing.empty()) {
      return;
    }
    testRound(finishing, lastToHost, false);
    for (std::size_t i : finishing) {
      takeAnswer(i);
      settle(i);
    }
    finishing.clear();
  };
  // Takes what the pool has finished, without waiting; true when there was any.
  auto takeFinished = [&] {
    bool took = false;
    for (auto it = sampling.begin(); it != sampling.end();) {
      if (isReady(*it)) {
        afterSamples(*it);
        it = sampling.erase(it);
        took = true;
      } else {
        ++it;
      }
    }
    for (auto it = readingWhole.begin(); it != readingWhole.end();) {
      if (isReady(*it)) {
        takeRead(*it, [&](std::size_t i, std::string digest) { outcomes[i].digest = std::move(digest); });
        finishing.insert(finishing.end(), it->files.begin(), it->files.end());
        it = readingWhole.erase(it);
        took = true;
      } else {
        ++it;
      }
    }
    finishRound();
    return took;
  };

  std::vector<std::size_t> ready;
  // Rounds are taken as their answers come in, the oldest first: a round held up (a helper of
  // the host's that lost its processor midway) does not hold up those answered after it, and
  // each round taken makes room for the next one asked.
  std::vector<bool> roundTaken(rounds);
  std::size_t oldest = 0;
  std::size_t nextAsked = std::min(rounds, kFirstTestRoundsAhead);
  auto nextRound = [&] {
    for (std::size_t round = oldest; round < nextAsked; ++round) {
      if (!roundTaken[round] && tests.answered(asking[round * kFirstTestRound])) {
        return round;
      }
    }
    return oldest;
  };
  for (std::size_t taken = 0; taken < rounds; ++taken) {
    const std::size_t round = nextRound();
    roundTaken[round] = true;
    while (oldest < rounds && roundTaken[oldest]) {
      ++oldest;
    }
    const std::size_t end = std::min(count, (round + 1) * kFirstTestRound);
    for (std::size_t k = round * kFirstTestRound; k < end; ++k) {
      const std::size_t i = asking[k];
      takeAnswer(i);
      if (cache != nullptr && !outcomes[i].error) {
        if (std::optional<KnownDigests> digests =
                cache->findAt(kept[i], entries[i]->stamp, entries[i]->bytes, startedAt)) {
          setKnown(i, *digests);
        }
      }
      // Read while the walk ran, under the identity, stamp and size this first test confirmed.
      // A file still read whole gets its sample here and its whole read taken over below; its
      // sample may have been read after this test, so its last test asks the host.
      bool earlySampleOnly = false;
      if (early_ && !known[i] && !outcomes[i].error) {
        if (std::optional<KnownDigests> digests = early_->take(*entries[i])) {
          setKnown(i, *digests);
          earlySampleOnly = !digests->whole;
          if (cache != nullptr && settledBefore(*entries[i], startedAt)) {
            cache->remember(entries[i]->fileId, entries[i]->stamp, entries[i]->bytes, *digests, startedAt);
          }
        }
      }
      // The last test asks the host again unless nothing is read: a file answered wholly from
      // the cache was not read since its first test, which stands for it.
      lastToHost[i] = !known[i] || earlySampleOnly;
      if (outcomes[i].error) {
        settle(i);
      }
      if (--untested[sizeOf[i]] == 0) {
        ready.push_back(sizeOf[i]);
      }
    }
    if (nextAsked < rounds) {
      askRound(nextAsked++);
    }
    if (!ready.empty()) {
      // The largest first, as the sizes were numbered.
      std::sort(ready.begin(), ready.end());
      sampleSizes(ready);
      ready.clear();
    }
    takeFinished();
  }
  while (!sampling.empty() || !readingWhole.empty()) {
    // Without a pool, every batch left is one without jobs, taken at once.
    const std::uint64_t seen = pool_ ? pool_->completed() : 0;
    if (!takeFinished()) {
      pool().waitPast(seen);
    }
  }
  finishRound();
  // Every file has its answer by now; this only makes sure.
  for (std::size_t i = 0; i < count; ++i) {
    takeAnswer(i);
    settle(i);
  }

  // What was read is kept once the last test confirmed that the file held still.
  if (cache != nullptr) {
    for (std::size_t i : toSample) {
      if (outcomes[i].error || !settledBefore(*entries[i], startedAt)) {
        continue;
      }
      KnownDigests learned{samples[i], std::nullopt};
      if (readWhole[i]) {
        learned.whole = digestFromHex(outcomes[i].digest);
      }
      cache->remember(entries[i]->fileId, entries[i]->stamp, entries[i]->bytes, learned, startedAt);
    }
    for (std::size_t i : whole) {
      if (known[i] && !outcomes[i].error && settledBefore(*entries[i], startedAt)) {
        cache->remember(entries[i]->fileId, entries[i]->stamp, entries[i]->bytes,
                        {samples[i], digestFromHex(outcomes[i].digest)}, startedAt);
      }
    }
  }
  return outcomes;
}

void DesktopBackend::setHashCacheFiles(std::shared_ptr<StateFileSystem> files) {
  run([this, &files] {
    if (hashCacheLoading_.valid()) {
      hashCacheLoading_.wait();
      hashCacheLoading_ = {};
    }
    cacheFiles_ = std::move(files);
    hashCache_.reset();
  });
}

void DesktopBackend::prepareHashCache() {
  run([this] {
    try {
      initializeHere();
    } catch (const std::exception&) {
      // The walk reports it; the check reads what it can.
      return;
    }
    if (!cacheFiles_ || state_.empty() || hashCache_ || hashCacheLoading_.valid()) {
      return;
    }
    hashCacheLoading_ = std::async(
        std::launch::async,
        [files = cacheFiles_, folder = path_rules::native::parent(state_)] { return loadHashCache(*files, folder); });
  });
}

HashCache* DesktopBackend::hashCache() {
  if (!cacheFiles_ || state_.empty()) {
    return nullptr;
  }
  if (!hashCache_) {
    if (hashCacheLoading_.valid()) {
      hashCache_ = hashCacheLoading_.get();
    } else {
      hashCache_ = loadHashCache(*cacheFiles_, path_rules::native::parent(state_));
    }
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
