#pragma once

// A library gateway whose answers the test (or the page renderer) chooses: the saved scan that
// load() gives, and a walk that reports the given paths and then waits until it is released.
// Used where the pages need a library state that a machine without folders cannot produce.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/serial_executor.h"
#include "logic/backend/library_gateway.h"

namespace ondrel {

class ScriptedLibraryGateway final : public DesktopLibraryGateway {
public:
  explicit ScriptedLibraryGateway(std::optional<DesktopLibraryScan> saved) : saved_(std::move(saved)) {}
  // A walk still waiting ends (failed) before the executor, the last member, joins its thread.
  ~ScriptedLibraryGateway() override { release(std::nullopt); }

  // What the next walk reports while it runs, and what it ends with (none: it fails).
  void walkReports(std::vector<std::string> recent, std::int64_t count) {
    std::lock_guard<std::mutex> guard(mutex_);
    recent_ = std::move(recent);
    count_ = count;
  }
  // The granted folders load() answers.
  std::vector<DesktopLocation> locations;

  void release(std::optional<DesktopLibraryScan> result) {
    std::lock_guard<std::mutex> guard(mutex_);
    result_ = std::move(result);
    released_ = true;
    changed_.notify_all();
  }

  channel::TaskRunner& executor() override { return executor_; }
  ScanActivityFeed& activities() override { return feed_; }
  DesktopLibrarySetup load(std::optional<DesktopLibraryScan> scan) override {
    std::lock_guard<std::mutex> guard(mutex_);
    return {scan ? scan : saved_, locations};
  }
  // Keeps the saved record in place of the one before, as the backend does: a stand-in that
  // held every record it was given would make the memory of a long run look larger than it is.
  void save(const DesktopLibraryScan& scan) override {
    std::lock_guard<std::mutex> guard(mutex_);
    saved_ = scan;
  }
  DesktopLibraryScan scan(const std::string& label) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ScanActivity activity;
    activity.label = label;
    activity.recent = recent_;
    activity.count = count_;
    lock.unlock();
    feed_.publish(activity);
    lock.lock();
    changed_.wait(lock, [this] { return released_; });
    released_ = false;
    if (!result_) {
      throw std::runtime_error("walk failed");
    }
    // Handed over, not kept: the walk's record is the caller's from here on.
    DesktopLibraryScan walked = std::move(*result_);
    result_.reset();
    return walked;
  }
  bool grant(const std::string&, bool) override { return false; }
  void begin() override {}
  void cancel() override {}
  std::string hash(const DesktopFileEntry&) override { return {}; }
  void trash(const DesktopFileEntry&, const std::optional<DesktopFileEntry>&) override {}
  void deletePermanently(const DesktopFileEntry&, const std::optional<DesktopFileEntry>&) override {}
  bool reveal(const DesktopFileEntry&) override { return false; }

private:
  ScanActivityFeed feed_;
  std::optional<DesktopLibraryScan> saved_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> recent_;
  std::int64_t count_ = 0;
  bool released_ = false;
  std::optional<DesktopLibraryScan> result_;
  channel::SerialExecutor executor_;
};

}  // namespace ondrel
