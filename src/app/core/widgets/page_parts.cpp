/*
 * Supplies the building blocks of a page: a scrolling body with a limited, centred column, a
 * header, a card, titles, list rows and a selection bar. Width drives most of the layout. The
 * column's limit can depend on the width of the whole window, so PageContent watches that window,
 * while the header and the bar compare their own width with a threshold to switch between side by
 * side and stacked. Labels are created without a parent and get one when they enter a layout,
 * which is why their visibility is set only after that.
 */
#include "app/core/widgets/page_parts.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"

namespace ondrel {

// --- PageContent ---------------------------------------------------------------------------

PageContent::PageContent(std::optional<int> maxWidth, QWidget* parent)
    : QScrollArea(parent), maxWidth_(maxWidth), body_(new QWidget), column_(nullptr) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // With a stretch only on the middle item, the column grows first; once it reaches its maximum
  // width, the two outer stretches share the rest and centre it. With 1000 available and a limit
  // of 800, 100 stays free on each side.
  auto* row = new QHBoxLayout(body_);
  row->setContentsMargins(24, 24, 24, 32);
  row->setSpacing(0);
  auto* limited = new QWidget(body_);
  limited->setObjectName(QStringLiteral("page-column"));
  limited->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  column_ = new QVBoxLayout(limited);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(20);
  row->addStretch(0);
  row->addWidget(limited, 1, Qt::AlignTop);
  row->addStretch(0);
  // The scroll area takes ownership of body_, which was created without a parent.
  setWidget(body_);
  // Reads column_ to find the limited widget, so it can run only after the column exists.
  updateLimit();
}

void PageContent::addWidget(QWidget* child, int stretch) {
  column_->addWidget(child, stretch);
}

void PageContent::addSpacing(int space) {
  column_->addSpacing(space);
}

// Tests whether a maximum was given, not its value. Without one, the limit follows the width of
// the window, not of this widget, so it has to be worked out again when the window resizes.
int PageContent::contentLimit() const {
  if (maxWidth_) {
    return *maxWidth_;
  }
  return AppSpace::contentMaxWidth(window()->width());
}

// Applies the limit and moves the event filter when the page has come into another window. Called
// from the constructor, showEvent and resizeEvent, because the window may change after
// construction.
void PageContent::updateLimit() {
  QWidget* limited = column_->parentWidget();
  limited->setMaximumWidth(contentLimit());
  if (watchedWindow_ != window()) {
    if (watchedWindow_ != nullptr) {
      watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = window();
    // A page without a parent is its own window. It then watches nothing, as its own resizeEvent
    // already covers that case.
    if (watchedWindow_ != this) {
      watchedWindow_->installEventFilter(this);
    } else {
      watchedWindow_ = nullptr;
    }
  }
}

bool PageContent::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    updateLimit();
  }
  // QScrollArea filters the events of its content widget to keep the scroll bars right, so events
  // have to go on to the base class.
  return QScrollArea::eventFilter(watched, event);
}

// By the time the page is shown it usually sits in its real window, which may not have been so in
// the constructor.
void PageContent::showEvent(QShowEvent* event) {
  updateLimit();
  QScrollArea::showEvent(event);
}

void PageContent::resizeEvent(QResizeEvent* event) {
  updateLimit();
  QScrollArea::resizeEvent(event);
}

// --- ProductHeader -------------------------------------------------------------------------

ProductHeader::ProductHeader(const QString& title, const QString& subtitle, QWidget* action, QWidget* parent)
    : QWidget(parent),
      title_(makeLabel(title, TextStyle::headlineLarge)),
      subtitle_(makeLabel(subtitle, TextStyle::bodyMedium, TextTone::muted)),
      action_(action) {
  title_->setAccessibleName(title);
  auto* block = new QWidget(this);
  auto* text = new QVBoxLayout(block);
  text->setContentsMargins(0, 0, 0, 0);
  text->setSpacing(7);
  text->addWidget(title_);
  text->addWidget(subtitle_);
  // The label already belongs to block here; making a label without a parent visible would open it
  // as a window of its own. Hidden when empty, it also takes no spacing.
  subtitle_->setVisible(!subtitle.isEmpty());
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->addWidget(block, 1);
  if (action_ != nullptr) {
    layout_->addWidget(action_, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
  // The width is not final yet, so this is a first guess that also sets beside_; resizeEvent
  // corrects it once the real size is known.
  arrange(width());
}

void ProductHeader::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

// Switches one box layout between a row and a column instead of building a new one. The action
// sits at the right in the row and moves to the left below the text in the column.
void ProductHeader::arrange(int width) {
  beside_ = width >= AppSpace::besideLayout;
  layout_->setDirection(beside_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  layout_->setSpacing(beside_ ? 20 : 16);
  if (action_ != nullptr) {
    layout_->setAlignment(action_, beside_ ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignTop));
  }
}

void ProductHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  bool beside = width() >= AppSpace::besideLayout;
  // Rearranges only when the width crosses the threshold, not on every resize step.
  if (beside != beside_) {
    arrange(width());
  }
}

// --- ProductPanel, SectionTitle, EmptyPanel -----------------------------------------------

ProductPanel::ProductPanel(int padding, QWidget* parent) : QFrame(parent) {
  // A dynamic property that style sheet rules can select on, whatever the class is called.
  setProperty("card", true);
  setAttribute(Qt::WA_StyledBackground);
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(padding, padding, padding, padding);
  content_->setSpacing(12);
}

SectionTitle::SectionTitle(const QString& title, QPushButton* button, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(makeLabel(title, TextStyle::titleLarge), 1);
  // The button is optional; the layout makes a given one a child of this widget.
  if (button != nullptr) {
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
}

EmptyPanel::EmptyPanel(AppIconId icon, const QString& title, const QString& message, QPushButton* button,
                       QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 32, 16, 32);
  column->setSpacing(0);
  column->addWidget(new AppIcon(icon, 28, AppColors::icon, this), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  auto* heading = makeLabel(title, TextStyle::titleMedium);
  heading->setAlignment(Qt::AlignHCenter);
  column->addWidget(heading);
  column->addSpacing(8);
  auto* text = makeLabel(message, TextStyle::bodySmall, TextTone::muted);
  text->setAlignment(Qt::AlignHCenter);
  column->addWidget(text);
  // The gap belongs to the button, so without one the panel ends at the message.
  if (button != nullptr) {
    column->addSpacing(12);
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
}

// --- ListEntry -----------------------------------------------------------------------------

ListEntry::ListEntry(AppIconId icon, const QString& title, const QString& subtitle, bool chevron, QWidget* parent)
    : TapTarget(parent),
      title_(makeLabel(title, TextStyle::titleMedium)),
      subtitle_(makeLabel(subtitle, TextStyle::bodySmall, TextTone::muted)) {
  setAccessibleName(title);
  // Has to run before the visibility is set below, since it gives the labels their parent.
  layOutEntryRow(this, icon, title_, subtitle_, chevron, QMargins(16, 8, 16, 8));
  subtitle_->setVisible(!subtitle.isEmpty());
}

// Builds the row shared by list entries and other hosts. The host must not have a layout yet,
// because a widget takes only one.
void layOutEntryRow(QWidget* host, AppIconId icon, QLabel* title, QLabel* subtitle, bool chevron,
                    const QMargins& margins) {
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(margins);
  row->setSpacing(16);
  row->addWidget(new AppIcon(icon, 22, AppColors::icon, host), 0, Qt::AlignVCenter);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  text->addWidget(title);
  text->addWidget(subtitle);
  // Adding the inner layout to the row is what makes the two labels children of host.
  row->addLayout(text, 1);
  if (chevron) {
    row->addWidget(new AppIcon(AppIconId::chevronRight, 20, AppColors::onSurfaceVariant, host), 0, Qt::AlignVCenter);
  }
}

void ListEntry::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
}

QString ListEntry::subtitle() const {
  return subtitle_->text();
}

// Draws nothing unless the entry is enabled and is hovered or has the focus. Hover gives a 5
// percent tint, focus an outline; with focus alone the fill is fully transparent.
void ListEntry::paintEvent(QPaintEvent*) {
  const bool focused = hasFocus() && isEnabled();
  const bool over = hovered();
  if ((!over || !isEnabled()) && !focused) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor tint = AppColors::onSurface;
  tint.setAlphaF(over ? 0.05F : 0.0F);
  painter.setBrush(tint);
  // Keyboard focus shows as a primary outline, as on the cards.
  painter.setPen(focused ? QPen(AppColors::primary, 1) : Qt::NoPen);
  // The half pixel inset puts the 1 pixel outline on whole pixels, inside the widget, so it is
  // neither blurred nor cut off.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// --- ProductSelectionBar ---------------------------------------------------------------------

ProductSelectionBar::ProductSelectionBar(const QString& summary, const QString& reviewLabel, QWidget* parent)
    : QFrame(parent), summary_(makeLabel(summary, TextStyle::titleSmall)) {
  setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(this);
  // The page body's margins and width, so that the summary and the buttons line up with the
  // page's content above the bar at every window width.
  outer->setContentsMargins(24, 18, 24, 18);
  limited_ = new QWidget(this);
  // A starting value; resizeEvent replaces it with the limit for the actual window width.
  limited_->setMaximumWidth(AppSpace::wideContent);
  outer->addStretch(0);
  outer->addWidget(limited_, 1);
  outer->addStretch(0);
  row_ = new QBoxLayout(QBoxLayout::LeftToRight, limited_);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->addWidget(summary_, 1);
  auto* buttons = new QWidget(limited_);
  auto* group = new QHBoxLayout(buttons);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(8);
  deselect_ = textButton(QStringLiteral("Deselect all"));
  review_ = filledButton(reviewLabel);
  group->addWidget(deselect_);
  group->addWidget(review_);
  row_->addWidget(buttons, 0, Qt::AlignRight);
  // The clicks are passed straight on as signals of the bar, which keeps no selection itself; the
  // owner acts on them and updates the summary.
  connect(deselect_, &QPushButton::clicked, this, &ProductSelectionBar::deselectRequested);
  connect(review_, &QPushButton::clicked, this, &ProductSelectionBar::reviewRequested);
  arrange(width());
}

void ProductSelectionBar::setSummary(const QString& summary) {
  summary_->setText(summary);
}

QString ProductSelectionBar::summary() const {
  return summary_->text();
}

// Switches both buttons together, so neither can be pressed while the owner has actions turned
// off.
void ProductSelectionBar::setActionsEnabled(bool enabled) {
  deselect_->setEnabled(enabled);
  review_->setEnabled(enabled);
}

// Also records the mode in beside_, which resizeEvent compares against to see whether the
// threshold was crossed.
void ProductSelectionBar::arrange(int width) {
  beside_ = width >= AppSpace::besideLayout;
  row_->setDirection(beside_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  row_->setSpacing(beside_ ? 16 : 12);
}

void ProductSelectionBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Two widths matter here: the limit comes from the window, as in PageContent without a fixed
  // maximum, while the direction depends on the width of the bar itself.
  limited_->setMaximumWidth(AppSpace::contentMaxWidth(window()->width()));
  if ((width() >= AppSpace::besideLayout) != beside_) {
    arrange(width());
  }
}

// Fills the background itself and then draws a 1 pixel line along the top edge, which separates
// the bar from the page above.
void ProductSelectionBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppColors::surface);
  painter.fillRect(QRect(0, 0, width(), 1), AppColors::outlineVariant);
}

}  // namespace ondrel
