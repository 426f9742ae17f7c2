/*
 * Builds and runs the library review page: controls on top, the file list or an empty panel in the
 * middle, and a bar for the selection at the bottom. Controller changes arrive in onStateChanged,
 * which asks for a new listing only when the scan record differs and refreshes the controls each
 * time. Small records are listed on the UI thread and large ones on a worker, and both end in
 * showList, which fills the model. Loading, scanning, access and removal are coroutines; after a
 * wait they test a QPointer before touching the page, which may be gone by then.
 */
#include "app/pages/library/library_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <unordered_set>

#include "app/core/controllers/desktop_providers.h"
#include "app/core/theme/app_theme.h"
#include "app/core/utils/executor_await.h"
#include "app/core/utils/worker_pool.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/core/widgets/removal_choice.h"
#include "app/core/widgets/scan_panel.h"
#include "app/pages/library/file_list_model.h"
#include "app/pages/library/file_list_view.h"
#include "app/pages/library/file_listing.h"
#include "logic/common/format_bytes.h"
#include "logic/library/file_removal_run.h"

namespace ondrel {
namespace {

constexpr std::int64_t kMiB = 1048576;

QString qtext(std::string_view text) {
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString bytesText(std::int64_t bytes) {
  return QString::fromStdString(formatBytes(bytes));
}

// "Jan 5": the scan's day in the user's time zone, US English.
QString monthAndDay(LibraryTime time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return QLocale(QLocale::English, QLocale::UnitedStates)
      .toString(QDateTime::fromMSecsSinceEpoch(ms).date(), QStringLiteral("MMM d"));
}

// One scan record, as lists are cached for it: copies of a record share its entries and groups.
bool sameRecord(const std::optional<DesktopLibraryScan>& a, const std::optional<DesktopLibraryScan>& b) {
  // Two missing scans count as the same record. Both must be present past this point, or the
  // dereferences below would be undefined.
  if (!a || !b) {
    return !a && !b;
  }
  // Addresses are compared, not contents, so the test costs the same for a record of any length.
  // It holds because listedScan_ keeps a copy of the listed record: its storage cannot be freed
  // and reused by a newer one.
  return &a->entries() == &b->entries() && &a->groups() == &b->groups();
}

// The minimum-size drop-down; its arrow is the theme's chevron, turned down.
class SizeBox final : public QComboBox {
public:
  using QComboBox::QComboBox;

protected:
  // The base class draws the box first and the style sheet gives the down arrow no image, so the
  // chevron painted here is the only arrow.
  void paintEvent(QPaintEvent* event) override {
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 16-pixel square that ends 12 pixels from the right edge: in a box 138 wide and 40 high it
    // starts at x 110, y 12.
    const QRectF arrow(width() - 28, (height() - 16) / 2.0, 16, 16);
    // Rotation turns about the painter's origin, so the origin is moved to the arrow's centre and
    // back again. Without that the chevron would swing out of its square.
    painter.translate(arrow.center());
    painter.rotate(90);
    painter.translate(-arrow.center());
    AppIcon::paint(painter, arrow, AppIconId::chevronRight,
                   isEnabled() ? AppColors::onSurfaceVariant : AppColors::outline);
  }
};

QPushButton* named(QPushButton* button, const char* objectName) {
  button->setObjectName(QString::fromUtf8(objectName));
  // The accessible name is a copy of the text at this moment. Code that changes the text later
  // must set the name as well, as updateControls does for compare_.
  button->setAccessibleName(button->text());
  return button;
}

}  // namespace

QString LibraryPage::aboutText(DesktopLibraryCategory category) {
  if (category == DesktopLibraryCategory::duplicates) {
    return QStringLiteral(
        "Files with equal sizes are compared using streamed SHA-256. Names alone do not make files duplicates. "
        "Empty files, hard links and app bundles are excluded. Keep one copy in each group. Matching is rechecked "
        "against the kept copy before removal.");
  }
  return QStringLiteral(
      "Reviews local personal files in permitted locations. Sizes are logical sizes and may differ from disk space "
      "recovered. Source projects, libraries, packages, hidden files and cloud-only placeholders are excluded.");
}

LibraryPage::LibraryPage(AppScope& scope, DesktopLibraryCategory category, bool downloadsOnly, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      controller_(scope.get(desktopLibraryControllerProvider)),
      category_(category),
      downloadsOnly_(downloadsOnly),
      minimumBytes_(downloadsOnly ? 0 : kLargeFileBytes),
      about_(iconButton(AppIconId::information, QStringLiteral("About this review"))),
      column_(new QWidget),
      header_(new ProductHeader(downloadsOnly ? QStringLiteral("Downloads") : qtext(label(category)))),
      refresh_(named(outlinedButton(QStringLiteral("Refresh"), AppIconId::refresh), "library-refresh")),
      addFolder_(named(outlinedButton(QStringLiteral("Add folder"), AppIconId::folder), "library-add-folder")),
      choose_(named(filledButton(downloadsOnly ? QStringLiteral("Choose Downloads") : QStringLiteral("Choose folder"),
                                 AppIconId::folderOpen),
                    "library-choose")),
      extras_(named(outlinedButton(QStringLiteral("Select extra copies"), AppIconId::checkCircle),
                    "library-select-extras")),
      compare_(named(filledButton(QStringLiteral("Find duplicates"), AppIconId::copy), "library-compare")),
      savedScan_(makeLabel({}, TextStyle::bodySmall, TextTone::muted)),
      panel_(new DesktopScanPanel),
      message_(makeLabel({}, TextStyle::bodyMedium)),
      kept_(new QWidget),
      keptToggle_(named(textButton(QStringLiteral("Items kept"), AppIconId::chevronRight), "library-items-kept")),
      keptList_(new QListWidget),
      partial_(makeLabel(QString::fromUtf8(kPartial), TextStyle::bodySmall, TextTone::muted)),
      stack_(new QStackedWidget),
      files_(new FileListModel(this)),
      list_(new FileListView),
      emptyHost_(new QWidget),
      emptyLayout_(new QVBoxLayout(emptyHost_)),
      selectionBar_(new ProductSelectionBar({}, QStringLiteral("Review selection"))) {
  setObjectName(QStringLiteral("library-page"));
  // Every page of this class has the same object name, so these properties are what tells one from
  // another.
  setProperty("category", static_cast<int>(category));
  setProperty("downloadsOnly", downloadsOnly);
  about_->setObjectName(QStringLiteral("library-about"));
  connect(about_, &QPushButton::clicked, this, [this] {
    QLabel* text = makeLabel(aboutText(category_), TextStyle::bodyMedium);
    showInformationSheet(this, text, qtext(label(category_)));
  });

  // The controls: a column as wide as the page body's, centred.
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(header_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  for (QPushButton* button : {refresh_, addFolder_, choose_, extras_, compare_}) {
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);
  auto* scanLine = new QHBoxLayout;
  scanLine->setSpacing(12);
  savedScan_->setObjectName(QStringLiteral("library-saved-scan"));
  scanLine->addWidget(savedScan_, 1);
  // Only this category gets the drop-down, which is why other methods test minimum_ for null
  // before they use it.
  if (category_ == DesktopLibraryCategory::large) {
    minimum_ = new SizeBox;
    minimum_->setObjectName(QStringLiteral("library-minimum-size"));
    minimum_->setAccessibleName(QStringLiteral("Minimum size"));
    minimum_->setToolTip(QStringLiteral("Minimum size"));
    minimum_->setStyleSheet(
        QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 8px 12px; min-width: 110px; }"
                       "QComboBox:focus { border: 1px solid %4; }"
                       "QComboBox:disabled { color: #6b7384; }"
                       "QComboBox::drop-down { border: none; width: 24px; }"
                       "QComboBox::down-arrow { image: none; }"
                       "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                       " selection-background-color: %4; selection-color: %5; }")
            .arg(AppTheme::cssColor(AppColors::surfaceContainer), AppTheme::cssColor(AppColors::onSurface),
                 AppTheme::cssColor(AppColors::outlineVariant), AppTheme::cssColor(AppColors::primary),
                 AppTheme::cssColor(AppColors::onPrimary)));
    // Stands first so that index 0, selected below, agrees with the minimum of zero that a
    // downloads page starts with.
    if (downloadsOnly_) {
      minimum_->addItem(QStringLiteral("All sizes"), QVariant::fromValue<qint64>(0));
    }
    // The loop variable is 64 bits wide because the last product needs it: 5120 * 1048576 is
    // 5368709120, more than 32 bits hold.
    for (std::int64_t mib : {100, 500, 1024, 5120}) {
      minimum_->addItem(bytesText(mib * kMiB), QVariant::fromValue<qint64>(mib * kMiB));
    }
    minimum_->setCurrentIndex(0);
    // Qt sends activated only for the user's own choice, so the setCurrentIndex call inside
    // setMinimumBytes does not come back here.
    connect(minimum_, &QComboBox::activated, this,
            [this](int index) { setMinimumBytes(minimum_->itemData(index).toLongLong()); });
    scanLine->addWidget(minimum_, 0, Qt::AlignRight);
  }
  column->addLayout(scanLine);
  panel_->setObjectName(QStringLiteral("library-activity"));
  column->addWidget(panel_);
  message_->setObjectName(QStringLiteral("library-message"));
  column->addWidget(message_);

  auto* keptColumn = new QVBoxLayout(kept_);
  keptColumn->setContentsMargins(0, 0, 0, 0);
  keptColumn->setSpacing(4);
  keptToggle_->setCheckable(true);
  keptColumn->addWidget(keptToggle_, 0, Qt::AlignLeft);
  keptList_->setObjectName(QStringLiteral("library-kept-list"));
  keptList_->setAccessibleName(QStringLiteral("Items kept"));
  keptList_->setFrameShape(QFrame::NoFrame);
  keptList_->setWordWrap(true);
  keptList_->setSelectionMode(QAbstractItemView::NoSelection);
  keptList_->setMaximumHeight(160);
  keptList_->setStyleSheet(
      QStringLiteral("QListWidget { background: transparent; } QListWidget::item { padding: 4px 0; }"));
  // Matches the unchecked toggle. The toggled signal fires only on a change, so it would not hide
  // the list at the start.
  keptList_->hide();
  keptColumn->addWidget(keptList_);
  connect(keptToggle_, &QPushButton::toggled, this, [this](bool open) {
    keptList_->setVisible(open);
    keptToggle_->setIcon(
        AppIcon::icon(open ? AppIconId::chevronLeft : AppIconId::chevronRight, 16, AppColors::primary));
  });
  column->addWidget(kept_);
  partial_->setObjectName(QStringLiteral("library-partial"));
  column->addWidget(partial_);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(24, 20, 24, 12);
  top->addStretch(0);
  top->addWidget(column_, 1);
  top->addStretch(0);

  list_->setObjectName(QStringLiteral("library-list"));
  list_->setAccessibleName(header_->titleLabel()->text());
  list_->setModel(files_);
  stack_->addWidget(list_);
  emptyLayout_->setContentsMargins(24, 0, 24, 0);
  stack_->addWidget(emptyHost_);

  selectionBar_->setObjectName(QStringLiteral("library-selection-bar"));
  selectionBar_->hide();

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addLayout(top);
  page->addWidget(stack_, 1);
  page->addWidget(selectionBar_);

  // A QCoro task starts at once and runs on after its handle is dropped, so the void casts start
  // the work without waiting for its end.
  connect(refresh_, &QPushButton::clicked, this, [this] { (void)refreshScan(); });
  connect(addFolder_, &QPushButton::clicked, this, [this] { (void)askAccess("files", true); });
  connect(choose_, &QPushButton::clicked, this,
          [this] { (void)askAccess(downloadsOnly_ ? "downloads" : "files", false); });
  connect(extras_, &QPushButton::clicked, this, [this] { selectExtraCopies(); });
  connect(compare_, &QPushButton::clicked, this, [this] { (void)controller_.checkDuplicates(); });
  connect(panel_, &DesktopScanPanel::stopRequested, this, [this] { controller_.cancel(); });
  connect(list_, &FileListView::keepRequested, this, [this](const QModelIndex& index) { chooseKeeper(index.row()); });
  connect(list_, &FileListView::revealRequested, this, [this](const QModelIndex& index) { (void)reveal(index.row()); });
  connect(files_, &FileListModel::selectionChanged, this, [this] { updateSelectionBar(); });
  connect(selectionBar_, &ProductSelectionBar::deselectRequested, this, [this] { files_->clearSelection(); });
  connect(selectionBar_, &ProductSelectionBar::reviewRequested, this, [this] { (void)review(); });

  controller_.watch(this, [this] { onStateChanged(); });
  // Fills the page from the state as it stands now, without waiting for the next change.
  onStateChanged();
  // Opening runs once, right after the page is in place.
  QTimer::singleShot(0, this, [this] { (void)open(); });
}

LibraryPage::~LibraryPage() = default;

void LibraryPage::resizeEvent(QResizeEvent* event) {
  // The cap follows the window's width, so it is worked out again at each resize. Once the column
  // reaches it, the stretches on both sides take the spare width and keep the column centred.
  column_->setMaximumWidth(AppSpace::contentMaxWidth(window()->width()));
  QWidget::resizeEvent(event);
}

bool LibraryPage::hasAccess(const DesktopLibraryState& state) const {
  return downloadsOnly_ ? state.downloadAccess() : state.fileAccess();
}

void LibraryPage::notify(const QString& text) {
  showTransientMessage(this, text, std::chrono::milliseconds(4000));
}

// ---- Opening, walking, access ----

QCoro::Task<> LibraryPage::open() {
  QPointer<LibraryPage> self(this);
  // A local reference, so that the steps after a wait reach the controller without reading a
  // member of a page that may have been destroyed.
  DesktopLibraryController& controller = controller_;
  auto loading = controller.load();
  co_await std::move(loading);
  if (!self) {
    co_return;
  }
  // A loaded scan is used as it is. A walk starts only when there is none and access has already
  // been given, so opening the page never asks for access by itself.
  if (!controller.read().scan && hasAccess(controller.read())) {
    auto walking = controller.scan();
    co_await std::move(walking);
    if (!self) {
      co_return;
    }
  }
  // Read after the waits above, so a scan made just now is seen too. If there is still no scan,
  // the comparison is skipped.
  const DesktopLibraryState& state = controller.read();
  if (category_ == DesktopLibraryCategory::duplicates && state.scan && !state.scan->duplicatesChecked()) {
    auto comparing = controller.checkDuplicates();
    co_await std::move(comparing);
    if (!self) {
      co_return;
    }
  }
  opened_ = true;
}

QCoro::Task<> LibraryPage::refreshScan() {
  QPointer<LibraryPage> self(this);
  DesktopLibraryController& controller = controller_;
  // The chosen files belong to the record that the walk is about to replace, so the selection goes
  // first.
  files_->clearSelection();
  auto walking = controller.scan();
  const bool walked = co_await std::move(walking);
  // The order of the tests matters: category_ is a member and may be read only after self is known
  // to be alive. A walk that reports false is not followed by a comparison.
  if (walked && self && category_ == DesktopLibraryCategory::duplicates) {
    auto comparing = controller.checkDuplicates();
    co_await std::move(comparing);
  }
}

// Taken by value so that the coroutine's frame owns the text. A reference would dangle after the
// first wait, because the callers pass temporaries.
QCoro::Task<> LibraryPage::askAccess(std::string kind, bool additional) {
  QPointer<LibraryPage> self(this);
  auto granting = controller_.grant(kind, additional);
  const bool granted = co_await std::move(granting);
  // A grant alone lists nothing; the fresh walk is what brings the files of the new folder into
  // the record.
  if (granted && self) {
    auto refreshing = refreshScan();
    co_await std::move(refreshing);
  }
}

// ---- The list ----

void LibraryPage::onStateChanged() {
  const DesktopLibraryState& state = controller_.read();
  files_->setBusy(state.busy);
  // Changes in progress, stage or message leave the record alone, so they pass with only the
  // controls refreshed and the list is not made again.
  if (!listedScan_ || !sameRecord(*listedScan_, state.scan)) {
    requestList(state.scan);
  }
  updateControls(state);
}

void LibraryPage::requestList(const std::optional<DesktopLibraryScan>& scan) {
  // Noted at the request, not at the result, so state changes that come in while a list is being
  // made do not start another for the same record.
  listedScan_ = scan;
  // Raised on the direct path too, so a slower worker result from an earlier request is recognised
  // as old and dropped.
  const std::uint64_t generation = ++listGeneration_;
  if (!scan || scan->entries().size() <= kListedOnUiThread) {
    // A missing scan also comes this way and gives an empty listing. The choices are the current
    // ones, so showList has no keepers to correct.
    showList(FileListing::make(scan, {category_, downloadsOnly_, minimumBytes_}, choices_), choicesVersion_);
    return;
  }
  // Keeps updateControls from showing the empty panel while the worker is still busy with the
  // list.
  listPending_ = true;
  (void)makeListOffThread(generation, scan);
}

QCoro::Task<> LibraryPage::makeListOffThread(std::uint64_t generation, std::optional<DesktopLibraryScan> scan) {
  QPointer<LibraryPage> self(this);
  // Filter and choices version are taken before the wait, and the worker's lambda holds its own
  // copies of scan, filter and choices. It therefore never reads the page from another thread.
  const LibraryFilter filter{category_, downloadsOnly_, minimumBytes_};
  const std::uint64_t version = choicesVersion_;
  auto making =
      runOn(workerPool(), [scan, filter, choices = choices_] { return FileListing::make(scan, filter, choices); });
  std::shared_ptr<FileListing> listing = co_await std::move(making);
  // If the minimum size changes while list 3 is being made, list 4 is requested; when list 3
  // arrives, 3 is not 4 and it is discarded.
  if (self && generation == listGeneration_) {
    showList(std::move(listing), version);
  }
}

void LibraryPage::showList(std::shared_ptr<FileListing> listing, std::uint64_t choicesVersion) {
  // If the worker copied choices at version 2 and the user has since picked another keeper, the
  // version is now 3. Only the keepers are then worked out again, which spares making the whole
  // list a second time.
  if (choicesVersion != choicesVersion_ && listing->grouped() && listing->scan) {
    // Keepers chosen while the list was being made.
    const auto& groups = listing->scan->groups();
    for (std::size_t group = 0; group < groups.size(); ++group) {
      listing->duplicates.keepers[group] = keeperOf(groups[group], *listing->scan, choices_);
    }
  }
  // Must come before updateControls, which shows no empty panel while a list is pending. The model
  // is filled before it as well, because the header's count and size are read from there.
  listPending_ = false;
  files_->setListing(std::move(listing));
  updateControls(controller_.read());
  Q_EMIT listChanged();
}

void LibraryPage::setMinimumBytes(std::int64_t bytes) {
  // Chosen files might not pass the new minimum and would stay selected out of sight. Since this
  // comes before the equality test, picking the same size again clears the selection too.
  files_->clearSelection();
  if (minimum_ != nullptr) {
    const int index = minimum_->findData(QVariant::fromValue<qint64>(bytes));
    // findData gives -1 for a size the drop-down does not offer. The box then stays as it is, but
    // the minimum still takes effect below.
    if (index >= 0 && index != minimum_->currentIndex()) {
      minimum_->setCurrentIndex(index);
    }
  }
  if (bytes == minimumBytes_) {
    return;
  }
  minimumBytes_ = bytes;
  // Asked for directly, because the record is unchanged and onStateChanged would see no reason to
  // make a new list.
  requestList(controller_.read().scan);
}

void LibraryPage::chooseKeeper(int row) {
  const DesktopFileEntry* entry = files_->entryAt(row);
  const std::optional<std::size_t> group = files_->groupAt(row);
  const FileListing& listing = files_->listing();
  if (controller_.read().busy || entry == nullptr || !group || !listing.scan) {
    return;
  }
  const DesktopLibraryScan::Group& paths = listing.scan->groups()[*group];
  // The group's first path is its key, so each group has at most one choice. In a group a, b, c,
  // keeping b stores a -> b, and keeping c later overwrites it with a -> c.
  choices_[paths.front()] = entry->path;
  // Tells showList that a list now being made on the worker was given older choices.
  ++choicesVersion_;
  // The copy to keep must not stay ticked for removal.
  files_->setSelected(entry->path, false);
  files_->setKeeper(*group, keeperOf(paths, *listing.scan, choices_));
}

void LibraryPage::selectExtraCopies() {
  const FileListing& listing = files_->listing();
  if (controller_.read().busy || !listing.scan) {
    return;
  }
  // The qualified name reaches the free function, which this member of the same name would
  // otherwise hide. The limit passed is the one review() enforces, and the result replaces the
  // earlier selection instead of adding to it.
  files_->replaceSelection(ondrel::selectExtraCopies(*listing.scan, kItemsPerCleanup, choices_).paths);
}

// ---- Review and removal ----

QCoro::Task<> LibraryPage::review() {
  QPointer<LibraryPage> self(this);
  DesktopLibraryController& controller = controller_;
  const std::vector<const DesktopFileEntry*> chosen = files_->selectedFiles();
  if (chosen.empty() || controller.read().busy) {
    co_return;
  }
  if (chosen.size() > kItemsPerCleanup) {
    notify(QString::fromUtf8(FileRemovalRun::kTooMany));
    co_return;
  }
  const bool duplicates = category_ == DesktopLibraryCategory::duplicates;
  // Paths are copied out before the first wait. The entry pointers lead into the current listing,
  // which a state change may replace while the choice is open.
  std::vector<std::string> paths;
  std::int64_t bytes = 0;
  for (const DesktopFileEntry* entry : chosen) {
    paths.push_back(entry->path);
    bytes += entry->bytes;
  }
  if (duplicates && files_->listing().scan) {
    const std::unordered_set<std::string> selected(paths.begin(), paths.end());
    for (const DesktopLibraryScan::Group& group : files_->listing().scan->groups()) {
      const auto taken =
          std::count_if(group.begin(), group.end(), [&](const std::string& path) { return selected.count(path) != 0; });
      // At least one copy of each group must remain: with 3 of 3 files taken the review stops
      // here, with 2 of 3 it goes on. The test for more than zero keeps an empty group from
      // matching as 0 of 0.
      if (taken > 0 && static_cast<std::size_t>(taken) == group.size()) {
        notify(QString::fromUtf8(kWholeGroup));
        co_return;
      }
    }
  }
  const auto count = static_cast<std::int64_t>(paths.size());
  auto choosing = chooseDesktopRemoval(this, true, bytes, count, std::nullopt,
                                       count == 1 ? QStringLiteral("file") : QStringLiteral("files"));
  const std::optional<DesktopRemovalChoice> choice = co_await std::move(choosing);
  // Without a choice nothing is removed and the selection stays for another try.
  if (!choice || !self) {
    co_return;
  }
  auto removing = *choice == DesktopRemovalChoice::permanent ? controller.deletePermanently(paths, duplicates)
                                                             : controller.trash(paths, duplicates);
  co_await std::move(removing);
  if (self) {
    files_->clearSelection();
  }
}

QCoro::Task<> LibraryPage::reveal(int row) {
  QPointer<LibraryPage> self(this);
  const DesktopFileEntry* shown = files_->entryAt(row);
  if (shown == nullptr || controller_.read().busy) {
    co_return;
  }
  // Copied by value because the worker uses it on another thread, and the listing it comes from
  // may be replaced during the wait.
  const DesktopFileEntry entry = *shown;
  bool revealed = false;
  try {
    // This shared pointer stays in the coroutine's frame across the wait and so keeps the gateway
    // alive for the raw pointer given to the lambda.
    std::shared_ptr<DesktopLibraryGateway> gateway = scope_.read(libraryGatewayProvider);
    auto asking = runOn(gateway->executor(), [gateway = gateway.get(), entry] { return gateway->reveal(entry); });
    revealed = co_await std::move(asking);
  } catch (...) {
    // An exception is treated like a plain refusal, so both give the same message below and
    // neither leaves the task, which the caller does not await.
    revealed = false;
  }
  if (!revealed && self) {
    notify(QString::fromUtf8(kRevealFailed));
  }
}

// ---- What the page shows ----

void LibraryPage::updateControls(const DesktopLibraryState& state) {
  const bool busy = state.busy;
  const bool access = hasAccess(state);
  // This can lag behind state.scan while a worker is making the new list, so the count and size
  // below are those of the files now listed.
  const FileListing& listing = files_->listing();
  const std::optional<DesktopLibraryScan>& scan = state.scan;

  if (!scan) {
    header_->setSubtitle(QStringLiteral("Your review starts here."));
  } else {
    const auto count = static_cast<std::int64_t>(listing.visible.size());
    header_->setSubtitle(QString::number(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
                         QStringLiteral(" · ") + bytesText(listing.visibleBytes));
  }

  refresh_->setVisible(access);
  addFolder_->setVisible(access);
  choose_->setVisible(!access);
  const bool grouped = category_ == DesktopLibraryCategory::duplicates;
  extras_->setVisible(grouped && scan && !scan->groups().empty());
  compare_->setVisible(grouped && scan.has_value());
  if (scan) {
    const QString compareText =
        scan->duplicatesChecked() ? QStringLiteral("Compare again") : QStringLiteral("Find duplicates");
    // Runs at every state change, so the button is touched only when its words differ. The
    // accessible name has to change along with them.
    if (compare_->text() != compareText) {
      compare_->setText(compareText);
      compare_->setAccessibleName(compareText);
    }
  }
  for (QPushButton* button : {refresh_, addFolder_, choose_, extras_, compare_}) {
    button->setEnabled(!busy);
  }

  savedScan_->setVisible(scan.has_value());
  if (scan) {
    savedScan_->setText(QStringLiteral("Saved scan · ") + monthAndDay(scan->scannedAt()));
  }
  if (minimum_ != nullptr) {
    minimum_->setEnabled(!busy);
  }

  panel_->setVisible(busy);
  if (busy) {
    // Removal is recognised by the first word of the stage text. If the controller's wording
    // changes, the button falls back to "Stop scan".
    const bool removing = state.stage.starts_with("Deleting") || state.stage.starts_with("Moving");
    panel_->setInput({.title = QString::fromStdString(state.stage),
                      .activity = state.activity,
                      .processed = state.processed,
                      .total = state.total,
                      .stoppable = state.cancellable(),
                      .stopLabel = removing ? QStringLiteral("Stop cleanup") : QStringLiteral("Stop scan"),
                      .unit = QStringLiteral("files"),
                      .indeterminate = false});
  }
  message_->setVisible(state.message.has_value());
  message_->setText(state.message ? QString::fromStdString(*state.message) : QString());
  updateFailures(state);
  partial_->setVisible(scan && (!scan->complete() || scan->skipped() > 0));

  // The list, or the empty panel when nothing is listed.
  QString empty;
  // While a task runs or a list is pending, an empty listing proves nothing yet. Otherwise missing
  // access is named first, even when a saved scan exists.
  if (!busy && !listPending_ && listing.visible.empty()) {
    empty = !access ? QStringLiteral("Allow access to start")
            : scan  ? QStringLiteral("No matching items")
                    : QStringLiteral("Ready to scan");
  }
  updateEmpty(empty);
  updateSelectionBar();
}

void LibraryPage::updateFailures(const DesktopLibraryState& state) {
  kept_->setVisible(!state.failures.empty());
  // Progress updates come through here as well; rebuilding the items only when the failures differ
  // leaves the open list undisturbed.
  if (state.failures == shownFailures_) {
    return;
  }
  shownFailures_ = state.failures;
  keptList_->clear();
  for (const auto& [path, reason] : state.failures) {
    // The entry gives a short name to show. Without a scan, or when the record does not hold the
    // path, the full path stands in.
    const DesktopFileEntry* entry = state.scan ? state.scan->find(path) : nullptr;
    auto* item = new QListWidgetItem(QString::fromStdString(entry != nullptr ? entry->name : path) + QLatin1Char('\n') +
                                     QString::fromStdString(reason));
    item->setToolTip(QString::fromStdString(path));
    keptList_->addItem(item);
  }
}

void LibraryPage::updateEmpty(const QString& title) {
  if (title.isEmpty()) {
    stack_->setCurrentWidget(list_);
    // Forgetting the title makes the next empty state build its panel afresh, even if its words
    // are the same.
    emptyTitle_.clear();
    return;
  }
  if (title != emptyTitle_) {
    emptyTitle_ = title;
    // takeAt hands the item over but does not delete its widget, so both are deleted here. The
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = emptyLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    auto* panel = new EmptyPanel(AppIconId::searchOff, title, QString::fromUtf8(kEmptyText));
    panel->setObjectName(QStringLiteral("library-empty"));
    emptyLayout_->addWidget(panel, 0, Qt::AlignTop);
    emptyLayout_->addStretch(1);
  }
  stack_->setCurrentWidget(emptyHost_);
}

QString LibraryPage::emptyTitle() const {
  // The title counts only while the empty panel is the one on show.
  return stack_->currentWidget() == emptyHost_ ? emptyTitle_ : QString();
}

void LibraryPage::updateSelectionBar() {
  const std::size_t count = files_->selection().size();
  selectionBar_->setVisible(count > 0);
  if (count == 0) {
    return;
  }
  selectionBar_->setSummary(QString::number(count) + QStringLiteral(" selected · ") +
                            bytesText(files_->selectedBytes()));
  // During a task the bar still shows what is selected, but its actions are off.
  selectionBar_->setActionsEnabled(!controller_.read().busy);
}

}  // namespace ondrel
