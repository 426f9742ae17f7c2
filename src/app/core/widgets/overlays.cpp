/*
 * Puts things over the running window: a modal sheet, a message that removes itself, and a stack
 * of pages. The sheet and the message are plain child widgets of the anchor's window, so they are
 * placed by hand in its coordinates, shown and raised. The sheet follows the window's size through
 * an event filter, and its ways of closing meet in close(). The navigator wraps a titled page in a
 * route with a title bar, and its back button leads to pop(). Widgets that are done with are
 * destroyed through deleteLater, so a handler still running inside them can finish first.
 */
#include "app/core/widgets/overlays.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"

namespace ondrel {
namespace {

// The sheet's drag handle: a short rounded bar.
class DragHandle final : public QWidget {
public:
  explicit DragHandle(QWidget* parent) : QWidget(parent) { setFixedSize(32, 4); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::outline);
    painter.drawRoundedRect(rect(), 2, 2);
  }
};

// The least height of scrim left above the sheet, which keeps a place to tap for closing even when
// the content is tall.
constexpr int kTopGap = 48;

}  // namespace

// --- InformationSheet ----------------------------------------------------------------------

InformationSheet::InformationSheet(QWidget* window, QWidget* content, const QString& title)
    : QWidget(window), panel_(new QWidget(this)) {
  setObjectName(QStringLiteral("information-sheet"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  panel_->setObjectName(QStringLiteral("information-sheet-panel"));
  panel_->setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(panel_);
  outer->setContentsMargins(0, 12, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(new DragHandle(panel_), 0, Qt::AlignHCenter);
  auto* scroll = new QScrollArea(panel_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 8, 24, 24);
  column->setSpacing(0);
  auto* heading = makeLabel(title, TextStyle::headlineMedium);
  column->addWidget(heading);
  column->addSpacing(16);
  // The layout makes content a descendant of the sheet, so it is destroyed together with the
  // sheet.
  column->addWidget(content);
  column->addSpacing(24);
  auto* done = filledButton(QStringLiteral("Got it"));
  done->setObjectName(QStringLiteral("information-sheet-done"));
  column->addWidget(done);
  scroll->setWidget(body);
  outer->addWidget(scroll);
  connect(done, &QPushButton::clicked, this, &InformationSheet::close);
  // The sheet is not in a layout of the window, so nothing else would resize it; eventFilter calls
  // place() instead.
  window->installEventFilter(this);
  place();
  // A child added to a window that is already visible stays hidden until it is shown. Raising it
  // puts it above its siblings, and the focus lets Escape reach keyPressEvent.
  show();
  raise();
  setFocus();
}

// closing_ is set before anything else, so a second call, even one made from a slot of closed(),
// returns at once and the signal is sent only once. Receivers run while the sheet still exists but
// is already hidden; the deletion waits for the event loop.
void InformationSheet::close() {
  if (closing_) {
    return;
  }
  closing_ = true;
  hide();
  Q_EMIT closed();
  deleteLater();
}

// Covers the window with the sheet and puts the panel at the bottom centre. In a window of 1000 by
// 800 the panel is 640 wide at x 180; a wanted height of 400 becomes 408 at y 392, and a tall one
// is cut to 752 and scrolls.
void InformationSheet::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  const int width = std::min(window->width(), 640);
  panel_->setFixedWidth(width);
  // A layout without a height that depends on its width gives no positive result here, so the size
  // hint is used instead.
  const int wanted = panel_->layout()->totalHeightForWidth(width) > 0 ? panel_->layout()->totalHeightForWidth(width)
                                                                      : panel_->sizeHint().height();
  const int height = std::min(wanted + 8, window->height() - kTopGap);
  panel_->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
}

// Only watches: the result of the base class is passed on, so the window still handles its own
// resize.
bool InformationSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void InformationSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 138));  // the scrim
}

void InformationSheet::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // A press inside the panel that no child accepts also arrives here, so the position decides:
  // only a press outside the panel, on the scrim, closes the sheet.
  if (!panel_->geometry().contains(event->position().toPoint())) {
    close();
  }
}

void InformationSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

InformationSheet* showInformationSheet(QWidget* anchor, QWidget* content, const QString& title) {
  return new InformationSheet(anchor->window(), content, title);
}

// --- Transient message ---------------------------------------------------------------------

QWidget* showTransientMessage(QWidget* anchor, const QString& text, std::chrono::milliseconds duration) {
  QWidget* window = anchor->window();
  auto* message = new QWidget(window);
  message->setObjectName(QStringLiteral("transient-message"));
  message->setAttribute(Qt::WA_StyledBackground);
  // Lets clicks through to the page below while the message is showing.
  message->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(message);
  row->setContentsMargins(16, 12, 16, 12);
  auto* label = makeLabel(text, TextStyle::bodyMedium);
  row->addWidget(label);
  // Keeps 16 free on each side of a narrow window and stops at 560: a window 400 wide gives 368,
  // one 1000 wide gives 560 at x 220.
  const int width = std::min(window->width() - 32, 560);
  message->setFixedWidth(width);
  // The width is fixed first, so the height found here allows for it; the move below needs that
  // height.
  message->adjustSize();
  message->move((window->width() - width) / 2, window->height() - message->height() - 24);
  message->show();
  message->raise();
  // With the message as the timer's context, nothing fires if the window has already destroyed it.
  QTimer::singleShot(duration, message, &QObject::deleteLater);
  return message;
}

// --- Navigator -----------------------------------------------------------------------------

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("app-navigator"));
}

void Navigator::push(QWidget* page, const QString& title, QWidget* action) {
  QWidget* route = page;
  // Tests for null, not for empty: the default argument gives a bare page, while an empty but
  // non-null title still gets the bar.
  if (!title.isNull()) {
    route = new QWidget;
    auto* column = new QVBoxLayout(route);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(route);
    bar->setObjectName(QStringLiteral("app-title-bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    auto* back = iconButton(AppIconId::chevronLeft, QStringLiteral("Back"), bar);
    back->setIcon(AppIcon::icon(AppIconId::chevronLeft, 20));
    back->setIconSize(QSize(20, 20));
    back->setObjectName(QStringLiteral("app-back"));
    row->addWidget(back);
    row->addWidget(makeLabel(title, TextStyle::titleLarge), 1);
    if (action != nullptr) {
      row->addWidget(action, 0, Qt::AlignVCenter);
    }
    column->addWidget(bar);
    // The page becomes a child of the route, so popping the route destroys the page as well.
    column->addWidget(page, 1);
    connect(back, &QPushButton::clicked, this, &Navigator::pop);
  }
  addWidget(route);
  setCurrentWidget(route);
}

// Removing a page from the stack does not delete it, hence the deleteLater. That is deferred
// because the call often comes from the back button inside this very page. With 3 pages, index 2
// is removed and index 1 becomes current.
void Navigator::pop() {
  if (count() <= 1) {
    return;
  }
  QWidget* top = widget(count() - 1);
  removeWidget(top);
  setCurrentIndex(count() - 1);
  top->deleteLater();
}

// Starts at the parent, so a navigator passed in finds the one around it and not itself. A null
// widget gives null.
Navigator* Navigator::of(const QWidget* widget) {
  for (QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
    if (auto* navigator = dynamic_cast<Navigator*>(w)) {
      return navigator;
    }
  }
  return nullptr;
}

}  // namespace ondrel
