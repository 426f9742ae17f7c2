/*
 * Draws the app's navigation in two forms: a side column made of row widgets, and a bottom bar
 * that paints its items itself and has no child widgets. A tap on either one only emits
 * destinationSelected with the destination's index; the highlight stays where it is until the
 * owner calls setSelectedIndex. In the column a tap travels up from the row's tapped signal, and
 * setSelectedIndex travels down to the rows. In the bar, painting and hit testing share itemRect,
 * so the two agree on where an item lies.
 */
#include "app/core/widgets/navigation.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"

namespace ondrel {
namespace {

// Takes the colour by value, so the shared theme colour passed in keeps its own alpha.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// A round dot of the primary colour.
class Dot final : public QWidget {
public:
  explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(5, 5); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::primary);
    painter.drawEllipse(rect());
  }
};

}  // namespace

// --- NavigationRow -------------------------------------------------------------------------

NavigationRow::NavigationRow(const NavigationDestination& destination, QWidget* parent)
    : QWidget(parent),
      destination_(destination),
      icon_(new AppIcon(destination.icon, 20, AppColors::onSurfaceVariant, this)),
      label_(makeLabel(destination.label, TextStyle::titleSmall)),
      dot_(new Dot(this)) {
  setCursor(Qt::PointingHandCursor);
  // Without a focus policy the row could not be reached with Tab, and keyPressEvent would not see
  // the activation keys.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(destination.label);
  label_->setWordWrap(false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  row->addWidget(icon_);
  // The stretch gives the label the spare width and pushes the dot to the right edge. A hidden dot
  // takes no room in the layout.
  row->addWidget(label_, 1);
  row->addWidget(dot_, 0, Qt::AlignVCenter);
  tintAnimation_.setDuration(200);
  // Each animation step only stores the tint and asks for a repaint; paintEvent derives the
  // background from tint_ alone.
  connect(&tintAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    tint_ = value.toDouble();
    update();
  });
  // selected_ is already false, so this counts as no change: it applies the unselected icon, font
  // and tone at once, without a fade.
  setSelected(false);
}

void NavigationRow::setSelected(bool selected) {
  const bool changed = selected != selected_;
  selected_ = selected;
  icon_->setIdentity(selected ? destination_.selectedIcon : destination_.icon);
  icon_->setColor(selected ? AppColors::primary : AppColors::onSurfaceVariant);
  QFont font = AppTheme::font(TextStyle::titleSmall);
  font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
  label_->setFont(font);
  label_->setProperty("tone", selected ? "primary" : "muted");
  // Changing a dynamic property does not make Qt look up the style sheet rules again. Taking the
  // style off and putting it back makes the new tone take effect.
  label_->style()->unpolish(label_);
  label_->style()->polish(label_);
  dot_->setVisible(selected);
  // A fade runs only for a real change on a visible row. Otherwise the tint jumps to its end
  // value, so a row that is shown later appears in its final state.
  if (changed && isVisible()) {
    tintAnimation_.stop();
    // Starts from the current tint rather than from 0 or 1, so a change in the middle of a fade
    // does not jump: a row at 0.4 that loses the selection fades from 0.4 to 0.
    tintAnimation_.setStartValue(tint_);
    tintAnimation_.setEndValue(selected ? 1.0 : 0.0);
    tintAnimation_.start();
  } else {
    tint_ = selected ? 1.0 : 0.0;
    update();
  }
}

void NavigationRow::paintEvent(QPaintEvent*) {
  if (tint_ <= 0) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The tint scales the opacity up to 9 percent; halfway through the fade, at 0.5, the primary
  // colour is drawn at 4.5 percent.
  painter.setBrush(withAlpha(AppColors::primary, 0.09 * tint_));
  painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

void NavigationRow::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // The position test drops a press that was dragged off the row before the button was let go.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Q_EMIT tapped();
  }
}

// Makes the focused row act like a button. The handled keys return early, so they are not passed
// on to the parent widget; other keys take the default path.
void NavigationRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    Q_EMIT tapped();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- DesktopNavigation ---------------------------------------------------------------------

DesktopNavigation::DesktopNavigation(std::vector<NavigationDestination> destinations, int selectedIndex,
                                     QWidget* parent)
    : QFrame(parent), selected_(selectedIndex) {
  setObjectName(QStringLiteral("desktop-sidebar"));
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 1, 0);  // the border on the right
  column->setSpacing(0);
  QFont brand = AppTheme::font(TextStyle::titleLarge);
  brand.setPixelSize(21);
  brand.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
  auto* name = new QLabel(QStringLiteral("Ondrel"), this);
  name->setFont(brand);
  auto* brandRow = new QHBoxLayout;
  brandRow->setContentsMargins(26, 32, 20, 6);
  brandRow->addWidget(name);
  column->addLayout(brandRow);
  column->addSpacing(32);
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    auto* holder = new QWidget(this);
    auto* pad = new QVBoxLayout(holder);
    // The holder insets the row, so its rounded background does not touch the column's edges: 224
    // less the 1 pixel border and twice 14 leaves a row 195 wide. Neighbouring rows are 6 apart.
    pad->setContentsMargins(14, 3, 14, 3);
    auto* row = new NavigationRow(destinations[i], holder);
    row->setObjectName(QStringLiteral("desktop-nav-%1").arg(i));
    pad->addWidget(row);
    column->addWidget(holder);
    rows_.push_back(row);
    // Captured by value, because the lambda runs on a later tap, when the loop is long over.
    const int index = static_cast<int>(i);
    connect(row, &NavigationRow::tapped, this, [this, index] { Q_EMIT destinationSelected(index); });
  }
  column->addStretch(1);
  // Has to come after the loop, since it works on rows_.
  setSelectedIndex(selectedIndex);
}

// Compares every row with index, so the old row is cleared and the new one set in one pass. An
// index that matches no row, such as -1, leaves none selected.
void DesktopNavigation::setSelectedIndex(int index) {
  selected_ = index;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i]->setSelected(static_cast<int>(i) == index);
  }
}

void DesktopNavigation::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppColors::surface);
  painter.fillRect(QRect(width() - 1, 0, 1, height()), AppColors::outlineVariant);
}

// --- BottomNavigation ----------------------------------------------------------------------

BottomNavigation::BottomNavigation(std::vector<NavigationDestination> destinations, int selectedIndex, QWidget* parent)
    : QFrame(parent), destinations_(std::move(destinations)), selected_(selectedIndex) {
  setObjectName(QStringLiteral("app-bottom-nav"));
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
}

void BottomNavigation::setSelectedIndex(int index) {
  if (index != selected_) {
    selected_ = index;
    update();
  }
}

// Multiplies before dividing, so the rounding leaves no gaps and the last item ends exactly at the
// right edge: 400 wide with 3 items gives edges 0, 133, 266 and 400, so widths of 133, 133 and
// 134. There must be at least one destination; the callers loop over destinations_, so an empty
// list does not reach the division.
QRect BottomNavigation::itemRect(int index) const {
  const int count = static_cast<int>(destinations_.size());
  const int left = width() * index / count;
  const int right = width() * (index + 1) / count;
  return QRect(left, 0, right - left, height());
}

void BottomNavigation::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), AppColors::surface);
  painter.fillRect(QRect(0, 0, width(), 1), AppColors::outlineVariant);
  for (int i = 0; i < static_cast<int>(destinations_.size()); ++i) {
    const auto& d = destinations_[static_cast<std::size_t>(i)];
    const bool selected = i == selected_;
    QRect item = itemRect(i);
    // The indicator spans 12 to 44 from the top and the icon box 16.5 to 39.5, so both are centred
    // on 28. The label starts below them at 48.
    QRectF indicator(item.center().x() - 32, 12, 64, 32);
    if (selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(AppColors::surfaceContainer);
      painter.drawRoundedRect(indicator, 16, 16);
    }
    QRectF iconBox(item.center().x() - 11.5, 16.5, 23, 23);
    AppIcon::paint(painter, iconBox, selected ? d.selectedIcon : d.icon, AppColors::icon);
    QFont font = AppTheme::font(TextStyle::labelSmall);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(selected ? AppColors::onSurface : AppColors::onSurfaceVariant);
    painter.drawText(QRect(item.left(), 48, item.width(), 16), Qt::AlignHCenter | Qt::AlignTop, d.label);
  }
}

// Reports the item under the release point and stops at the first match, so one release gives at
// most one signal. The current item is reported too; the receiver decides what that means.
void BottomNavigation::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  for (int i = 0; i < static_cast<int>(destinations_.size()); ++i) {
    if (itemRect(i).contains(event->position().toPoint())) {
      Q_EMIT destinationSelected(i);
      return;
    }
  }
}

}  // namespace ondrel
