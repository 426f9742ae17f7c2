/*
 * Shows the state of the library controller as three cards, a progress panel and a message line.
 * State flows one way, through refresh(), which runs once at construction and again at each change
 * the controller reports. User actions go the other way: a card tap opens a library page unless
 * the controller is busy, and the panel's stop request cancels the running work.
 */
#include "app/pages/overview/library_overview.h"

#include <QtWidgets/QVBoxLayout>

#include "app/core/controllers/desktop_providers.h"
#include "app/core/widgets/column_grid.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/page_parts.h"
#include "app/core/widgets/scan_panel.h"
#include "app/pages/overview/library_route.h"
#include "channel/platform_words.h"

namespace ondrel {
namespace {

constexpr int kCardSpacing = 12;

// The length is passed along because a string_view need not end in a null character.
QString labelOf(DesktopLibraryCategory category) {
  const std::string_view text = label(category);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The value label stays empty until setValue() is called. The accessible name and description are
// fixed here from the label and the line, so a later value does not change them.
LibraryCard::LibraryCard(AppIconId icon, const QString& label, const QString& line, QWidget* parent)
    : TapCard(parent), value_(new QLabel), label_(makeLabel(label, TextStyle::titleMedium)) {
  setAccessibleName(label);
  setAccessibleDescription(line);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);
  column->addWidget(new AppIcon(icon, 22, AppColors::icon, this), 0, Qt::AlignLeft);
  column->addSpacing(14);
  QFont font = AppTheme::font(TextStyle::headlineLarge);
  font.setWeight(QFont::Medium);
  value_->setFont(font);
  value_->setTextFormat(Qt::PlainText);
  column->addWidget(value_);
  column->addSpacing(4);
  column->addWidget(label_);
  column->addSpacing(2);
  column->addWidget(makeLabel(line, TextStyle::bodySmall, TextTone::muted));
  // Spare height goes below the text, which keeps the contents at the top when the card is taller
  // than they need.
  column->addStretch(1);
}

void LibraryCard::setValue(const QString& value) {
  value_->setText(value);
}

// Keeps three cases apart: a dash for no scan, "Compare" for a scan whose files were not yet
// compared, and otherwise the number of copies. A compared scan without duplicates therefore shows
// "0", which a scan not yet compared must not do.
QString DesktopLibraryOverview::duplicatesValue(const std::optional<DesktopLibraryScan>& scan) {
  if (!scan) {
    return QStringLiteral("—");
  }
  if (!scan->duplicatesChecked()) {
    return QStringLiteral("Compare");
  }
  return QString::number(scan->overviewCounts().duplicateCopies);
}

// Needs no test for a finished comparison, unlike the duplicates: any scan gives a count, and "0"
// means that none was found.
QString DesktopLibraryOverview::largeValue(const std::optional<DesktopLibraryScan>& scan) {
  return scan ? QString::number(scan->overviewCounts().largeFiles) : QStringLiteral("—");
}

DesktopLibraryOverview::DesktopLibraryOverview(AppScope& scope, std::function<void()> onViewAll, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      onViewAll_(std::move(onViewAll)),
      grid_(new ColumnGrid(kCardSpacing, &DesktopLibraryOverview::cardsAcross)),
      duplicates_(new LibraryCard(AppIconId::copy, labelOf(DesktopLibraryCategory::duplicates),
                                  QStringLiteral("Copies with identical contents"))),
      large_(new LibraryCard(AppIconId::document, labelOf(DesktopLibraryCategory::large),
                             QStringLiteral("Files over 100 MiB"))),
      apps_(new LibraryCard(AppIconId::apps, labelOf(DesktopLibraryCategory::apps),
                            QStringLiteral("Uninstall in ") + QString::fromUtf8(platform::kWords.systemSettings))),
      panel_(new DesktopScanPanel),
      message_(makeLabel({}, TextStyle::bodySmall, TextTone::muted)) {
  setObjectName(QStringLiteral("library-overview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  // Stays null without a callback, and the section title is then made with no button.
  QPushButton* viewAll = nullptr;
  if (onViewAll_) {
    viewAll = textButton(QStringLiteral("View all"));
    viewAll->setObjectName(QStringLiteral("library-view-all"));
    viewAll->setAccessibleName(viewAll->text());
    connect(viewAll, &QPushButton::clicked, this, [this] { onViewAll_(); });
  }
  column->addWidget(new SectionTitle(QStringLiteral("Files & applications"), viewAll));
  duplicates_->setObjectName(QStringLiteral("library-card-duplicates"));
  large_->setObjectName(QStringLiteral("library-card-large"));
  apps_->setObjectName(QStringLiteral("library-card-apps"));
  // Set once, since refresh() leaves this value alone: the card leads to the applications page and
  // has no count.
  apps_->setValue(QStringLiteral("Open"));
  // The column count comes from cardsAcross: a width of 860 gives three, 859 gives two and 439
  // gives one.
  grid_->addCell(duplicates_);
  grid_->addCell(large_);
  grid_->addCell(apps_);
  column->addWidget(grid_);
  column->addWidget(panel_);
  column->addWidget(message_);

  for (auto [card, category] :
       {std::pair{duplicates_, DesktopLibraryCategory::duplicates}, std::pair{large_, DesktopLibraryCategory::large},
        std::pair{apps_, DesktopLibraryCategory::apps}}) {
    // The category is copied into the handler by name, because the loop's binding is gone by the
    // time a card is tapped.
    connect(card, &TapCard::tapped, this, [this, category = category] {
      // Reads the state at the moment of the tap, so a tap that arrives before the cards are
      // disabled still opens nothing during a scan.
      if (!scope_.read(desktopLibraryControllerProvider).busy) {
        openLibraryPage(this, scope_, category);
      }
    });
  }
  DesktopLibraryController& controller = scope_.get(desktopLibraryControllerProvider);
  // The handler holds a reference to the controller, which must therefore outlive this connection.
  connect(panel_, &DesktopScanPanel::stopRequested, this, [&controller] { controller.cancel(); });
  controller.watch(this, [this] { refresh(); });
  // Fills the cards from the present state at once, without waiting for a first change.
  refresh();
}

// The inactive category has no card here and gives null, so callers must be ready for that. With
// no default branch, compilers can warn when a new category is not handled.
LibraryCard* DesktopLibraryOverview::card(DesktopLibraryCategory category) const {
  switch (category) {
    case DesktopLibraryCategory::duplicates:
      return duplicates_;
    case DesktopLibraryCategory::large:
      return large_;
    case DesktopLibraryCategory::apps:
      return apps_;
    case DesktopLibraryCategory::inactive:
      break;
  }
  return nullptr;
}

// Sets every part that depends on the state on each call, so it can run at any time and in any
// number without the caller knowing what changed.
void DesktopLibraryOverview::refresh() {
  const DesktopLibraryState& state = scope_.read(desktopLibraryControllerProvider);
  // The counts are kept with the scan record: computed once per record, not per repaint.
  duplicates_->setValue(duplicatesValue(state.scan));
  large_->setValue(largeValue(state.scan));
  for (LibraryCard* card : {duplicates_, large_, apps_}) {
    card->setEnabled(!state.busy);
  }
  panel_->setVisible(state.busy);
  // The panel gets new input only during work; once hidden it keeps its last figures, which the
  // next busy state replaces.
  if (state.busy) {
    panel_->setInput({.title = QString::fromStdString(state.stage),
                      .activity = state.activity,
                      .processed = state.processed,
                      .total = state.total,
                      .stoppable = state.cancellable(),
                      .stopLabel = QStringLiteral("Stop scan"),
                      .unit = QStringLiteral("files"),
                      .indeterminate = false});
  }
  message_->setText(state.message ? QString::fromStdString(*state.message) : QString());
  // This also sets the flag that message() reads through isHidden(), so that method answers
  // correctly even before the window is on screen.
  message_->setVisible(state.message.has_value());
}

}  // namespace ondrel
