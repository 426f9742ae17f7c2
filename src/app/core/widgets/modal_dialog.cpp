/*
 * Covers a window with a dimmed overlay and a centred panel, and reports the index of the chosen
 * action, or -1 for none, through finished(). The constructor builds, places and shows everything,
 * so the window passed in must not be null. Button clicks, Escape and presses outside the panel
 * all end in finish(), which also disposes of the dialog. The destructor covers the case that no
 * answer was given, and done_ keeps the two from reporting twice.
 */
#include "app/core/widgets/modal_dialog.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"

namespace ondrel {
namespace {

constexpr int kMaxWidth = 560;
constexpr int kMargin = 24;
const QColor kOnError{0x69, 0x00, 0x05};

QPushButton* actionButton(const ModalDialog::Action& action) {
  switch (action.kind) {
    case ModalDialog::ActionKind::text:
      return textButton(action.label);
    case ModalDialog::ActionKind::outlinedError: {
      auto* b = outlinedButton(action.label);
      b->setStyleSheet(QStringLiteral("color: %1; border-color: %1;").arg(AppTheme::cssColor(AppColors::error)));
      return b;
    }
    case ModalDialog::ActionKind::filled:
      return filledButton(action.label);
    case ModalDialog::ActionKind::filledError: {
      auto* b = filledButton(action.label);
      b->setStyleSheet(QStringLiteral("background: %1; color: %2;")
                           .arg(AppTheme::cssColor(AppColors::error), AppTheme::cssColor(kOnError)));
      return b;
    }
  }
  // Only a value outside the enumeration gets here; the switch returns for each declared kind.
  return textButton(action.label);
}

}  // namespace

ModalDialog::ModalDialog(QWidget* window, const QString& title, const QString& text, const std::vector<Action>& actions)
    : QWidget(window),
      title_(title),
      text_(text),
      panel_(new QWidget(this)),
      scroll_(new QScrollArea(panel_)),
      body_(makeLabel(text, TextStyle::bodyMedium, TextTone::muted)) {
  setObjectName(QStringLiteral("modal-dialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(title);
  panel_->setObjectName(QStringLiteral("modal-dialog-panel"));
  panel_->setAttribute(Qt::WA_StyledBackground);
  panel_->setStyleSheet(QStringLiteral("#modal-dialog-panel { background: %1; border-radius: 24px; }")
                            .arg(AppTheme::cssColor(AppColors::surface)));
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->setSpacing(16);
  auto* heading = makeLabel(title, TextStyle::headlineMedium);
  heading->setObjectName(QStringLiteral("modal-dialog-title"));
  column->addWidget(heading);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  body_->setObjectName(QStringLiteral("modal-dialog-text"));
  body_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setWidget(body_);
  column->addWidget(scroll_, 1);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    QPushButton* button = actionButton(actions[i]);
    button->setAccessibleName(actions[i].label);
    row->addWidget(button);
    buttons_.push_back(button);
    // The index is captured by value, so the answer is the action's position in the list given to
    // the constructor.
    connect(button, &QPushButton::clicked, this, [this, i] { finish(static_cast<int>(i)); });
  }
  column->addSpacing(8);
  // The row belongs to no widget until now; adding it makes the buttons children of the panel.
  column->addLayout(row);
  // The overlay is in no layout of the window and would keep its old size, so it watches the
  // window for resizes.
  window->installEventFilter(this);
  place();
  show();
  raise();
  // The safe answer has the focus: Enter alone never removes anything.
  if (!buttons_.empty()) {
    // This is the first action in the list, so callers have to put the harmless one first.
    buttons_.front()->setFocus();
  } else {
    setFocus();
  }
}

ModalDialog::~ModalDialog() {
  // The window is closing under an open dialog: whoever waits learns that nothing was chosen.
  if (!done_) {
    // Set before the signal, so that a slot calling back into the dialog cannot cause a second
    // answer.
    done_ = true;
    Q_EMIT finished(-1);
  }
}

void ModalDialog::finish(int answer) {
  if (done_) {
    return;
  }
  done_ = true;
  hide();
  Q_EMIT finished(answer);
  // finish() runs inside a button's click or one of the dialog's own event handlers, so deleting
  // at once would destroy objects still in use.
  deleteLater();
}

void ModalDialog::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  // An 800 pixel window gives min(752, 560) = 560; one of 400 pixels gives 352.
  const int width = std::min(window->width() - 2 * kMargin, kMaxWidth);
  panel_->setFixedWidth(width);
  // The text takes the height it needs; a window too short for it scrolls it.
  scroll_->setMinimumHeight(0);
  scroll_->setMaximumHeight(QWIDGETSIZE_MAX);
  scroll_->setFixedHeight(body_->heightForWidth(width - 2 * kMargin - 12));
  const int wanted = panel_->layout()->totalHeightForWidth(width);
  const int height = std::min(wanted > 0 ? wanted : panel_->sizeHint().height(), window->height() - 2 * kMargin);
  // Only the text gives way: if 700 pixels are wanted in a window 600 high, the panel gets 552 and
  // the text area loses 148, but keeps at least 40.
  if (height < wanted) {
    scroll_->setFixedHeight(std::max(40, scroll_->height() - (wanted - height)));
  }
  panel_->setFixedHeight(height);
  panel_->move((window->width() - width) / 2, (window->height() - height) / 2);
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void ModalDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 138));  // the scrim
}

void ModalDialog::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // Presses that the panel or its labels do not handle also arrive here, so the position decides
  // whether the press was outside.
  if (!panel_->geometry().contains(event->position().toPoint())) {
    finish(-1);
  }
}

void ModalDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    finish(-1);
    return;
  }
  QWidget::keyPressEvent(event);
}

// Keeps Tab and Shift+Tab among the dialog's buttons. It returns true even without buttons, so the
// focus does not move on to the window behind.
bool ModalDialog::focusNextPrevChild(bool next) {
  if (buttons_.empty()) {
    return true;
  }
  auto current = std::find(buttons_.begin(), buttons_.end(), focusWidget());
  const int count = static_cast<int>(buttons_.size());
  // One step may leave the range, and adding count before the remainder wraps it: with three
  // buttons, back from 0 gives (-1 + 3) % 3 = 2 and forward from 2 gives 0. If no button has the
  // focus, the first gets it.
  int index = current == buttons_.end() ? 0 : static_cast<int>(current - buttons_.begin()) + (next ? 1 : -1);
  buttons_[static_cast<std::size_t>((index + count) % count)]->setFocus(next ? Qt::TabFocusReason
                                                                             : Qt::BacktabFocusReason);
  return true;
}

}  // namespace ondrel
