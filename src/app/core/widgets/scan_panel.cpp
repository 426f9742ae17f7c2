/*
 * Draws the progress of a running job as a card with a title, a stop button, a bar, a count line
 * and up to three recent paths. The constructor builds the lasting widgets once, and setInput then
 * takes every update. It rewrites the texts and the bar on each call, but replaces the path rows
 * only when their list differs from the one kept in shown_. The static helpers do the arithmetic
 * and the wording without touching the widgets.
 */
#include "app/core/widgets/scan_panel.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"

namespace ondrel {
namespace {

// QProgressBar works in int while the figures are 64-bit, so the bar shows thousandths of the
// whole, not the figures themselves.
constexpr int kBarSteps = 1000;

// The last name of a path and the folder that holds it; both separators count, since saved
// paths may come from either kind of system.
std::pair<QString, QString> splitPath(const std::string& path) {
  const QString text = QString::fromStdString(path);
  // lastIndexOf gives -1 for a separator that does not occur, so the larger result is the last
  // separator of either kind, and negative only when there is none.
  const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
  if (cut < 0) {
    return {text, QString()};
  }
  // A separator at position 0 is itself the folder: "/a.txt" gives "a.txt" and "/", while
  // "/home/a.txt" gives "a.txt" and "/home".
  return {text.mid(cut + 1), cut == 0 ? text.left(1) : text.left(cut)};
}

}  // namespace

// recentRows_ is built on recent_, so recent_ must stay declared before it in the class.
DesktopScanPanel::DesktopScanPanel(QWidget* parent)
    : QFrame(parent),
      title_(makeLabel({}, TextStyle::titleSmall)),
      stop_(textButton({})),
      bar_(new QProgressBar),
      count_(makeLabel({}, TextStyle::bodySmall, TextTone::muted)),
      recent_(new QWidget),
      recentRows_(new QVBoxLayout(recent_)) {
  setObjectName(QStringLiteral("desktop-scan-panel"));
  setProperty("card", true);
  setAttribute(Qt::WA_StyledBackground);
  stop_->setObjectName(QStringLiteral("scan-panel-stop"));
  bar_->setTextVisible(false);
  bar_->setFixedHeight(4);
  bar_->setAccessibleName(QStringLiteral("Progress"));
  recentRows_->setContentsMargins(0, 4, 0, 0);
  recentRows_->setSpacing(8);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(title_, 1, Qt::AlignVCenter);
  row->addWidget(stop_, 0, Qt::AlignVCenter);
  column->addLayout(row);
  column->addWidget(bar_);
  column->addWidget(count_);
  column->addWidget(recent_);
  connect(stop_, &QPushButton::clicked, this, &DesktopScanPanel::stopRequested);
  // Brings the panel into a defined empty state: no total, so the bar runs without a value, and no
  // paths, so their area is hidden.
  setInput({});
}

double DesktopScanPanel::fraction(std::int64_t processed, std::int64_t total) {
  // Also keeps a zero total out of the division below.
  if (total < 1) {
    return 0;
  }
  return std::clamp(static_cast<double>(processed) / static_cast<double>(total), 0.0, 1.0);
}

QString DesktopScanPanel::countText(const std::optional<ScanActivity>& activity, std::int64_t processed,
                                    std::optional<std::int64_t> total, const QString& unit) {
  if (!total) {
    return QStringLiteral("%1 items checked").arg(activity ? activity->count : 0);
  }
  return QStringLiteral("%1 of %2 %3").arg(processed).arg(*total).arg(unit);
}

std::pair<std::int64_t, std::optional<std::int64_t>> DesktopScanPanel::barFigures(const ScanPanelInput& input) {
  // A byte total of 0 counts as unknown, so the bar falls back to the items.
  if (input.bytesTotal && *input.bytesTotal >= 1) {
    return {input.bytesDone, input.bytesTotal};
  }
  return {input.processed, input.total};
}

void DesktopScanPanel::setInput(const ScanPanelInput& input) {
  title_->setText(input.title);
  stop_->setText(input.stopLabel);
  stop_->setAccessibleName(input.stopLabel);
  stop_->setVisible(input.stoppable);
  const auto [done, total] = barFigures(input);
  if (runsWithoutValue(input.indeterminate, total)) {
    // An equal minimum and maximum of 0 makes QProgressBar show a busy indicator.
    bar_->setRange(0, 0);
  } else {
    bar_->setRange(0, kBarSteps);
    // total is present and at least 1 here, as runsWithoutValue has ruled out the rest. 3 of 4
    // gives 0.75 and so step 750.
    bar_->setValue(static_cast<int>(fraction(done, *total) * kBarSteps));
  }
  // This line counts items even while the bar follows bytes.
  count_->setText(countText(input.activity, input.processed, input.total, input.unit) + input.timeLeft);

  // The recent paths change many times a second during a walk: rebuild the rows only when they do.
  if (shown_ && input.activity && shown_->recent == input.activity->recent) {
    return;
  }
  shown_ = input.activity;
  // takeAt hands over the layout item, and deleting that does not delete its widget, so both are
  // deleted here. recentNames_ points into these rows and must be emptied along with them.
  while (QLayoutItem* item = recentRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  recentNames_.clear();
  // Named so that the reference below has an empty list to bind to for the whole loop.
  const std::vector<std::string> none;
  const auto& recent = input.activity ? input.activity->recent : none;
  for (std::size_t i = 0; i < std::min<std::size_t>(recent.size(), 3); ++i) {
    auto [name, folder] = splitPath(recent[i]);
    const bool newest = i == 0;
    auto* line = new QWidget(recent_);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new AppIcon(newest ? AppIconId::document : AppIconId::check, 18,
                               newest ? AppColors::icon : AppColors::onSurfaceVariant, line),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLabel = makeLabel(name, TextStyle::bodyMedium, newest ? TextTone::normal : TextTone::muted);
    nameLabel->setWordWrap(false);
    texts->addWidget(nameLabel);
    if (newest && !folder.isEmpty()) {
      auto* folderLabel = makeLabel(folder, TextStyle::bodySmall, TextTone::muted);
      folderLabel->setWordWrap(false);
      folderLabel->setToolTip(folder);
      texts->addWidget(folderLabel);
    }
    row->addLayout(texts, 1);
    recentRows_->addWidget(line);
    recentNames_.push_back(nameLabel);
  }
  recent_->setVisible(!recentNames_.empty());
}

QStringList DesktopScanPanel::recentNames() const {
  QStringList names;
  for (QLabel* label : recentNames_) {
    names << label->text();
  }
  return names;
}

}  // namespace ondrel
