#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "channel/messenger.h"
#include "channel/serial_executor.h"
#include "channel/value.h"
#include "logic/caches/desktop_gateway.h"
#include "logic/caches/folder_scanner.h"
#include "logic/caches/generated_folder.h"
#include "logic/common/desktop_location.h"
#include "logic/common/scan_activity.h"
#include "logic/common/state_file_system.h"
#include "logic/library/desktop_library_gateway.h"
#include "logic/library/early_digests.h"
#include "logic/library/file_hash.h"
#include "logic/library/hash_cache.h"
#include "logic/library/hash_pool.h"
#include "logic/library/library_duplicates.h"
#include "logic/library/library_scan.h"
#include "logic/wire/host_files.h"

namespace ondrel {

// The desktop backend: owns the granted locations, the last build-cache results and the last
// library scan, keeps them in "desktop-v1.json", and alone writes that file. The name is kept
// on every platform; the host is reached only through HostFiles.
//
// Every public operation is blocking and runs on the backend's own serial executor, one at a
// time in call order (called from that executor it runs inline; from any other thread it is
// queued and waited for). The UI thread never calls them directly: it awaits them with
// runOn(backend.executor(), ...). Only the cancel flag is shared between threads.
class DesktopBackend {
public:
  // Shows the system folder picker at the given folder ("Use this folder"); nothing when the
  // user cancels.
  using PickFolder = std::function<std::optional<std::string>(const std::string& initialFolder)>;

  static constexpr const char* kStateFileName = "desktop-v1.json";
  static constexpr std::int64_t kLargestStateFile = 67108864;  // 64 MiB

  DesktopBackend(channel::BinaryMessenger& messenger, PickFolder pickFolder,
                 std::shared_ptr<StateFileSystem> files = defaultStateFileSystem());
  ~DesktopBackend();
  DesktopBackend(const DesktopBackend&) = delete;
  DesktopBackend& operator=(const DesktopBackend&) = delete;

  channel::SerialExecutor& executor() { return executor_; }
  // Runs fn on the backend's executor and waits for it (inline when already there).
  template <typename F>
  auto run(F fn) -> std::invoke_result_t<F&> {
    if (executor_.runsTasksOnCurrentThread()) {
      return fn();
    }
    return executor_.submit(std::move(fn)).get();
  }

  // Progress of the library walk; closed when the holder lets go of the backend.
  ScanActivityFeed& activities() { return activities_; }
  const FolderScanner& scanner() const { return scanner_; }

  // ---- State file and locations ----

  // Reads the state file once; every later call answers the same outcome (rethrows the same
  // failure) without reading again.
  void initialize();
  // Writes the state held in memory whole (under the state folder's lock); throws this
  // write's failure. Never writes after a failed read.
  void persist();
  // Re-checks every location with "inspect"; changes `available` in memory only.
  void refreshLocations();
  // Grants a folder of the given kind; nothing when the picker is cancelled or kind is
  // "applications". `additional` false reuses an available location of this kind.
  std::optional<DesktopLocation> grant(const std::string& kind, bool additional);
  // Drops the location and every saved result that is no longer authorized, then writes.
  void forget(const std::string& id);
  // Some available location has exactly this root, and path lies strictly inside it.
  bool authorized(const std::string& root, const std::string& path);

  // Snapshots of the fields (taken on the executor).
  std::vector<DesktopLocation> locations();
  std::vector<GeneratedFolder> folders();
  std::optional<DesktopTime> scannedAt();
  std::optional<DesktopLibraryScan> library();
  // The kept "paths" answer (after initialize()).
  channel::Value nativePaths();

  // Replaces the build-cache results and writes (the gateway's saveScan).
  void saveFolders(std::vector<GeneratedFolder> folders, std::optional<DesktopTime> scannedAt);

  // ---- Build-cache removal ----

  // Removes one generated folder after every check; FolderRemovalException, host errors
  // (channel::ChannelError) pass through.
  void removeFolder(const GeneratedFolder& folder, bool permanent = false);
  // Runs on the executor between a folder's content review and the request to remove it, so
  // tests can change the disk at exactly that point.
  void setAfterReviewHook(std::function<void(const GeneratedFolder&)> hook);

  // ---- Cancel flag (shared with the library walk, duplicate check and file removal) ----

  void cancel() { cancelled_.store(true); }
  // For good, when the view that uses the backend goes away: cancels, drops every queued
  // operation (and every later one) and waits for the running one to end, unless that one
  // waits for the person at the folder picker, whose answer may need the calling (UI) thread;
  // that one ends on its own once answered, saving nothing, and the destructor waits for it.
  // No picker is opened once stopped. UI thread only, never on the executor.
  void stop();
  void clearCancel() { cancelled_.store(false); }
  bool cancelRequested() const { return cancelled_.load(); }

  // ---- File library: walk, duplicate check, file removal ----
  // Declared and defined by the library half of the backend (its own source files); they run
  // on the same executor and use the fields below.
  // Walks the granted folders into a fresh scan; ChannelError "cancelled" when stopped.
  DesktopLibraryScan scan(const std::string& label = "");
  // The number of files after which a walk stops (complete false); kLibraryEntryLimit unless
  // set. A scan of more than kLibraryEntryLimit files cannot be saved.
  void setEntryLimit(std::size_t limit) { entryLimit_.store(limit); }
  // Threads a walk runs on besides the executor's (LibraryWalkSetup::threads); 0, the default,
  // for the usable cores. Any count gives the same scan.
  void setWalkThreads(std::size_t threads) { walkThreads_.store(threads); }
  // The fresh "inspect" answer of an entry that is still granted, removable and unchanged;
  // ChannelError "cancelled", "access", "changed" or the host's refusal otherwise.
  channel::Value validate(const DesktopFileEntry& entry);
  // SHA-256 of the whole file as 64 lower-case hexadecimal digits, validated before and after.
  std::string hash(const DesktopFileEntry& entry);
  // hash of each file, for a group holding every file of its sizes: the first tests are asked in
  // a few large rounds, the largest size first; a size's files are sampled on the hashing
  // threads once all of them passed (a sample tells apart most files of one size: those are
  // answered unique, unread further), the rest are read whole as soon as their samples are in,
  // and each file's last test is asked once its last read is done, while the host and the
  // threads work on the other sizes. Each file is still tested before its first read and after
  // its last. Failures stay with their file.
  std::vector<HashOutcome> hashGroup(std::span<const DesktopFileEntry* const> entries);
  std::vector<HashOutcome> hashGroup(std::span<const DesktopFileEntry> entries);
  // The same, telling `answered` (on the executor's thread) about each file as soon as its
  // outcome is final, so that a check of a whole library can report progress from inside.
  std::vector<HashOutcome> hashGroup(std::span<const DesktopFileEntry* const> entries,
                                     const DesktopLibraryGateway::HashAnswered& answered);
  // How many files are read and hashed at once (1..8; by default the number of cores).
  void setHashThreads(std::size_t threads);
  // For tests: runs on a reading thread before each block of a group's file is read, the first
  // time before the file is opened (whole: false while its sample is read), so a test can
  // change a file between two reads.
  using BeforeRead = std::function<void(const std::string& path, bool whole)>;
  void setBeforeRead(BeforeRead beforeRead);
  // The digests of earlier checks (the hash cache in the state folder) are read and saved through
  // this file layer; by default the state file's. Without one, hashGroup reads every file and the
  // saved digests are left as they are.
  void setHashCacheFiles(std::shared_ptr<StateFileSystem> files);
  // Starts reading the kept digests on a thread of their own, so that a check that follows a
  // walk finds them read (a cold process spends tens of milliseconds taking in a large cache);
  // nothing when there is no cache or it is read already. A check that comes first waits for it.
  void prepareHashCache();
  // Saves what hashGroup learned since the cache was read or last saved; nothing when it learned
  // nothing or there is no cache. Throws the save's failure (the digests stay in memory).
  void saveHashCache();
  // Moves one file to the bin (or deletes it) after every check; with a keeper, only
  // when the keeper is another file with the same contents. The two files are read afresh
  // for it: the hash cache never stands in for this comparison.
  void removeFile(const DesktopFileEntry& entry, const std::optional<DesktopFileEntry>& keeper, bool permanent = false);
  // validate, then opens the file manager at the file; a missing answer counts as false.
  bool revealFile(const DesktopFileEntry& entry);
  // ---- end of the library operations ----

  // ---- Large files read while the walk runs, for the check that follows it ----
  // From this size on, files of a size that another file shares are read (on the hashing
  // threads) while a walk still runs, and the next hashGroup uses what was found for the files
  // its first tests confirm unchanged; what it did not use is dropped with it, and by the next
  // walk. 0, the default, reads nothing before a check: only a caller that compares right after
  // walking sets it, since a walk alone must never read a whole library.
  static constexpr std::int64_t kEarlyReadsFrom = 8 * 1024 * 1024;
  void setEarlyReads(std::int64_t from) { earlyFrom_.store(from); }
  // For tests: waits until every early read of the last walk ended, keeping what it found.
  void finishEarlyReads();

  // Replaces the library scan and writes.
  void saveLibrary(std::optional<DesktopLibraryScan> library);

private:
  // ChannelError "cancelled" once a stop was asked.
  void throwIfStopped() const;
  void emitActivity(const ScanActivity& activity);
  DesktopLibraryScan scanHere(const std::string& label);
  std::vector<std::function<channel::Value()>> inspectManyLater(const std::vector<std::string>& paths);
  // The host answered "inspectMany" not-implemented; set and read by the walk's threads.
  std::atomic<bool> noInspectMany_{false};
  channel::Value validateHere(const DesktopFileEntry& entry);
  // The tests of validate before the question to the host; throws what validate throws.
  void checkTouchable(const DesktopFileEntry& entry);
  // The grants of the roots seen so far in one run on the executor, which no grant changes
  // while it runs: a check of thousands of files looks each root up once.
  using RootGrants = std::vector<std::pair<std::string, bool>>;
  void checkTouchable(const DesktopFileEntry& entry, RootGrants& roots);
  // The host's answer compared with the entry; throws "changed".
  static channel::Value sameAsScanned(const DesktopFileEntry& entry, channel::Value info);
  std::string hashHere(const DesktopFileEntry& entry);
  FileHasher& hasher();
  std::string digestHere(const DesktopFileEntry& entry);
  std::vector<HashOutcome> hashGroupHere(std::span<const DesktopFileEntry* const> entries,
                                         const DesktopLibraryGateway::HashAnswered& answered);
  HashPool& pool();
  std::unique_ptr<HashPool> pool_;  // started when first needed; executor only
  std::size_t hashThreads_ = HashPool::defaultThreads();
  // Read from cacheFiles_ when first needed; nothing without cacheFiles_ or a state folder.
  HashCache* hashCache();
  std::shared_ptr<StateFileSystem> cacheFiles_;  // executor only
  std::optional<HashCache> hashCache_;           // executor only
  std::future<HashCache> hashCacheLoading_;      // executor only
  BeforeRead beforeRead_;                        // executor only, called on the reading threads

  // What the state file holds.
  struct SavedState {
    std::vector<DesktopLocation> locations;
    std::vector<GeneratedFolder> folders;
    std::optional<DesktopTime> scannedAt;
    std::optional<DesktopLibraryScan> library;
  };

  void readStateFile();
  // The file as saved now; the empty state when there is none. Throws what a read throws.
  SavedState readSaved() const;
  void adopt(SavedState state);
  static std::string encodeState(const SavedState& state);
  // One change of the saved state: under the state folder's lock the file is read again,
  // change is applied to what it holds, the result is written and then becomes this backend's
  // state. Throws the failure of any step, leaving this backend as it was.
  void commit(const std::function<void(SavedState&)>& change);
  void initializeHere();
  void refreshHere();
  bool authorizedHere(const std::string& root, const std::string& path) const;
  // Whether a granted, available location is the root itself (the half of authorizedIn that
  // does not depend on the path).
  static bool rootGrantedIn(const std::vector<DesktopLocation>& locations, const std::string& root);
  static bool authorizedIn(const std::vector<DesktopLocation>& locations, const std::string& root,
                           const std::string& path);

  // pickFolder_, unless stopped; nothing then.
  std::optional<std::string> pickUnlessStopped(const std::string& initialFolder);

  HostFiles native_;
  PickFolder pickFolder_;
  std::mutex pickMutex_;  // guards the two flags below
  bool picking_ = false;
  bool stopped_ = false;
  ScanActivityFeed activities_;
  FolderScanner scanner_;
  std::vector<DesktopLocation> locations_;
  std::vector<GeneratedFolder> folders_;
  std::optional<DesktopLibraryScan> library_;
  std::optional<DesktopTime> scannedAt_;
  channel::Value paths_;
  std::string state_;
  // The outcome of the single read: unset until it ran; a null pointer for success.
  std::optional<std::exception_ptr> ready_;
  std::shared_ptr<StateFileSystem> files_;
  std::unique_ptr<FileHasher> hasher_;  // one reused buffer; executor only
  std::atomic<bool> cancelled_{false};
  std::atomic<std::size_t> entryLimit_{kLibraryEntryLimit};
  std::atomic<std::size_t> walkThreads_{0};
  std::function<void(const GeneratedFolder&)> afterReview_;  // executor only
  // Early reads: the reader of the last walk, until the check after it ends (executor only).
  // Declared late so that it goes right after the executor, while the pool and the host wrapper
  // its queued jobs use still exist.
  std::atomic<std::int64_t> earlyFrom_{0};
  std::unique_ptr<EarlyDigests> early_;
  std::unique_ptr<EarlyDigests> earlyReader(std::int64_t from);
  // Last member: destroyed first, so queued operations finish while the fields still exist.
  channel::SerialExecutor executor_;
};

}  // namespace ondrel
