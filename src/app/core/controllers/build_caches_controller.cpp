/*
 * Loads, scans, cleans and saves the list of generated folders, and publishes each change as a new
 * BuildCachesState. The operations are coroutines: they set busy, send blocking gateway work to
 * the executor, and write the result into the state once they resume. As the controller can be
 * destroyed during any such wait, they hold a QPointer to it and test that before touching a
 * member again. Stop requests travel through a shared atomic flag and the cleanup run, scan
 * progress comes back through a relay guarded by a mutex. Storage access and the library scan go
 * partly through the desktop library controller, whose busy flag blocks most operations here too.
 */
#include "app/core/controllers/build_caches_controller.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <algorithm>
#include <chrono>

#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/controllers/storage_providers.h"
#include "app/core/utils/executor_await.h"
#include "channel/channel_error.h"
#include "logic/caches/cache_cleanup_run.h"
#include "logic/caches/cache_scan_run.h"

// Every awaited task is made into a named local first: g++ 12 destroys temporaries of a
// co_await full-expression twice. Work sent to the executor holds the gateway by plain pointer
// or through the run: the coroutine keeps the owning pointer until it resumes on the UI thread,
// so the backend is never destroyed on its own executor.

namespace ondrel {

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(160);

using FolderList = std::vector<GeneratedFolder>;

// Lists are immutable once published. A change copies the list, edits the copy and swaps the
// pointer, so a worker that captured the old pointer can go on reading it without a lock.
std::shared_ptr<const FolderList> listOf(FolderList folders) {
  return std::make_shared<const FolderList>(std::move(folders));
}

// The root must equal a location's path exactly. A folder whose location is unavailable or no
// longer listed gives false, and so does an empty location list.
bool rootAvailable(const std::vector<DesktopLocation>& locations, const GeneratedFolder& folder) {
  return std::any_of(locations.begin(), locations.end(),
                     [&](const DesktopLocation& l) { return l.available && l.path == folder.root; });
}

// Call it after state.folders has been replaced, since it drops the selected paths that the
// current list no longer holds.
void keepSelectedInList(BuildCachesState& state) {
  std::set<std::string> kept;
  for (const GeneratedFolder& folder : *state.folders) {
    if (state.selected.count(folder.path) != 0) {
      kept.insert(folder.path);
    }
  }
  state.selected = std::move(kept);
}

void clearBytes(BuildCachesState& state) {
  state.bytesDone = 0;
  state.bytesToDo = 0;
  state.timeLeft.clear();
}

}  // namespace

const ProviderKey<Provider<std::shared_ptr<DesktopGateway>>> buildCacheGatewayProvider{
    "buildCacheGatewayProvider", [](AppScope& scope) {
      std::shared_ptr<DesktopBackend> backend = scope.read(desktopBackendProvider);
      // The gateway keeps the backend alive for as long as a page holds it.
      auto* gateway = new FolderGateway(*backend);
      // The deleter's captured pointer is what holds the backend: the gateway is deleted first,
      // and the backend reference goes with the deleter afterwards.
      return Provider<std::shared_ptr<DesktopGateway>>::withValue(
          std::shared_ptr<DesktopGateway>(gateway, [backend](DesktopGateway* g) { delete g; }));
    }};

// Called on the scan's worker side. The lock spans both the null test and the queueing, so the
// controller cannot be destroyed between them; calls still queued when it dies are discarded by
// Qt.
void BuildCachesController::ActivityRelay::post(const ScanActivity& activity, std::int64_t bytesDone,
                                                std::int64_t bytesToDo) {
  std::lock_guard lock(mutex);
  if (controller != nullptr) {
    BuildCachesController* target = controller;
    QMetaObject::invokeMethod(
        target, [target, activity, bytesDone, bytesToDo] { target->onScanActivity(activity, bytesDone, bytesToDo); },
        Qt::QueuedConnection);
  }
}

BuildCachesController::BuildCachesController(AppScope& scope, std::shared_ptr<DesktopGateway> gateway)
    : Notifier<BuildCachesState>(BuildCachesState{}), scope_(scope), gateway_(std::move(gateway)) {
  relay_->controller = this;
}

// Work already on the executor outlives this object, so it is asked to stop and then cut off from
// it. Clearing the relay's pointer under the mutex waits for a post in progress and turns later
// ones into no-ops.
BuildCachesController::~BuildCachesController() {
  stop_->store(true);
  if (cleanup_) {
    cleanup_->requestStop();
  }
  std::lock_guard lock(relay_->mutex);
  relay_->controller = nullptr;
}

bool BuildCachesController::libraryBusy() const {
  return scope_.read(desktopLibraryControllerProvider).busy;
}

bool BuildCachesController::busy() const {
  return read().busy || libraryBusy();
}

// Works on a copy and publishes once, so listeners see all edits of one call together. The
// callback must not call update() itself: the outer copy was taken earlier and would overwrite the
// inner change.
void BuildCachesController::update(const std::function<void(BuildCachesState&)>& change) {
  BuildCachesState next = read();
  change(next);
  setState(std::move(next));
}

void BuildCachesController::onScanActivity(const ScanActivity& activity, std::int64_t bytesDone,
                                           std::int64_t bytesToDo) {
  // A report can still be in the event queue when the scan ends. Without this test it would put
  // progress figures back after they were cleared.
  if (read().scanning) {
    update([&](BuildCachesState& s) {
      s.activity = activity;
      showBytes(s, bytesDone, bytesToDo);
    });
  }
}

// Edits the state it is given and doesn't publish, so it can be used inside update(). scan() and
// clean() restart timeLeft_ before their first figures.
void BuildCachesController::showBytes(BuildCachesState& state, std::int64_t done, std::int64_t toDo) {
  timeLeft_.update(TimeLeftEstimate::Clock::now(), done, toDo);
  state.bytesDone = done;
  state.bytesToDo = toDo;
  state.timeLeft = timeLeft_.text();
}

// ---- Loading and saving ----

QCoro::Task<> BuildCachesController::load() {
  if (busy()) {
    co_return;
  }
  QPointer<BuildCachesController> self(this);
  std::shared_ptr<DesktopGateway> gateway = gateway_;
  update([](BuildCachesState& s) { s.busy = true; });
  // Both values are taken here because the worker must not read the state, which belongs to the UI
  // thread.
  const bool loaded = read().loaded;
  std::shared_ptr<const FolderList> current = read().folders;
  try {
    auto loading = runOn(gateway->executor(), [gateway = gateway.get(), loaded, current] {
      DesktopSetup setup = gateway->load();
      // The first load checks the stored folders for missing ones; later loads check the list in
      // memory, which may be newer than the stored one.
      std::set<std::string> missing = gateway->missing(loaded ? *current : setup.folders);
      return std::pair(std::move(setup), std::move(missing));
    });
    auto [setup, missing] = co_await std::move(loading);
    if (!self) {
      co_return;
    }
    update([&](BuildCachesState& s) {
      s.locations = setup.locations;
      // Once loaded, the list in memory wins and only the locations are refreshed. Folders then go
      // for either of two reasons: their root is unavailable, or the folder itself is missing.
      FolderList folders = s.loaded ? *s.folders : setup.folders;
      if (!s.loaded) {
        s.scannedAt = setup.scannedAt;
      }
      std::erase_if(folders, [&](const GeneratedFolder& f) {
        return !rootAvailable(s.locations, f) || missing.count(f.path) != 0;
      });
      s.folders = listOf(std::move(folders));
      for (const std::string& path : missing) {
        s.errors.erase(path);
        s.stale.erase(path);
      }
      keepSelectedInList(s);
      s.loaded = true;
      if (std::any_of(s.locations.begin(), s.locations.end(), [](const auto& l) { return !l.available; })) {
        s.message = kReconnect;
      }
    });
    // Saved only when folders have vanished. Those hidden because their root is unavailable don't
    // trigger a save here.
    if (!missing.empty()) {
      auto saving = save();
      co_await std::move(saving);
      if (!self) {
        co_return;
      }
    }
    auto libraryLoad = scope_.get(desktopLibraryControllerProvider).load();
    co_await std::move(libraryLoad);
  } catch (const channel::MissingNativeSideError&) {
    // No native side at all: the page shows its empty state, without a message.
    if (self) {
      update([](BuildCachesState& s) { s.loaded = true; });
    }
  } catch (...) {
    if (self) {
      update([](BuildCachesState& s) { s.message = kUnreadable; });
    }
  }
  if (self) {
    update([](BuildCachesState& s) { s.busy = false; });
  }
}

QCoro::Task<> BuildCachesController::save() {
  // Without a scan time there is no scan to store. busy is not tested, because load(), scan() and
  // clean() call this while they hold it themselves.
  if (!read().scannedAt) {
    co_return;
  }
  QPointer<BuildCachesController> self(this);
  std::shared_ptr<DesktopGateway> gateway = gateway_;
  try {
    auto saving =
        runOn(gateway->executor(), [gateway = gateway.get(), folders = read().folders, scannedAt = read().scannedAt] {
          gateway->saveScan(*folders, scannedAt);
        });
    co_await std::move(saving);
  } catch (...) {
    if (self) {
      // A failed save becomes a message and isn't thrown, so the caller carries on. Callers that
      // set their own message do so before saving, which lets this one replace it.
      update([](BuildCachesState& s) { s.message = CacheScanRun::kNotSaved; });
    }
  }
}

// ---- Scanning ----

QCoro::Task<> BuildCachesController::scan() {
  if (busy()) {
    co_return;
  }
  QPointer<BuildCachesController> self(this);
  std::shared_ptr<DesktopGateway> gateway = gateway_;
  auto run = std::make_shared<CacheScanRun>(*gateway, gateway->scanner());
  update([](BuildCachesState& s) { s.busy = true; });
  try {
    auto loading = runOn(gateway->executor(), [run] { run->load(); });
    co_await std::move(loading);
  } catch (...) {
    if (self) {
      update([](BuildCachesState& s) {
        s.message = kScanUnreadable;
        s.busy = false;
      });
    }
    co_return;
  }
  if (!self) {
    co_return;
  }
  update([&](BuildCachesState& s) {
    s.locations = run->setup().locations;
    FolderList folders = *s.folders;
    std::erase_if(folders, [&](const GeneratedFolder& f) { return !rootAvailable(s.locations, f); });
    if (folders.size() != s.folders->size()) {
      s.folders = listOf(std::move(folders));
    }
    keepSelectedInList(s);
    // busy has to be released here: grant() returns false while it is set, and the busy test
    // further down would end the scan.
    s.busy = false;
  });

  bool reload = false;
  if (!run->anyAvailable()) {
    auto granting = grant(true);
    const bool granted = co_await std::move(granting);
    if (!granted || !self) {
      co_return;
    }
    // The run read its setup before access was granted, so the worker must load it again before
    // scanning.
    reload = true;
  }

  // Tested again because other work, such as a library operation, may have started while this
  // coroutine was suspended.
  if (busy()) {
    co_return;
  }
  // Clears a stop left over from an earlier run. It must come before the worker starts, or the
  // scan would end at once.
  stop_->store(false);
  timeLeft_.start(TimeLeftEstimate::Clock::now());
  update([](BuildCachesState& s) {
    s.busy = true;
    s.scanning = true;
    s.activity = ScanActivity{};
    clearBytes(s);
    s.message.reset();
    s.selected.clear();
  });
  std::shared_ptr<std::atomic<bool>> stop = stop_;
  std::shared_ptr<ActivityRelay> relay = relay_;
  bool finished = false;
  try {
    auto scanning = runOn(gateway->executor(), [run, stop, relay, reload] {
      if (reload) {
        run->load();
      }
      // Every call counts; the screen changes at most every 160 ms. The callbacks come one at
      // a time from the measuring threads, so plain locals do.
      ScanActivity activity;
      std::int64_t bytesDone = 0;
      std::int64_t bytesToDo = 0;
      // Empty at first, so the first call is due.
      std::optional<std::chrono::steady_clock::time_point> lastRedraw;
      // Asking also claims the slot: with a redraw at 0 ms, a call at 100 ms gets false, and one
      // at 170 ms gets true and becomes the new reference. Paths and byte figures share this one
      // limit.
      auto due = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (lastRedraw && now - *lastRedraw < kRedrawEvery) {
          return false;
        }
        lastRedraw = now;
        return true;
      };
      auto onActivity = [&](const std::string& path) {
        if (due()) {
          activity = activity.visit(path);
          relay->post(activity, bytesDone, bytesToDo);
        } else {
          // Only the count grows between redraws; this path is not shown, and the next due call
          // posts its own path with the full count.
          ++activity.count;
        }
      };
      auto onBytes = [&](std::int64_t done, std::int64_t toDo) {
        // The first figures go out at once: the bar has its scale from the first measured folder.
        const bool first = bytesDone == 0;
        // The test above must read the old value, so the overwrite comes after it. As long as the
        // reported figure stays 0, each report passes as a first one.
        bytesDone = done;
        bytesToDo = toDo;
        if (due() || first) {
          relay->post(activity, bytesDone, bytesToDo);
        }
      };
      // The callbacks refer to locals of this worker function, which works because they are used
      // while scan() runs and the locals last until it returns.
      return run->scan(
          onActivity, [stop] { return stop->load(); }, onBytes);
    });
    finished = co_await std::move(scanning);
    if (!self) {
      co_return;
    }
    if (!finished) {
      // A stopped scan changes nothing but the message: the previous list, its scan time and the
      // stored record stay.
      update([](BuildCachesState& s) { s.message = kScanStopped; });
    } else {
      update([&](BuildCachesState& s) {
        s.folders = listOf(run->folders());
        s.errors.clear();
        s.stale.clear();
        s.scannedAt = run->scannedAt();
        s.message = run->skipped().empty() ? std::nullopt : std::optional<std::string>(CacheScanRun::kSkippedNotice);
      });
      auto saving = save();
      co_await std::move(saving);
      if (!self) {
        co_return;
      }
      // scanning is still true during the save, so stop() may have set the flag meanwhile; the
      // library scan is then skipped, while the new folder list is kept.
      if (!stop_->load()) {
        auto walking = scope_.get(desktopLibraryControllerProvider).scan();
        co_await std::move(walking);
        if (!self) {
          co_return;
        }
      }
      scope_.get(storageSnapshotProvider).invalidate();
    }
  } catch (...) {
    if (!self) {
      co_return;
    }
    update([](BuildCachesState& s) { s.message = kScanFailed; });
  }
  // Reached after a finished, a stopped and a failed scan alike, so busy is not left set.
  update([](BuildCachesState& s) {
    s.busy = false;
    s.scanning = false;
    clearBytes(s);
  });
}

// ---- Locations ----

QCoro::Task<bool> BuildCachesController::grant(bool developer) {
  // Looks at this controller's own flag only; a busy library doesn't block it, unlike the other
  // operations that test busy().
  if (read().busy) {
    co_return false;
  }
  QPointer<BuildCachesController> self(this);
  std::shared_ptr<DesktopGateway> gateway = gateway_;
  update([](BuildCachesState& s) {
    s.busy = true;
    s.message.reset();
  });
  bool granted = false;
  try {
    // An empty result means nothing was granted. That gives false without a message, whereas
    // errors are reported below.
    auto granting = runOn(gateway->executor(),
                          [gateway = gateway.get(), developer] { return gateway->grant(developer).has_value(); });
    granted = co_await std::move(granting);
  } catch (const channel::ChannelError& error) {
    if (self) {
      update([&](BuildCachesState& s) { s.message = error.message.empty() ? kAccessNotSaved : error.message; });
    }
  } catch (...) {
    if (self) {
      update([](BuildCachesState& s) { s.message = kGrantFailed; });
    }
  }
  if (!self) {
    co_return false;
  }
  // Must come before load(), which returns at once while busy is set.
  update([](BuildCachesState& s) { s.busy = false; });
  if (granted) {
    auto loading = load();
    co_await std::move(loading);
  }
  co_return granted;
}

// The id is taken by value so that it lives in the coroutine frame across the waits.
QCoro::Task<> BuildCachesController::forget(std::string id) {
  if (busy()) {
    co_return;
  }
  QPointer<BuildCachesController> self(this);
  std::shared_ptr<DesktopGateway> gateway = gateway_;
  update([](BuildCachesState& s) { s.busy = true; });
  try {
    auto forgetting = runOn(gateway->executor(), [gateway = gateway.get(), id] { gateway->forget(id); });
    co_await std::move(forgetting);
  } catch (...) {
    if (self) {
      update([](BuildCachesState& s) { s.message = kForgetFailed; });
    }
  }
  if (!self) {
    co_return;
  }
  update([](BuildCachesState& s) { s.busy = false; });
  auto loading = load();
  co_await std::move(loading);
  if (!self) {
    co_return;
  }
  // load() drops the folders of the forgotten location but saves only if some were missing on
  // disk, so the shortened list is stored here.
  auto saving = save();
  co_await std::move(saving);
}

// location is taken by value because kind refers into it after the coroutine has been suspended.
QCoro::Task<> BuildCachesController::reconnect(DesktopLocation location) {
  const std::string& kind = location.kind;
  if (kind == DesktopLocation::kFiles || kind == DesktopLocation::kApplications ||
      kind == DesktopLocation::kDownloads) {
    QPointer<BuildCachesController> self(this);
    auto granting = scope_.get(desktopLibraryControllerProvider).grant(kind);
    co_await std::move(granting);
    if (self) {
      auto loading = load();
      co_await std::move(loading);
    }
    co_return;
  }
  // The remaining kinds are handled by this controller's own grant(), which reloads by itself when
  // access is given.
  auto granting = grant(kind == DesktopLocation::kDeveloper);
  co_await std::move(granting);
}

QCoro::Task<> BuildCachesController::addLibraryFolder() {
  QPointer<BuildCachesController> self(this);
  auto granting = scope_.get(desktopLibraryControllerProvider).grant(DesktopLocation::kFiles, true);
  co_await std::move(granting);
  if (self) {
    auto loading = load();
    co_await std::move(loading);
  }
}

// ---- Selection ----

void BuildCachesController::setCategory(const std::string& category) {
  if (category == read().category) {
    return;
  }
  // The selection doesn't carry over to another category; choosing the current one again keeps it.
  update([&](BuildCachesState& s) {
    s.category = category;
    s.selected.clear();
  });
}

void BuildCachesController::setSelected(const std::string& path, bool selected) {
  if (busy()) {
    return;
  }
  const BuildCachesState& state = read();
  auto folder = std::find_if(state.folders->begin(), state.folders->end(),
                             [&](const GeneratedFolder& f) { return f.path == path; });
  // The last test skips a change that is already in place, such as selecting a path that is
  // selected, so nothing is published for it.
  if (folder == state.folders->end() || !state.selectable(*folder) || (state.selected.count(path) != 0) == selected) {
    return;
  }
  update([&](BuildCachesState& s) {
    if (selected) {
      s.selected.insert(path);
    } else {
      s.selected.erase(path);
    }
  });
}

void BuildCachesController::deselectAll() {
  if (!busy() && !read().selected.empty()) {
    update([](BuildCachesState& s) { s.selected.clear(); });
  }
}

void BuildCachesController::stop() {
  const BuildCachesState& state = read();
  // scanning is tested first because busy is set then too. A scan covers both the folder scan and
  // the library walk, so both are told. Here only the request is made; the running coroutine
  // resets the state when it ends.
  if (state.scanning) {
    stop_->store(true);
    scope_.get(desktopLibraryControllerProvider).cancel();
  } else if (state.busy && state.operation) {
    stop_->store(true);
    if (cleanup_) {
      cleanup_->requestStop();
    }
  } else if (libraryBusy()) {
    scope_.get(desktopLibraryControllerProvider).cancel();
  }
}

// ---- Cleanup ----

std::vector<GeneratedFolder> BuildCachesController::cleanupTargets() const {
  std::vector<GeneratedFolder> targets;
  const BuildCachesState& state = read();
  // Takes only folders that are shown, completely measured and selected, and copies them, so later
  // list changes don't affect the run.
  for (const GeneratedFolder* folder : state.shown()) {
    if (folder->complete && state.selected.count(folder->path) != 0) {
      targets.push_back(*folder);
    }
  }
  return targets;
}

QCoro::Task<> BuildCachesController::clean(bool permanent) {
  std::vector<GeneratedFolder> targets = cleanupTargets();
  if (targets.empty() || busy()) {
    co_return;
  }
  QPointer<BuildCachesController> self(this);
  std::shared_ptr<DesktopGateway> gateway = gateway_;
  // Held separately from this controller, because the removed bytes are still recorded after the
  // page has gone.
  QPointer<LocalDataController> localData(&scope_.get(localDataProvider));
  auto run = std::make_shared<CacheCleanupRun>(*read().folders, targets, permanent);
  // Shared with the member so that stop() and the destructor can reach the run while a step is on
  // the executor.
  cleanup_ = run;
  stop_->store(false);
  // Known up front: the bar and the time left follow the bytes of the folders finished, whatever
  // became of each, so a run that keeps some folders still ends full.
  std::int64_t bytesToDo = 0;
  for (const GeneratedFolder& target : run->targets()) {
    bytesToDo += target.bytes;
  }
  std::int64_t bytesDone = 0;
  timeLeft_.start(TimeLeftEstimate::Clock::now());
  update([&](BuildCachesState& s) {
    s.busy = true;
    s.message.reset();
    s.operation = run->stage();
    s.processed = 0;
    s.total = static_cast<std::int64_t>(run->targets().size());
    showBytes(s, 0, bytesToDo);
  });

  // A coroutine lambda reads its captures from the lambda object, so that object must outlive the
  // call. As a named local of clean() it does.
  auto record = [run, permanent, localData]() -> QCoro::Task<> {
    if (localData) {
      auto recording = localData->recordCleanup(run->removedBytes(), run->recordedItems(), {.toTrash = !permanent});
      co_await std::move(recording);
    }
  };

  while (true) {
    // Checked between folders: a folder already being removed is finished first, and done() then
    // decides whether the loop ends.
    if (stop_->load()) {
      run->requestStop();
    }
    if (run->done()) {
      break;
    }
    // Path and size are copied before the step is sent off, as the worker then changes the run.
    const std::string path = run->next().path;
    const std::int64_t bytes = run->next().bytes;
    update([&](BuildCachesState& s) {
      s.current = path;
      s.selected.erase(path);
      s.errors.erase(path);
    });
    auto removing = runOn(gateway->executor(), [run, gateway = gateway.get()] { return run->step(*gateway); });
    FolderCleanupStep step = co_await std::move(removing);
    if (!self) {
      // The page went away: what was removed still counts.
      auto recording = record();
      co_await std::move(recording);
      co_return;
    }
    update([&](BuildCachesState& s) {
      FolderList folders = *s.folders;
      auto drop = [&] {
        std::erase_if(folders, [&](const GeneratedFolder& f) { return f.path == step.path; });
        s.stale.erase(step.path);
      };
      if (step.result == FolderCleanupStep::Result::removed) {
        drop();
        s.selected.erase(step.path);
      } else if (step.result == FolderCleanupStep::Result::gone) {
        drop();
        s.errors.erase(step.path);
      } else {
        // The folder stays in the list with its error text. A fresh measurement replaces the old
        // entry; failing that, the entry may be marked stale.
        s.errors[step.path] = step.text;
        if (step.fresh) {
          std::replace_if(
              folders.begin(), folders.end(), [&](const GeneratedFolder& f) { return f.path == step.path; },
              *step.fresh);
        } else if (step.stale) {
          s.stale.insert(step.path);
        }
      }
      s.folders = listOf(std::move(folders));
      s.processed = run->removed() + run->failed();
      // Adds the size known beforehand, whatever the result. With targets of 300 and 100 bytes,
      // the bar stands at 300 of 400 after the first, even if that folder was kept.
      bytesDone += bytes;
      showBytes(s, bytesDone, bytesToDo);
    });
  }

  auto recording = record();
  co_await std::move(recording);
  if (!self) {
    co_return;
  }
  update([&](BuildCachesState& s) {
    FolderList folders = *s.folders;
    // Fresh measurements can break the order by size: a folder that shrank from 500 to 200 bytes
    // now belongs below one of 300. Folders of equal size keep their order.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const GeneratedFolder& a, const GeneratedFolder& b) { return a.bytes > b.bytes; });
    s.folders = listOf(std::move(folders));
    s.message = run->summary();
  });
  auto saving = save();
  co_await std::move(saving);
  if (!self) {
    co_return;
  }
  scope_.get(storageSnapshotProvider).invalidate();
  cleanup_.reset();
  // busy lasts until the record and the list are saved, so no other operation guarded by it can
  // start in between.
  update([](BuildCachesState& s) {
    s.busy = false;
    s.operation.reset();
    s.current.reset();
    clearBytes(s);
  });
}

}  // namespace ondrel
