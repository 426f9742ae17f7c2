/*
 * Draws the storage panel: free space in large type, a segmented usage bar and a grid of labelled
 * figures. StorageOverview lays out the parts and passes data down: setSnapshot writes the texts
 * and gives the used fraction to UsageBar, while setMetrics goes straight to StorageMetricsGrid,
 * so the two can be called in either order. UsageBar remembers the previous and the current
 * fraction, and an animation moves fade_ between them while paintEvent works out the segments from
 * these and the width. The grid keeps its cells while the labels stay the same and then changes
 * only the values.
 */
#include "app/core/widgets/storage_overview.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"
#include "channel/platform_words.h"
#include "logic/common/format_bytes.h"

namespace ondrel {
namespace {

// Mixes each channel separately: t of 0 gives from, 1 gives to, and a channel going from 100 to
// 200 is 125 at 0.25. The result is opaque, as alpha is not carried over.
QColor blend(const QColor& from, const QColor& to, double t) {
  auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

QString storageText(std::int64_t bytes) {
  return QString::fromStdString(formatStorageBytes(bytes));
}

QFont figureFont(int size) {
  QFont font = AppTheme::font(TextStyle::bodyLarge);
  font.setPixelSize(size);
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

// --- UsageBar ------------------------------------------------------------------------------

UsageBar::UsageBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("storage-usage-bar"));
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Set here because setUsedFraction returns early while the fraction is still absent, which would
  // leave the bar without a name.
  setAccessibleName(accessibleText(std::nullopt));
  animation_.setDuration(250);
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  // Each animation step stores its progress for paintEvent and asks for a repaint.
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    fade_ = value.toDouble();
    update();
  });
}

// Compares the left edge of each segment with the fraction. With 28 segments, 0.5 fills 14, since
// 14 / 28 is no longer below it, and 0.01 still fills the first. Zero fills none, and anything
// from 1 up fills them all.
int UsageBar::filledCount(int segments, std::optional<double> fraction) {
  if (!fraction) {
    return 0;
  }
  int filled = 0;
  for (int i = 0; i < segments; ++i) {
    if (static_cast<double>(i) / segments < *fraction) {
      ++filled;
    }
  }
  return filled;
}

QString UsageBar::accessibleText(std::optional<double> fraction) {
  if (!fraction) {
    return QStringLiteral("Storage not measured");
  }
  // std::round rounds halves away from zero.
  return QStringLiteral("%1 percent used").arg(static_cast<long long>(std::round(*fraction * 100)));
}

void UsageBar::setUsedFraction(std::optional<double> fraction) {
  // Two absent fractions compare equal as well, so a refresh that brings the same figure does not
  // start a fade.
  if (fraction == fraction_) {
    return;
  }
  previous_ = fraction_;
  fraction_ = fraction;
  setAccessibleName(accessibleText(fraction_));
  // start() does nothing on an animation that is already running, so a fade in progress has to be
  // stopped before a new one can begin at 0.
  animation_.stop();
  fade_ = 0;
  animation_.start();
  update();
}

void UsageBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const int n = segments();
  // n segments have n - 1 gaps between them. A width of 361 gives 28 segments, each (361 - 27 * 3)
  // / 28 = 10 wide.
  const double segment = (width() - kGap * (n - 1)) / static_cast<double>(n);
  const int filledNow = filledCount(n, fraction_);
  // Counted from the fraction with the present n, not stored, so both fills still match when a
  // resize changes the number of segments during a fade.
  const int filledBefore = filledCount(n, previous_);
  for (int i = 0; i < n; ++i) {
    const QColor before = i < filledBefore ? AppColors::primary : AppColors::surfaceContainer;
    const QColor now = i < filledNow ? AppColors::primary : AppColors::surfaceContainer;
    // Only segments whose fill changes are blended. Going from 0.25 to 0.5 with 28 segments, 7
    // were filled and 14 are now, so just segments 7 to 13 fade in.
    painter.setBrush(before == now ? now : blend(before, now, fade_));
    painter.drawRoundedRect(QRectF(i * (segment + kGap), 0, segment, kHeight), 2, 2);
  }
}

// --- StorageMetricsGrid ----------------------------------------------------------------------

StorageMetricsGrid::StorageMetricsGrid(QWidget* parent)
    : ColumnGrid(kSpacing, &StorageMetricsGrid::columnsFor, parent) {
  setObjectName(QStringLiteral("storage-metrics"));
}

QString StorageMetricsGrid::cleanedUpTooltip() {
  return QStringLiteral(
             "Known sizes of completed removals, minus Ondrel Undo. Items in %1 still use storage until "
             "emptied.")
      .arg(QString::fromUtf8(platform::kWords.bin));
}

void StorageMetricsGrid::setMetrics(const std::vector<StorageMetric>& metrics) {
  // The sizes are compared first because std::equal reads as many cells as there are metrics. The
  // same labels in another order count as a change and rebuild the grid.
  const bool sameLabels = metrics.size() == texts_.size() &&
                          std::equal(metrics.begin(), metrics.end(), texts_.begin(),
                                     [](const StorageMetric& m, const Cell& c) { return m.label == c.label->text(); });
  if (!sameLabels) {
    clearCells();
    // Holds plain pointers to the labels of the old cells, so it is emptied together with them.
    texts_.clear();
    for (const StorageMetric& metric : metrics) {
      auto* box = new QWidget;
      Cell cell{makeLabel(metric.label, TextStyle::bodySmall, TextTone::muted, box), new QLabel(box)};
      auto* column = new QVBoxLayout(box);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(6);
      column->addWidget(cell.label);
      column->addWidget(cell.value);
      column->addStretch(1);
      cell.value->setFont(figureFont(21));
      // Values are shown literally, even if they contain something that looks like markup.
      cell.value->setTextFormat(Qt::PlainText);
      // The figure is recognised by its label text, so a caller must pass exactly kCleanedUpLabel
      // to get the accent tone and the explaining tooltip; other figures repeat their label there.
      const bool cleanedUp = metric.label == QLatin1String(kCleanedUpLabel);
      if (cleanedUp) {
        cell.value->setProperty("tone", "primary");
      }
      cell.value->setToolTip(cleanedUp ? cleanedUpTooltip() : metric.label);
      texts_.push_back(cell);
      addCell(box);
    }
  }
  // texts_ has exactly one cell per metric here, in the same order, either because the labels
  // matched or because it was just rebuilt.
  for (std::size_t i = 0; i < metrics.size(); ++i) {
    texts_[i].value->setText(metrics[i].value);
  }
  // Newly made labels have no alignment yet, so it is applied here for the column count in force.
  placed(columns());
  updateGeometry();
}

// Gives null when no figure has this label, and the first one if several share it.
QLabel* StorageMetricsGrid::valueLabel(const QString& label) const {
  for (const Cell& cell : texts_) {
    if (cell.label->text() == label) {
      return cell.value;
    }
  }
  return nullptr;
}

void StorageMetricsGrid::placed(int columns) {
  for (const Cell& cell : texts_) {
    // With four across, the last figure closes the row at the panel's right edge.
    const bool right = columns == 4 && cell.label->text() == QLatin1String(kLastScanLabel);
    // The left alignment is set explicitly too, so that the last figure returns to it when the
    // grid goes from four columns to fewer.
    const Qt::Alignment align = right ? Qt::AlignRight : Qt::AlignLeft;
    cell.label->setAlignment(align);
    cell.value->setAlignment(align);
  }
}

// --- StorageOverview -----------------------------------------------------------------------

StorageOverview::StorageOverview(QWidget* parent)
    : QFrame(parent),
      title_(makeLabel({}, TextStyle::titleLarge)),
      refresh_(iconButton(AppIconId::refresh, QStringLiteral("Refresh storage"))),
      free_(new QLabel),
      caption_(makeLabel({}, TextStyle::bodySmall, TextTone::muted)),
      bar_(new UsageBar),
      used_(makeLabel({}, TextStyle::bodySmall, TextTone::muted)),
      total_(makeLabel({}, TextStyle::bodySmall, TextTone::muted)),
      grid_(new StorageMetricsGrid) {
  setObjectName(QStringLiteral("storage-overview"));
  setProperty("card", true);
  setAttribute(Qt::WA_StyledBackground);
  refresh_->setObjectName(QStringLiteral("refresh-storage"));
  free_->setFont([] {
    QFont font = figureFont(44);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.8);
    return font;
  }());
  free_->setTextFormat(Qt::PlainText);
  free_->setObjectName(QStringLiteral("storage-free"));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 24);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(new AppIcon(AppIconId::storage, 22, AppColors::icon, this), 0, Qt::AlignVCenter);
  header->addWidget(title_, 1, Qt::AlignVCenter);
  header->addWidget(refresh_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  column->addSpacing(16);
  column->addWidget(free_);
  column->addSpacing(2);
  column->addWidget(caption_);
  column->addSpacing(16);
  column->addWidget(bar_);
  column->addSpacing(10);
  auto* line = new QHBoxLayout;
  line->setSpacing(16);
  line->addWidget(used_, 1);
  total_->setAlignment(Qt::AlignRight);
  // Without wrapping or stretch the total keeps to one line, and used_ takes the rest of the row.
  total_->setWordWrap(false);
  line->addWidget(total_, 0);
  column->addLayout(line);
  column->addSpacing(20);
  column->addWidget(makeDivider(this));
  column->addSpacing(20);
  column->addWidget(grid_);

  connect(refresh_, &QPushButton::clicked, this, &StorageOverview::refreshRequested);
  // Until the first real snapshot arrives, the panel shows that storage is being read.
  setSnapshot(StorageSnapshot(), true);
}

QString StorageOverview::titleFor(const StorageSnapshot& snapshot) {
  return QString::fromStdString(snapshot.shownLabel());
}

// loading changes only the caption; the figures come from the snapshot either way, so known values
// stay visible during a refresh.
void StorageOverview::setSnapshot(const StorageSnapshot& snapshot, bool loading) {
  title_->setText(titleFor(snapshot));
  const auto& available = snapshot.availableBytes();
  const auto& capacity = snapshot.capacityBytes();
  free_->setText(available ? storageText(*available) : QStringLiteral("—"));
  caption_->setText(loading      ? QStringLiteral("Reading storage…")
                    : !available ? QStringLiteral("Not measured")
                                 : QStringLiteral("Available space"));
  bar_->setUsedFraction(snapshot.usedFraction());
  // Used space is derived, not supplied, so it needs both figures: a capacity of 500 with 125
  // available gives 375.
  used_->setText(capacity && available ? storageText(*capacity - *available) + QStringLiteral(" used")
                                       : QStringLiteral("Storage unavailable"));
  total_->setText(capacity ? storageText(*capacity) + QStringLiteral(" total") : QString());
  // Hidden, not just blank, because totalText() takes a hidden label to mean that there is no
  // total.
  total_->setVisible(capacity.has_value());
}

void StorageOverview::setMetrics(const std::vector<StorageMetric>& metrics) {
  grid_->setMetrics(metrics);
}

}  // namespace ondrel
