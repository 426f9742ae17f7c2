/*
 * Builds the build caches page and keeps it in step with its controller. Clicks call the
 * controller, and refresh() carries its changed state back into the widgets, so they decide
 * nothing themselves. refresh() also follows the shared library controller, whose busy state locks
 * the same buttons and takes over the progress panel. The constructor creates and connects the
 * widgets, fills them once and then starts the first load. Scan requests wait for that load, and
 * each request number is served at most once.
 */
#include "app/pages/build_caches/build_caches_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/controllers/build_caches_controller.h"
#include "app/core/controllers/desktop_providers.h"
#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/core/widgets/removal_choice.h"
#include "app/core/widgets/scan_panel.h"
#include "app/pages/build_caches/folder_list.h"
#include "app/pages/build_caches/location_sheet.h"
#include "channel/platform_words.h"
#include "logic/common/format_bytes.h"

namespace ondrel {
namespace {

// Compared with the summary's own width, not the window's: 600 puts the button beside the text,
// 599 puts it below.
constexpr int kScanBesideWidth = 600;
// Each string is both the chip's label and the value given to setCategory(). refresh() finds the
// chip to check by comparing its text with the state's category, so a label that differs from the
// controller's value would leave its chip unmarked.
constexpr const char* kCategories[] = {BuildCachesState::kAll, "Flutter", "Gradle"};

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString device() {
  return QString::fromUtf8(platform::kWords.device);
}

QString capitalised(QString text) {
  // Indexing the first character of an empty string would be out of range, so empty text is
  // returned unchanged.
  if (!text.isEmpty()) {
    text[0] = text[0].toUpper();
  }
  return text;
}

// "Jan 5": the scan's day in the user's time zone, in the US English short form.
QString shortDate(DesktopTime time) {
  // The date is taken after the conversion to local time: a scan at 23:30 UTC on January 4 reads
  // "Jan 5" for a user one hour ahead of UTC.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return QLocale(QLocale::English, QLocale::UnitedStates)
      .toString(QDateTime::fromMSecsSinceEpoch(ms).date(), QStringLiteral("MMM d"));
}

QString aboutText() {
  return QStringLiteral("Scans chosen local files and known build caches. ") +
         capitalised(QString::fromUtf8(platform::kWords.systemSettings)) +
         QStringLiteral(" manages installed apps. Restore recycled items from ") +
         QString::fromUtf8(platform::kWords.bin) +
         QStringLiteral(". Permanent deletion cannot be undone. Logical sizes may differ from recovered space.");
}

QPushButton* choiceChip(const QString& text) {
  auto* chip = outlinedButton(text);
  chip->setCheckable(true);
  // The name is derived from the label in lower case, so "Gradle" gives "chip-gradle"; changing a
  // label also changes the name the chip is found by.
  chip->setObjectName(QStringLiteral("chip-") + text.toLower());
  chip->setAccessibleName(text);
  chip->setStyleSheet(QStringLiteral("QPushButton { border-radius: 8px; padding: 6px 14px; min-height: 20px; }"
                                     "QPushButton:checked { background: %1; color: %2; border-color: %3; }")
                          .arg(AppTheme::cssColor(AppColors::primaryContainer),
                               AppTheme::cssColor(AppColors::onSurface), AppTheme::cssColor(AppColors::primary)));
  return chip;
}

}  // namespace

// --- ScanSummaryPanel ----------------------------------------------------------------------

ScanSummaryPanel::ScanSummaryPanel(QPushButton* scan, QWidget* parent)
    : QWidget(parent),
      headline_(makeLabel({}, TextStyle::headlineMedium)),
      locations_(makeLabel({}, TextStyle::bodyMedium, TextTone::muted)),
      lastScan_(makeLabel({}, TextStyle::bodySmall, TextTone::muted)),
      scan_(scan),
      layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
  setObjectName(QStringLiteral("scan-summary"));
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(20);
  auto* tile = new QFrame;
  tile->setObjectName(QStringLiteral("summary-tile"));
  tile->setFixedSize(48, 48);
  // The selector names the tile, so the background and the rounding do not spread to the icon
  // inside it.
  tile->setStyleSheet(QStringLiteral("#summary-tile { background: %1; border-radius: 12px; }")
                          .arg(AppTheme::cssColor(AppColors::primaryContainer)));
  auto* tileRow = new QHBoxLayout(tile);
  tileRow->setContentsMargins(12, 12, 12, 12);
  tileRow->addWidget(new AppIcon(AppIconId::laptop, 24, AppColors::primary));
  auto* text = new QHBoxLayout;
  text->setSpacing(16);
  text->addWidget(tile, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  lines->addWidget(headline_);
  lines->addWidget(locations_);
  lines->addWidget(lastScan_);
  text->addLayout(lines, 1);
  layout_->addLayout(text, 1);
  // The button is created by the page, but adding it to this layout makes the panel its parent.
  // The page keeps its own pointer for the click connection and for enabling it.
  layout_->addWidget(scan_, 0, Qt::AlignVCenter);
}

void ScanSummaryPanel::setTexts(const QString& headline, const QString& locations, const QString& lastScan) {
  headline_->setText(headline);
  locations_->setText(locations);
  lastScan_->setText(lastScan);
  // Hiding the empty label also removes its line spacing from the column, which an empty but
  // visible label would keep.
  lastScan_->setVisible(!lastScan.isEmpty());
}

QString ScanSummaryPanel::headline() const {
  return headline_->text();
}

QString ScanSummaryPanel::locationsLine() const {
  return locations_->text();
}

QString ScanSummaryPanel::lastScanLine() const {
  // isHidden() reads the label's own flag and not that of its parents, so the answer is also right
  // while the page itself is not on screen.
  return lastScan_->isHidden() ? QString() : lastScan_->text();
}

void ScanSummaryPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(width());
}

// Switches between the two arrangements only when the width crosses the limit, so ordinary
// resizing does not touch the layout. beside_ starts as true because the constructor lays the
// button out beside the text; the two have to agree, or the first narrow or wide size would be
// taken as already arranged.
void ScanSummaryPanel::arrange(int width) {
  const bool beside = width >= kScanBesideWidth;
  if (beside == beside_) {
    return;
  }
  beside_ = beside;
  layout_->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // With no alignment the button fills the row below the text, helped by the expanding policy;
  // centred alignment would hold it at its own size.
  layout_->setAlignment(scan_, beside ? Qt::AlignVCenter : Qt::Alignment());
  scan_->setSizePolicy(beside ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// --- BuildCachesPage -----------------------------------------------------------------------

BuildCachesPage::BuildCachesPage(AppScope& scope, BuildCachesPageOptions options, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      options_(options),
      controller_(std::make_unique<BuildCachesController>(scope, scope.read(buildCacheGatewayProvider))),
      scan_(filledButton(QStringLiteral("Scan"), AppIconId::search)),
      folders_(outlinedButton(QStringLiteral("Folders"), AppIconId::folder)),
      about_(iconButton(AppIconId::information, QStringLiteral("About ") + device() + QStringLiteral(" cleanup"))),
      summary_(new ScanSummaryPanel(scan_)),
      panel_(new DesktopScanPanel),
      message_(makeLabel({}, TextStyle::bodyMedium, TextTone::muted)),
      section_(new QWidget),
      chipGroup_(new QButtonGroup(this)),
      noFolders_(new EmptyPanel(AppIconId::checkCircle, QStringLiteral("No generated folders found"),
                                QStringLiteral("Add another project location or scan again."))),
      noCategory_(new EmptyPanel(AppIconId::checkCircle, QStringLiteral("No folders in this category"),
                                 QStringLiteral("Choose another category."))),
      model_(new FolderListModel(this)),
      list_(new FolderListView(model_)),
      bar_(new ProductSelectionBar({}, QStringLiteral("Review selection"))) {
  // The members are initialised in the order of their declaration, so scan_ has to stay declared
  // before summary_, and model_ before list_, since the later ones are built from the earlier.
  setObjectName(QStringLiteral("desktop-screen"));
  scan_->setObjectName(QStringLiteral("scan-build-caches"));
  scan_->setAccessibleName(scan_->text());
  folders_->setObjectName(QStringLiteral("manage-folders"));
  folders_->setAccessibleName(folders_->text());
  about_->setObjectName(QStringLiteral("about-cleanup"));
  message_->setObjectName(QStringLiteral("build-caches-message"));
  noFolders_->setObjectName(QStringLiteral("no-generated-folders"));
  noCategory_->setObjectName(QStringLiteral("no-folders-in-category"));
  bar_->setObjectName(QStringLiteral("build-caches-selection"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* page = new PageContent(std::nullopt, this);
  auto* actions = new QWidget;
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(8);
  actionRow->addWidget(folders_);
  actionRow->addWidget(about_);
  page->addWidget(new ProductHeader(QStringLiteral("Build caches"),
                                    QStringLiteral("Review generated data from your projects."), actions));
  auto* summaryPanel = new ProductPanel(24);
  summaryPanel->addWidget(summary_);
  page->addWidget(summaryPanel);
  page->addWidget(panel_);
  page->addWidget(message_);

  auto* sectionColumn = new QVBoxLayout(section_);
  sectionColumn->setContentsMargins(0, 8, 0, 0);
  sectionColumn->setSpacing(12);
  sectionColumn->addWidget(new SectionTitle(QStringLiteral("Generated folders")));
  auto* chipRow = new QHBoxLayout;
  chipRow->setSpacing(8);
  chipGroup_->setExclusive(true);
  for (const char* category : kCategories) {
    QPushButton* chip = choiceChip(QString::fromUtf8(category));
    chips_.push_back(chip);
    chipGroup_->addButton(chip);
    chipRow->addWidget(chip);
    // The lambda may keep the pointer because the categories are string constants that live as
    // long as the program. clicked comes from the user and not from setChecked(), so refresh() can
    // mark chips without calling the controller again.
    connect(chip, &QPushButton::clicked, this, [this, category] { controller_->setCategory(category); });
  }
  chipRow->addStretch(1);
  sectionColumn->addLayout(chipRow);
  page->addWidget(section_);
  page->addWidget(noFolders_);
  page->addWidget(noCategory_);
  page->addWidget(list_);
  page->column()->addStretch(1);
  layout->addWidget(page, 1);
  // The bar goes into the outer layout and not into the page content, so it keeps its place below
  // the content however long the list is.
  layout->addWidget(bar_);

  connect(folders_, &QPushButton::clicked, this, &BuildCachesPage::manageLocations);
  connect(about_, &QPushButton::clicked, this, [this] {
    showInformationSheet(this, makeLabel(aboutText(), TextStyle::bodyMedium, TextTone::muted),
                         capitalised(device()) + QStringLiteral(" cleanup"));
  });
  // The task's end needs no handling here: progress and results reach the widgets through the
  // watch on the controller.
  connect(scan_, &QPushButton::clicked, this, [this] { QCoro::connect(controller_->scan(), this, [] {}); });
  connect(panel_, &DesktopScanPanel::stopRequested, this, [this] { controller_->stop(); });
  // The model only asks for a change. The tick appears after the controller has updated its state
  // and refresh() has passed it to the model.
  connect(model_, &FolderListModel::selectionRequested, this,
          [this](const QString& path, bool selected) { controller_->setSelected(path.toStdString(), selected); });
  connect(bar_, &ProductSelectionBar::deselectRequested, this, [this] { controller_->deselectAll(); });
  connect(bar_, &ProductSelectionBar::reviewRequested, this,
          [this] { QCoro::connect(reviewSelection(), this, [] {}); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, &BuildCachesPage::onApplicationStateChanged);

  // Both watches are in place before the load starts, so changes made while loading already reach
  // the widgets. The direct call to refresh() gives the page its first texts and visibility.
  controller_->watch(this, [this] { refresh(); });
  scope_.get(desktopLibraryControllerProvider).watch(this, [this] { refresh(); });
  refresh();

  // The first load; then the location manager when asked for, then the requested scan.
  QPointer<BuildCachesPage> self(this);
  QCoro::connect(controller_->load(), this, [self] {
    // The pointer becomes null when the page is destroyed, so a load that ends later touches
    // nothing of it.
    BuildCachesPage* loaded = self.data();
    if (loaded == nullptr) {
      return;
    }
    if (loaded->options_.openLocations) {
      loaded->manageLocations();
    }
    // Serves a request given in the options, or one raised during the load that was turned away
    // because the state was not loaded yet.
    loaded->runRequestedScan();
  });
}

// Defined here because the header only declares the controller, and deleting it through the
// unique_ptr needs the complete type.
BuildCachesPage::~BuildCachesPage() = default;

void BuildCachesPage::setScanRequest(int request) {
  if (request == options_.scanRequest) {
    return;
  }
  options_.scanRequest = request;
  // The scan starts from the event loop, after the caller has finished, and is dropped if the page
  // is gone by then. If the request goes to 3 and then 4 before the loop runs, the first call
  // serves 4 and the second finds nothing left to do.
  QTimer::singleShot(0, this, [this] { runRequestedScan(); });
}

void BuildCachesPage::setActive(bool active) {
  options_.active = active;
}

// With both numbers at 0 nothing starts, so a page opened without a request does not scan by
// itself. The request is marked as served before the scan begins; marking it afterwards would let
// a second call during the scan start another.
void BuildCachesPage::runRequestedScan() {
  if (controller_->read().loaded && handledRequest_ < options_.scanRequest) {
    handledRequest_ = options_.scanRequest;
    QCoro::connect(controller_->scan(), this, [] {});
  }
}

void BuildCachesPage::onApplicationStateChanged(Qt::ApplicationState state) {
  // Coming back to the foreground reloads the state only for a page in sight whose first load is
  // done and whose controller is idle, so it does not add a load to one already running.
  if (state == Qt::ApplicationActive && options_.active && isVisible() && controller_->read().loaded &&
      !controller_->read().busy) {
    QCoro::connect(controller_->load(), this, [] {});
  }
}

void BuildCachesPage::manageLocations() {
  // The button is disabled while busy, but the constructor's load callback comes here without it,
  // so the check is repeated.
  if (!controller_->busy()) {
    showLocationSheet(this, *controller_);
  }
}

QCoro::Task<> BuildCachesPage::reviewSelection() {
  // The list serves the dialog's count and size; clean() is given only the chosen way of removal.
  const std::vector<GeneratedFolder> targets = controller_->cleanupTargets();
  if (targets.empty() || controller_->busy()) {
    co_return;
  }
  std::int64_t bytes = 0;
  for (const GeneratedFolder& folder : targets) {
    bytes += folder.bytes;
  }
  const auto count = static_cast<std::int64_t>(targets.size());
  QPointer<BuildCachesPage> self(this);
  auto choosing = chooseDesktopRemoval(this, true, bytes, count, QString::fromUtf8(BuildCachesController::kCleanupNote),
                                       count == 1 ? QStringLiteral("folder") : QStringLiteral("folders"));
  const std::optional<DesktopRemovalChoice> choice = co_await std::move(choosing);
  // An empty choice means that nothing is to be removed. The page may have been destroyed while
  // the dialog was open, so self is tested before controller_ is reached through this.
  if (!choice || !self) {
    co_return;
  }
  // The argument is true for permanent deletion only. No member is used after the wait that
  // follows, so self need not be tested again.
  auto cleaning = controller_->clean(*choice == DesktopRemovalChoice::permanent);
  co_await std::move(cleaning);
}

QString BuildCachesPage::message() const {
  return message_->isHidden() ? QString() : message_->text();
}

QStringList BuildCachesPage::emptyTexts() const {
  // refresh() shows at most one of the two panels, because their conditions require the folder
  // list to be empty and not empty.
  for (EmptyPanel* panel : {noFolders_, noCategory_}) {
    if (!panel->isHidden()) {
      QStringList texts;
      for (QLabel* label : panel->findChildren<QLabel*>()) {
        texts << label->text();
      }
      return texts;
    }
  }
  return {};
}

// Recomputes the texts and the visibility from both states on each call instead of tracking what
// changed. Only the model compares old with new, to spare the list needless resets.
void BuildCachesPage::refresh() {
  const BuildCachesState& state = controller_->read();
  const DesktopLibraryState& library = scope_.read(desktopLibraryControllerProvider);
  const bool busy = state.busy || library.busy;
  scan_->setEnabled(!busy);
  folders_->setEnabled(!busy);

  const std::int64_t available = state.availableCount();
  QString locations;
  if (available == 0) {
    locations = QStringLiteral("Allow access once. Review before removing.");
  } else {
    // One location gives "1 saved location", three give "3 saved locations". After a scan the
    // number of folders follows, counted over all categories and not just the one on view.
    locations = QStringLiteral("%1 saved %2").arg(available).arg(available == 1 ? "location" : "locations");
    if (state.scannedAt) {
      locations += QStringLiteral(" · %1 folders").arg(state.folders->size());
    }
  }
  summary_->setTexts(state.scannedAt ? fromUtf8(formatBytes(state.totalBytes())) + QStringLiteral(" in build caches")
                                     : QStringLiteral("Scan your ") + device(),
                     locations,
                     state.scannedAt ? QStringLiteral("Last scan · ") + shortDate(*state.scannedAt) : QString());

  // A cleanup is recognised by its operation text. When the controller is busy with neither a scan
  // nor a cleanup, the buttons are locked but no panel appears.
  const bool cleaning = state.busy && state.operation.has_value();
  const bool showPanel = library.busy || (state.busy && (state.scanning || cleaning));
  panel_->setVisible(showPanel);
  if (showPanel) {
    ScanPanelInput input;
    // The library takes precedence: when both are busy, the title, the activity and the counts are
    // its own.
    if (library.busy) {
      input.title = fromUtf8(library.stage);
      input.activity = library.activity;
    } else {
      input.title = cleaning ? fromUtf8(*state.operation) : QStringLiteral("Scanning build caches");
      if (cleaning) {
        // A cleanup's progress is put into the form the panel takes for scans: the folder being
        // worked on, if there is one, and the number done so far.
        ScanActivity activity;
        if (state.current) {
          activity.recent = {*state.current};
        }
        activity.count = state.processed;
        input.activity = activity;
      } else {
        input.activity = state.activity;
      }
    }
    if (library.busy) {
      input.processed = library.processed;
      input.total = library.total;
    } else {
      // Only a cleanup passes on a count and a total; a scan leaves both at their defaults. The
      // bytes and the time left are passed on for either.
      if (cleaning) {
        input.processed = state.processed;
        input.total = state.total;
      }
      input.bytesDone = state.bytesDone;
      input.bytesTotal = state.bytesToDo;
      input.timeLeft = fromUtf8(state.timeLeft);
    }
    // Work of the library alone offers no stop button, since the panel's stop signal is connected
    // to this page's controller.
    input.stoppable = state.scanning || cleaning;
    input.stopLabel = cleaning ? QStringLiteral("Stop cleanup") : QStringLiteral("Stop scan");
    input.unit = cleaning ? QStringLiteral("folders") : QStringLiteral("files");
    // A cleanup of folders with no bytes at all has no measure of its own.
    input.indeterminate = cleaning && state.bytesToDo < 1;
    panel_->setInput(input);
  }

  message_->setText(state.message ? fromUtf8(*state.message) : QString());
  message_->setVisible(state.message.has_value());

  // state.folders is dereferenced here without a test, so it has to refer to a list, even an empty
  // one, before the first scan too.
  section_->setVisible(!state.folders->empty());
  for (QPushButton* chip : chips_) {
    // An exclusive group refuses to uncheck its checked button. Going from "Flutter" to "Gradle",
    // the call with false on "Flutter" has no effect; the call with true on "Gradle" then clears
    // it.
    chip->setChecked(chip->text() == fromUtf8(state.category));
  }

  // The model has to take the state before its rows are counted below. It gets the combined busy
  // flag, so the rows are also locked while the library works.
  model_->setState(state, busy);
  const bool empty = model_->rowCount() == 0;
  list_->setVisible(!empty);
  // No empty panel shows before the first scan or during work, when an empty list says nothing
  // yet. Otherwise an empty folder list means nothing was found, and a filled one means the
  // category hides it all.
  const bool showEmpty = state.scannedAt.has_value() && empty && !state.busy;
  noFolders_->setVisible(showEmpty && state.folders->empty());
  noCategory_->setVisible(showEmpty && !state.folders->empty());

  bar_->setVisible(!state.selected.empty());
  if (!state.selected.empty()) {
    bar_->setSummary(QStringLiteral("%1 selected · ").arg(state.selected.size()) +
                     fromUtf8(formatBytes(state.selectedBytes())));
  }
  // While busy the bar stays in view with its totals but takes no clicks.
  bar_->setEnabled(!busy);
}

}  // namespace ondrel
