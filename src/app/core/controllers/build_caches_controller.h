#pragma once

#include <QCoro/QCoroTask>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/controllers/build_caches_state.h"
#include "app/core/state/app_scope.h"
#include "app/core/state/notifier.h"
#include "app/core/state/provider.h"
#include "logic/backend/folder_gateway.h"
#include "logic/common/time_left.h"

namespace ondrel {

class CacheCleanupRun;

// The build-cache gateway the Build caches pages use: the real one over the desktop backend,
// or one a test or the page renderer puts in place.
extern const ProviderKey<Provider<std::shared_ptr<DesktopGateway>>> buildCacheGatewayProvider;

// The state holder of one Build caches page. Runs one operation at a time on the UI thread;
// each is a coroutine awaiting the blocking gateway calls on the gateway's executor and
// publishing every step as a new BuildCachesState. The library controller shares the backend:
// while it is busy nothing starts here, and a finished scan starts its walk.
//
// Destroying the controller asks a running scan or cleanup to stop at its next check; a cleanup
// still records what it removed.
class BuildCachesController final : public Notifier<BuildCachesState> {
public:
  static constexpr const char* kUnreadable = "Saved access could not be read. Try again.";
  static constexpr const char* kScanUnreadable = "Saved folder access could not be read. Try again.";
  static constexpr const char* kReconnect = "Some locations need access again. Open Folders to reconnect.";
  static constexpr const char* kScanStopped = "Scan stopped. Your previous results are still available.";
  static constexpr const char* kScanFailed = "Scan could not finish. Check Folders and try again.";
  static constexpr const char* kAccessNotSaved = "Access could not be saved.";
  static constexpr const char* kGrantFailed = "Access could not be saved. Try again.";
  static constexpr const char* kForgetFailed = "Access could not be removed.";
  static constexpr const char* kCleanupNote =
      "Close active builds first. Projects will rebuild and may download dependencies again.";

  BuildCachesController(AppScope& scope, std::shared_ptr<DesktopGateway> gateway);
  ~BuildCachesController() override;

  // The page or the library is working.
  bool busy() const;

  // The saved setup with its locations checked again; folders found missing are dropped and
  // the list is saved.
  QCoro::Task<> load();
  // Grants the home folder first when no build-cache location is available, scans, saves and
  // then lets the library walk.
  QCoro::Task<> scan();
  // Asks for a folder: the home folder ("developer") or a project folder. True when granted.
  QCoro::Task<bool> grant(bool developer = false);
  QCoro::Task<> forget(std::string id);
  // An unavailable location asked for again with its own kind.
  QCoro::Task<> reconnect(DesktopLocation location);
  // A folder for the file library ("files").
  QCoro::Task<> addLibraryFolder();

  // The folders a cleanup would remove now: selected, complete, in list order.
  std::vector<GeneratedFolder> cleanupTargets() const;
  // Removes the targets one at a time through the shared cleanup run.
  QCoro::Task<> clean(bool permanent);

  // The stop button: a scan (with the library walk after it) or a cleanup.
  void stop();
  void setCategory(const std::string& category);
  void setSelected(const std::string& path, bool selected);
  void deselectAll();

private:
  // Receives scan progress on the measuring threads and hands it to the UI thread.
  struct ActivityRelay {
    std::mutex mutex;
    BuildCachesController* controller = nullptr;
    void post(const ScanActivity& activity, std::int64_t bytesDone, std::int64_t bytesToDo);
  };

  bool libraryBusy() const;
  void update(const std::function<void(BuildCachesState&)>& change);
  QCoro::Task<> save();
  void onScanActivity(const ScanActivity& activity, std::int64_t bytesDone, std::int64_t bytesToDo);
  // The figures of a scan or cleanup with the time left from them.
  void showBytes(BuildCachesState& state, std::int64_t done, std::int64_t toDo);

  AppScope& scope_;
  std::shared_ptr<DesktopGateway> gateway_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ActivityRelay> relay_ = std::make_shared<ActivityRelay>();
  std::shared_ptr<CacheCleanupRun> cleanup_;  // so that a stop reaches it at once
  TimeLeftEstimate timeLeft_;                 // of the running scan or cleanup
};

}  // namespace ondrel
