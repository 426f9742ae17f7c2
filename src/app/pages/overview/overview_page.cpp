/*
 * Lays out the storage panel, the library section and the build caches panel, and keeps their
 * figures current by watching three providers. Storage changes go through refreshStorage(); local
 * data and library changes both go through refreshFigures(), which rebuilds all the metrics
 * together. The saved scan is asked for when the page is shown, and its result arrives through the
 * library watch. Buttons run the shell's callbacks, each of which may be empty.
 */
#include "app/pages/overview/overview_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/controllers/storage_providers.h"
#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/page_parts.h"
#include "app/pages/overview/library_overview.h"
#include "app/pages/settings/local_save_notice.h"
#include "channel/platform_words.h"
#include "logic/common/format_bytes.h"

namespace ondrel {
namespace {

// "Jan 5": the scan's day in the user's time zone, in the US English short form.
QString shortDate(LibraryTime time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
  // The locale is fixed, so the month name does not follow the system language.
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(day, QStringLiteral("MMM d"));
}

// The caller makes the button and connects it; this function only places it, and the layout gives
// it a parent within the panel.
QWidget* buildCachesPanel(QPushButton* open) {
  auto* panel = new ProductPanel(20);
  panel->setObjectName(QStringLiteral("build-caches-panel"));
  auto* row = new QHBoxLayout;
  row->setSpacing(16);
  row->addWidget(new AppIcon(AppIconId::construction, 22), 0, Qt::AlignVCenter);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  text->addWidget(makeLabel(QStringLiteral("Build caches"), TextStyle::titleMedium));
  text->addWidget(makeLabel(QStringLiteral("Flutter and Gradle"), TextStyle::bodySmall, TextTone::muted));
  row->addLayout(text, 1);
  row->addWidget(open, 0, Qt::AlignVCenter);
  panel->content()->addLayout(row);
  return panel;
}

}  // namespace

// Depends on its arguments alone, so it can be called without a page. A missing scan gives a dash
// and "Not scanned" instead of a zero, and local data that has not loaded gives "Unavailable",
// since zero would read as nothing cleaned up yet. The cleaned-up figure is one sum: 3 MiB moved
// to the bin and 2 MiB removed are formatted as a single 5 MiB total.
std::vector<StorageMetric> OverviewPage::metrics(const std::optional<DesktopLibraryScan>& scan,
                                                 const LocalData& local) {
  const CleanupProgress& cleanup = local.cleanup();
  return {
      {QStringLiteral("Files scanned"), scan ? QString::number(scan->overviewCounts().files) : QStringLiteral("—")},
      {QStringLiteral("Applications"), QStringLiteral("Settings")},
      {QString::fromUtf8(StorageMetricsGrid::kCleanedUpLabel),
       local.loaded() ? QString::fromStdString(formatStorageBytes(cleanup.trashedBytes() + cleanup.removedBytes()))
                      : QStringLiteral("Unavailable")},
      {QString::fromUtf8(StorageMetricsGrid::kLastScanLabel),
       scan ? shortDate(scan->scannedAt()) : QStringLiteral("Not scanned")},
  };
}

OverviewPage::OverviewPage(AppScope& scope, OverviewCallbacks callbacks, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      callbacks_(std::move(callbacks)),
      scan_(filledButton(QString::fromUtf8(platform::kWords.scanDevice), AppIconId::search)),
      storage_(new StorageOverview),
      library_(nullptr) {
  setObjectName(QStringLiteral("overview-page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageContent(AppSpace::wideContent, this);
  scan_->setObjectName(QStringLiteral("scan-pc"));
  scan_->setAccessibleName(scan_->text());
  page->addWidget(new ProductHeader(QStringLiteral("Storage overview"), {}, scan_));
  page->addWidget(storage_);
  page->addWidget(new LocalSaveNotice(scope));
  // Uses the member, because the constructor's parameter has already been moved from. An empty
  // onOpenCleanup leaves the section without its "View all" button.
  library_ = new DesktopLibraryOverview(scope, callbacks_.onOpenCleanup);
  page->addWidget(library_);
  auto* open = outlinedButton(QStringLiteral("Open"));
  open->setObjectName(QStringLiteral("open-build-caches"));
  open->setAccessibleName(open->text());
  page->addWidget(buildCachesPanel(open));
  page->column()->addStretch(1);
  layout->addWidget(page);

  // Prefers the callback that also starts a scan and falls back to just opening the build caches.
  // With neither set, the click does nothing.
  connect(scan_, &QPushButton::clicked, this, [this] {
    if (callbacks_.onScanBuildCaches) {
      callbacks_.onScanBuildCaches();
    } else if (callbacks_.onOpenBuildCaches) {
      callbacks_.onOpenBuildCaches();
    }
  });
  connect(open, &QPushButton::clicked, this, [this] {
    if (callbacks_.onOpenBuildCaches) {
      callbacks_.onOpenBuildCaches();
    }
  });
  // Only marks the snapshot as out of date; the new read comes from refreshStorage(), through the
  // watch set below.
  connect(storage_, &StorageOverview::refreshRequested, this,
          [this] { scope_.get(storageSnapshotProvider).invalidate(); });
  // The watches are set before the first refresh, because refreshStorage() can start a read whose
  // result has to come back through this one.
  scope_.get(storageSnapshotProvider).watch(this, [this] { refreshStorage(); });
  scope_.get(localDataProvider).watch(this, [this] { refreshFigures(); });
  scope_.get(desktopLibraryControllerProvider).watch(this, [this] { refreshFigures(); });
  refreshStorage();
  refreshFigures();
}

void OverviewPage::showEvent(QShowEvent* event) {
  // The base class handles the event first. The task from load() is dropped, since the watch on
  // the controller brings its outcome to refreshFigures().
  QWidget::showEvent(event);
  // The saved scan gives "Files scanned" and "Last scan"; loading is once per application.
  (void)scope_.get(desktopLibraryControllerProvider).load();
}

void OverviewPage::refreshStorage() {
  // The first read starts here; later ones only through the refresh button (or a removal).
  const AsyncValue<StorageSnapshot>& value = scope_.get(storageSnapshotProvider).read();
  // Until there is a value, an empty snapshot is passed together with the loading flag, so the
  // panel can tell waiting from real figures.
  storage_->setSnapshot(value.valueOr(StorageSnapshot()), value.isLoading());
}

// Serves two watches, so it reads both sources afresh each time. The scan button is disabled for
// as long as the library controller is busy.
void OverviewPage::refreshFigures() {
  const DesktopLibraryState& library = scope_.read(desktopLibraryControllerProvider);
  scan_->setEnabled(!library.busy);
  storage_->setMetrics(metrics(library.scan, scope_.read(localDataProvider)));
}

}  // namespace ondrel
