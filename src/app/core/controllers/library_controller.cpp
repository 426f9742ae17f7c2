#include "app/core/controllers/library_controller.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <QCoro/QCoroFuture>

#include <chrono>
#include <exception>
#include <unordered_set>
#include <utility>

#include "app/core/controllers/local_data_providers.h"
#include "app/core/controllers/storage_providers.h"
#include "app/core/utils/executor_await.h"
#include "app/core/utils/worker_pool.h"
#include "channel/channel_error.h"
#include "logic/library/duplicate_check_run.h"
#include "logic/library/file_removal_run.h"

// Every awaited task is made into a named local first: g++ 12 destroys temporaries of a
// co_await full-expression (such as the lambda handed to runOn) twice.
//
// Work sent to the gateway's executor holds the gateway by plain pointer: the coroutine keeps
// the owning pointer until it resumes on the UI thread. Were the last owner a finished task on
// the executor, the backend would be destroyed on its own thread, which cannot join itself.

namespace ondrel {

namespace {

constexpr const char* kReading = "Reading saved files";
constexpr const char* kScanning = "Scanning files & applications";
constexpr const char* kSavingScan = "Saving scan results";
constexpr const char* kWaiting = "Waiting for access";
constexpr const char* kComparing = "Comparing file contents";
constexpr const char* kSavingComparison = "Saving comparison results";

constexpr const char* kUnreadable = "Saved files could not be read. Try a new scan.";
constexpr const char* kScanStopped = "Scan stopped. Previous results are still available.";
constexpr const char* kScanFailed = "Scan could not finish. Check access and try again.";
constexpr const char* kNotSaved = "Results are ready, but saving failed.";
constexpr const char* kAccessNotSaved = "Access could not be saved.";
constexpr const char* kComparisonStopped = "Comparison stopped. Previous results are still available.";
constexpr const char* kComparisonFailed = "Comparison could not finish.";
constexpr const char* kComparisonBroke = "Comparison could not finish. Previous results are still available.";
constexpr const char* kNotStarted = "The operation could not start. Nothing else was removed.";

// Identifies one walk on the shared feed: the current time in microseconds.
std::string newWalkLabel() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// Every published state makes each page redraw; a comparison answers tens of thousands of
// files, so progress goes out at most this often (besides the first and the last of a stage).
constexpr auto kPublishEvery = std::chrono::milliseconds(100);

class ProgressThrottle {
public:
  // True when the last accepted call lies kPublishEvery back (and for the first call).
  bool due() {
    auto now = std::chrono::steady_clock::now();
    if (last_ && now - *last_ < kPublishEvery) {
      return false;
    }
    last_ = now;
    return true;
  }

private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

// A new record is read by every page that watches the library as soon as it is published (the
// Overview's and Cleanup's counts, the duplicates list): what they derive from it is kept with
// the record, and computed here, on the thread that made it, rather than by the first page on
// the UI thread (some 20 ms for 100,000 files).
DesktopLibraryScan withDerivedValues(DesktopLibraryScan scan) {
  (void)scan.overviewCounts();
  return scan;
}

std::optional<DesktopLibraryScan> withDerivedValues(std::optional<DesktopLibraryScan> scan) {
  if (scan) {
    (void)scan->overviewCounts();
  }
  return scan;
}

// Drops a value on a worker thread. The last copy of a record of 100,000 files, or of a run
// that holds one, takes longer than a frame to free (some 15 ms), and which copy is the last
// depends on the pages open: on the Overview after a build-cache scan it is the walk's
// previous record. So every record or run an operation held goes this way when it ends.
template <typename T>
void releaseOffThread(T&& value) {
  auto held = std::make_shared<std::optional<std::decay_t<T>>>(std::forward<T>(value));
  workerPool().post([held] { held->reset(); });
}

}  // namespace

DesktopLibraryController::DesktopLibraryController(AppScope& scope, std::shared_ptr<DesktopLibraryGateway> gateway)
    : Notifier<DesktopLibraryState>(DesktopLibraryState{}),
      scope_(scope),
      gateway_(std::move(gateway)),
      inbox_(std::make_shared<ActivityInbox>()) {
  inbox_->controller = this;
  subscription_ = gateway_->activities().listen([inbox = inbox_](const ScanActivity& activity) {
    std::lock_guard lock(inbox->mutex);
    if (inbox->controller != nullptr) {
      DesktopLibraryController* controller = inbox->controller;
      QMetaObject::invokeMethod(
          controller, [controller, activity] { controller->onActivity(activity); }, Qt::QueuedConnection);
    }
  });
}

DesktopLibraryController::~DesktopLibraryController() {
  // A step on the executor may hold thousands of files; it stops at its next file instead of
  // running on for a controller that is gone.
  cancel();
  gateway_->activities().cancel(subscription_);
  std::lock_guard lock(inbox_->mutex);
  inbox_->controller = nullptr;
}

void DesktopLibraryController::postCheckProgress(const std::shared_ptr<ActivityInbox>& inbox,
                                                 const DuplicateCheckRun& run) {
  std::optional<std::size_t> latest = run.latest();
  CheckProgress progress{run.processed(), run.bytesDone(), latest ? run.candidates()[*latest].path : ""};
  std::lock_guard lock(inbox->mutex);
  if (inbox->controller != nullptr) {
    DesktopLibraryController* controller = inbox->controller;
    QMetaObject::invokeMethod(
        controller, [controller, progress] { controller->onCheckProgress(progress); }, Qt::QueuedConnection);
  }
}

void DesktopLibraryController::onCheckProgress(const CheckProgress& progress) {
  const DesktopLibraryState& state = read();
  // A report that was under way while the check ended, or one overtaken, changes nothing.
  if (!busy_ || !state.busy || state.stage != kComparing || !state.total ||
      static_cast<std::int64_t>(progress.processed) < state.processed) {
    return;
  }
  ScanActivity activity = state.activity.value_or(ScanActivity{});
  if (!progress.latestPath.empty()) {
    activity.advance(progress.latestPath);
  }
  publish({.activity = std::move(activity),
           .busy = true,
           .bytesDone = progress.bytesDone,
           .bytesTotal = state.bytesTotal,
           .processed = static_cast<std::int64_t>(progress.processed),
           .stage = kComparing,
           .total = state.total});
}

void DesktopLibraryController::onActivity(const ScanActivity& activity) {
  if (busy_ && read().busy && !walkLabel_.empty() && activity.label == walkLabel_) {
    const DesktopLibraryState& state = read();
    publish(
        {.activity = activity, .busy = true, .processed = state.processed, .stage = state.stage, .total = state.total});
  }
}

void DesktopLibraryController::publish(Publish values) {
  const DesktopLibraryState& current = read();
  DesktopLibraryState next;
  next.scan = values.scan ? std::move(values.scan) : current.scan;
  next.locations = current.locations;
  next.busy = values.busy;
  next.stage = std::move(values.stage);
  next.processed = values.processed;
  next.total = values.total;
  next.bytesDone = values.bytesDone;
  next.bytesTotal = values.bytesTotal;
  if (values.busy) {
    next.activity = values.activity ? std::move(values.activity) : current.activity;
  }
  next.message = std::move(values.message);
  next.failures = std::move(values.failures);
  setState(std::move(next));
}

QCoro::Task<bool> DesktopLibraryController::save(DesktopLibraryScan scan) {
  QPointer<DesktopLibraryController> self(this);
  std::shared_ptr<DesktopLibraryGateway> gateway = gateway_;
  try {
    auto saving = runOn(gateway->executor(), [gateway = gateway.get(), scan] { gateway->save(scan); });
    co_await std::move(saving);
    co_return true;
  } catch (...) {
    co_return false;
  }
}

// ---- Loading ----

QCoro::Task<> DesktopLibraryController::load(bool force) {
  if (pendingLoad_) {
    QFuture<void> pending = *pendingLoad_;
    co_await pending;
    co_return;
  }
  if (busy_ || (loaded_ && !force)) {
    co_return;
  }
  QPointer<DesktopLibraryController> self(this);
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  pendingLoad_ = done->future();
  auto loading = loadSaved();
  co_await std::move(loading);
  done->finish();
  if (self) {
    pendingLoad_.reset();
  }
}

QCoro::Task<> DesktopLibraryController::loadSaved() {
  QPointer<DesktopLibraryController> self(this);
  std::shared_ptr<DesktopLibraryGateway> gateway = gateway_;
  busy_ = true;
  publish({.busy = true, .stage = kReading});
  std::optional<DesktopLibraryScan> current = read().scan;
  try {
    auto loading = runOn(gateway->executor(), [gateway = gateway.get(), current] {
      DesktopLibrarySetup setup = gateway->load(current);
      setup.scan = withDerivedValues(std::move(setup.scan));
      return setup;
    });
    DesktopLibrarySetup setup = co_await std::move(loading);
    if (!self) {
      co_return;
    }
    loaded_ = true;
    DesktopLibraryState loaded;
    loaded.scan = std::move(setup.scan);
    loaded.locations = std::move(setup.locations);
    setState(std::move(loaded));
  } catch (const channel::NotImplementedError&) {
    // No native side (a build without the host): the library simply starts empty.
    if (!self) {
      co_return;
    }
    setState(DesktopLibraryState{});
  } catch (...) {
    if (!self) {
      co_return;
    }
    publish({.message = kUnreadable});
  }
  busy_ = false;
}

// ---- Walking ----

QCoro::Task<bool> DesktopLibraryController::scan() {
  if (busy_) {
    co_return false;
  }
  QPointer<DesktopLibraryController> self(this);
  std::shared_ptr<DesktopLibraryGateway> gateway = gateway_;
  busy_ = true;
  stopRequested_ = false;
  std::optional<DesktopLibraryScan> previous = read().scan;
  std::string label = newWalkLabel();
  walkLabel_ = label;
  publish({.activity = ScanActivity{label, {}, 0}, .busy = true, .stage = kScanning});

  bool published = false;
  try {
    // The merge with the previous scan runs beside the walk, off the UI thread.
    auto walking = runOn(gateway->executor(), [gateway = gateway.get(), label, previous] {
      DesktopLibraryScan walked = gateway->scan(label);
      return withDerivedValues(previous ? previous->refreshed(walked) : std::move(walked));
    });
    DesktopLibraryScan next = co_await std::move(walking);
    if (!self) {
      co_return false;
    }
    if (stopRequested_) {
      publish({.message = kScanStopped});
    } else {
      publish({.busy = true, .stage = kSavingScan});
      auto saving = save(next);
      bool saved = co_await std::move(saving);
      if (!self) {
        co_return false;
      }
      publish({.message = saved ? std::nullopt : std::optional<std::string>(kNotSaved), .scan = std::move(next)});
      published = true;
    }
  } catch (...) {
    if (!self) {
      co_return false;
    }
    publish({.message = stopRequested_ ? kScanStopped : kScanFailed});
  }
  busy_ = false;
  walkLabel_.clear();
  releaseOffThread(std::move(previous));
  co_return published;
}

// ---- Granting ----

QCoro::Task<bool> DesktopLibraryController::grant(std::string kind, bool additional) {
  if (busy_) {
    co_return false;
  }
  QPointer<DesktopLibraryController> self(this);
  std::shared_ptr<DesktopLibraryGateway> gateway = gateway_;
  busy_ = true;
  publish({.busy = true, .stage = kWaiting});
  bool granted = false;
  try {
    auto granting = runOn(gateway->executor(),
                          [gateway = gateway.get(), kind, additional] { return gateway->grant(kind, additional); });
    granted = co_await std::move(granting);
  } catch (const channel::ChannelError& error) {
    if (!self) {
      co_return false;
    }
    publish({.message = error.message.empty() ? std::string(kAccessNotSaved) : error.message});
  } catch (...) {
    if (!self) {
      co_return false;
    }
    publish({.message = kAccessNotSaved});
  }
  if (!self) {
    co_return false;
  }
  busy_ = false;
  if (read().busy) {
    publish();
  }
  if (granted) {
    auto reloading = load(true);
    co_await std::move(reloading);
  }
  co_return granted;
}

// ---- Stopping ----

void DesktopLibraryController::cancel() {
  if (!busy_) {
    return;
  }
  stopRequested_ = true;
  if (removal_) {
    removal_->requestStop();
  }
  if (check_) {
    check_->requestStop();
  }
  try {
    gateway_->cancel();
  } catch (...) {
    // The request stands; the running step still sees it between files.
  }
}

// ---- Duplicate check ----

QCoro::Task<> DesktopLibraryController::checkDuplicates() {
  if (busy_ || !read().scan) {
    co_return;
  }
  QPointer<DesktopLibraryController> self(this);
  std::shared_ptr<DesktopLibraryGateway> gateway = gateway_;
  busy_ = true;
  stopRequested_ = false;

  // Building the run copies every candidate and indexes the scan; that is no work for the UI thread.
  publish({.busy = true, .stage = kComparing});

  try {
    DesktopLibraryScan scan = *read().scan;
    auto building = runOn(gateway->executor(), [scan] { return std::make_shared<DuplicateCheckRun>(scan); });
    // Shared with the executor, which runs each step while this coroutine waits.
    std::shared_ptr<DuplicateCheckRun> run = co_await std::move(building);
    if (!self) {
      co_return;
    }
    check_ = run;
    if (stopRequested_) {
      run->requestStop();
    }
    const auto total = static_cast<std::int64_t>(run->total());
    const std::int64_t bytesTotal = run->bytesTotal();
    publish({.busy = true, .bytesTotal = bytesTotal, .stage = kComparing, .total = total});
    while (true) {
      if (stopRequested_) {
        run->requestStop();
      }
      if (run->done()) {
        break;
      }
      // The step is the whole pass; its answers reach the UI thread through the inbox while it
      // runs, a few times a second.
      auto hashing = runOn(gateway->executor(), [gateway = gateway.get(), run, inbox = inbox_] {
        ProgressThrottle throttle;
        return run->step(*gateway, [&] {
          if (throttle.due()) {
            postCheckProgress(inbox, *run);
          }
        });
      });
      co_await std::move(hashing);
      if (!self) {
        co_return;
      }
    }
    onCheckProgress({run->processed(), run->bytesDone(), run->latest() ? run->candidates()[*run->latest()].path : ""});
    if (stopRequested_) {
      run->requestStop();
    }

    // The new record sorts every group; built beside the UI thread like the run itself.
    auto finishing = runOn(gateway->executor(), [run] { return withDerivedValues(run->result()); });
    std::optional<DesktopLibraryScan> checked = co_await std::move(finishing);
    if (!self) {
      co_return;
    }
    if (std::optional<DesktopLibraryScan> next = std::move(checked)) {
      publish({.busy = true, .stage = kSavingComparison});
      auto saving = save(*next);
      bool saved = co_await std::move(saving);
      if (!self) {
        co_return;
      }
      std::optional<std::string> message;
      if (!saved) {
        message = kNotSaved;
      } else if (run->failures() > 0) {
        message = std::to_string(run->failures()) + " files could not be compared.";
      }
      publish({.message = std::move(message), .scan = std::move(next)});
    }
    check_.reset();
    releaseOffThread(std::move(run));
    releaseOffThread(std::move(scan));
  } catch (...) {
    if (self) {
      publish({.message = kComparisonBroke});
    }
  }
  if (!self) {
    co_return;
  }
  check_.reset();
  busy_ = false;
  if (read().busy) {
    publish({.message = stopRequested_ ? kComparisonStopped : kComparisonFailed});
  }
}

// ---- Removal ----

QCoro::Task<> DesktopLibraryController::trash(std::vector<std::string> paths, bool duplicates) {
  return removeFiles(std::move(paths), duplicates, false);
}

QCoro::Task<> DesktopLibraryController::deletePermanently(std::vector<std::string> paths, bool duplicates) {
  return removeFiles(std::move(paths), duplicates, true);
}

QCoro::Task<> DesktopLibraryController::removeFiles(std::vector<std::string> paths, bool duplicates, bool permanent) {
  if (busy_ || !read().scan) {
    co_return;
  }
  QPointer<DesktopLibraryController> self(this);
  std::shared_ptr<DesktopLibraryGateway> gateway = gateway_;
  busy_ = true;
  stopRequested_ = false;
  // Checking the request against a record of 100,000 files takes longer than a frame.
  DesktopLibraryScan scan = *read().scan;
  // A future hands its result out by copy, so the run travels in a shared pointer.
  using Checked = std::pair<std::shared_ptr<FileRemovalRun>, std::optional<std::string>>;
  auto checking = runOn(gateway->executor(), [scan, paths = std::move(paths), duplicates, permanent]() mutable {
    FileRemovalRun::Start start = FileRemovalRun::start(scan, std::move(paths), duplicates, permanent);
    return Checked(std::move(start.run), std::move(start.refusal));
  });
  Checked checked;
  try {
    checked = co_await std::move(checking);
  } catch (...) {
    if (self) {
      busy_ = false;
      publish({.message = kNotStarted});
    }
    co_return;
  }
  if (!self) {
    co_return;
  }
  if (!checked.first) {
    busy_ = false;
    if (checked.second) {
      publish({.message = std::move(checked.second)});
    }
    co_return;
  }
  // Shared with the executor, which runs each step while this coroutine waits.
  std::shared_ptr<FileRemovalRun> run = std::move(checked.first);
  removal_ = run;
  if (stopRequested_) {
    run->requestStop();
  }

  const std::string stage = run->stage();
  const auto total = static_cast<std::int64_t>(run->total());
  publish({.busy = true, .stage = stage});
  ProgressThrottle throttle;

  try {
    while (true) {
      if (stopRequested_) {
        run->requestStop();
      }
      if (run->done()) {
        break;
      }
      const auto index = static_cast<std::int64_t>(run->processed());
      if (throttle.due()) {
        publish({.activity = ScanActivity{"", {run->nextPath()}, index},
                 .busy = true,
                 .processed = index,
                 .stage = stage,
                 .total = total});
      }
      auto removing = runOn(gateway->executor(), [gateway, run] { run->step(*gateway); });
      co_await std::move(removing);
      if (!self) {
        co_return;
      }
      if (run->done()) {
        publish({.busy = true, .processed = index + 1, .stage = stage, .total = total});
      }
    }
    if (stopRequested_) {
      run->requestStop();
    }

    auto recording = scope_.get(localDataProvider)
                         .recordCleanup(run->removedBytes(), static_cast<std::int64_t>(run->removed().size()),
                                        {.toTrash = !permanent});
    co_await std::move(recording);
    if (!self) {
      co_return;
    }
    // Copying a record of 100,000 files without the removed ones takes longer than a frame.
    auto remaining = runOn(gateway->executor(), [run] { return withDerivedValues(run->remaining()); });
    DesktopLibraryScan next = co_await std::move(remaining);
    if (!self) {
      co_return;
    }
    auto saving = save(next);
    bool saved = co_await std::move(saving);
    if (!self) {
      co_return;
    }
    publish({.failures = run->failures(), .message = run->summary(!saved), .scan = std::move(next)});
    scope_.get(storageSnapshotProvider).invalidate();
  } catch (...) {
    if (!self) {
      co_return;
    }
    publish({.message = kNotStarted});
  }
  removal_.reset();
  releaseOffThread(std::move(run));
  releaseOffThread(std::move(scan));
  busy_ = false;
  if (read().busy) {
    publish();
  }
}

}  // namespace ondrel
