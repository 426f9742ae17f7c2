#pragma once

#include <QtCore/QFuture>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/app_scope.h"
#include "app/core/state/notifier.h"
#include "logic/backend/library_gateway.h"
#include "logic/library/library_state.h"

namespace ondrel {

class DuplicateCheckRun;
class FileRemovalRun;

// The named values of a new state; everything not given takes its default, the scan and
// the locations carry over.
struct DesktopLibraryPublish {
  std::optional<ScanActivity> activity = std::nullopt;
  bool busy = false;
  std::int64_t bytesDone = 0;
  std::optional<std::int64_t> bytesTotal = std::nullopt;
  std::map<std::string, std::string> failures = {};
  std::optional<std::string> message = std::nullopt;
  std::int64_t processed = 0;
  std::optional<DesktopLibraryScan> scan = std::nullopt;
  std::string stage = "";
  std::optional<std::int64_t> total = std::nullopt;
};

// The one state holder of the file library. Runs one operation at a time on the UI thread;
// each operation is a coroutine that awaits the blocking gateway calls on the gateway's
// executor, publishes every step as a new DesktopLibraryState, saves each new scan and
// counts removals in the local data record.
class DesktopLibraryController final : public Notifier<DesktopLibraryState> {
public:
  DesktopLibraryController(AppScope& scope, std::shared_ptr<DesktopLibraryGateway> gateway);
  ~DesktopLibraryController() override;

  // Reads the saved scan once (again with force); concurrent calls share the pending load.
  QCoro::Task<> load(bool force = false);
  // A new walk; true when a new scan was published.
  QCoro::Task<bool> scan();
  // Asks for a folder of kind "files" or "downloads"; true when one was granted.
  QCoro::Task<bool> grant(std::string kind, bool additional = false);
  // Hashes every file that shares its size with another and stores the confirmed groups.
  QCoro::Task<> checkDuplicates();
  // Remove the files at the given paths (in this order, repeats ignored). duplicates: the
  // paths were chosen from duplicate groups, so one copy of each group must stay.
  QCoro::Task<> trash(std::vector<std::string> paths, bool duplicates = false);
  QCoro::Task<> deletePermanently(std::vector<std::string> paths, bool duplicates = false);
  // Requests a stop of the running walk, comparison or removal.
  void cancel();

private:
  using Publish = DesktopLibraryPublish;
  void publish(Publish values = {});

  // Receives walk progress from the executor's thread and hands it to the UI thread.
  struct ActivityInbox {
    std::mutex mutex;
    DesktopLibraryController* controller = nullptr;
  };

  QCoro::Task<> loadSaved();
  QCoro::Task<bool> save(DesktopLibraryScan scan);
  QCoro::Task<> removeFiles(std::vector<std::string> paths, bool duplicates, bool permanent);
  void onActivity(const ScanActivity& activity);
  // What a running duplicate check has answered, taken from its thread to the UI thread.
  struct CheckProgress {
    std::size_t processed = 0;
    std::int64_t bytesDone = 0;
    std::string latestPath;
  };
  static void postCheckProgress(const std::shared_ptr<ActivityInbox>& inbox, const DuplicateCheckRun& run);
  void onCheckProgress(const CheckProgress& progress);

  AppScope& scope_;
  std::shared_ptr<DesktopLibraryGateway> gateway_;
  bool busy_ = false;
  bool stopRequested_ = false;
  bool loaded_ = false;
  std::optional<QFuture<void>> pendingLoad_;
  std::string walkLabel_;
  std::shared_ptr<ActivityInbox> inbox_;
  int subscription_ = -1;
  // The file removal in progress, so that a stop reaches it at once.
  std::shared_ptr<FileRemovalRun> removal_;
  // The duplicate check in progress, for the same reason.
  std::shared_ptr<DuplicateCheckRun> check_;
};

}  // namespace ondrel
