/*
 * Asks the user how to remove a selection, through one or two modal dialogs, and builds the
 * wording of both. chooseDesktopRemoval is a coroutine: it assembles the buttons, awaits ask for
 * the index of the pressed one and reads the choice from that index. The order of the buttons is
 * therefore part of the logic, with Cancel at 0 and the bin last. The context widget can be
 * destroyed while a dialog is open, so a QPointer to it is checked after each wait.
 */
#include "app/core/widgets/removal_choice.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/core/widgets/modal_dialog.h"
#include "channel/platform_words.h"
#include "logic/common/format_bytes.h"

namespace ondrel {
namespace {

QString bin() {
  return QString::fromUtf8(platform::kWords.bin);
}

QString sizeText(std::int64_t bytes) {
  return QString::fromStdString(formatBytes(bytes));
}

// Shows the dialog over context's window and waits for its answer (-1: dismissed).
QCoro::Task<int> ask(QWidget* context, QString title, QString text, std::vector<ModalDialog::Action> actions) {
  auto* dialog = new ModalDialog(context->window(), title, text, actions);
  auto answer = qCoro(dialog, &ModalDialog::finished);
  const int chosen = co_await std::move(answer);
  co_return chosen;
}

}  // namespace

QString RemovalDialogTexts::firstTitle(std::int64_t count, const QString& unit) {
  return QStringLiteral("Remove %1 %2?").arg(count).arg(unit);
}

QString RemovalDialogTexts::firstText(bool allowPermanent, std::int64_t bytes, const std::optional<QString>& note) {
  QString text = sizeText(bytes) + QStringLiteral(" selected. ");
  if (note) {
    text += *note + QStringLiteral("\n\n");
  }
  // arg applies to this literal alone, not to the text built so far, so a percent sign inside the
  // note is left as it is.
  text += QStringLiteral("Restore removed items from the %1. Empty it to free space.").arg(bin());
  if (allowPermanent) {
    text += QStringLiteral(" Permanent deletion skips %1 and cannot be undone.").arg(bin());
  }
  return text;
}

QString RemovalDialogTexts::secondTitle(std::int64_t count, const QString& unit) {
  return QStringLiteral("Permanently delete %1 %2?").arg(count).arg(unit);
}

QString RemovalDialogTexts::secondText(std::int64_t bytes) {
  return sizeText(bytes) +
         QStringLiteral(" will be deleted immediately. These items will not go to %1. This cannot be undone.")
             .arg(bin());
}

QString RemovalDialogTexts::trashLabel() {
  return QStringLiteral("Move to ") + bin();
}

QCoro::Task<std::optional<DesktopRemovalChoice>> chooseDesktopRemoval(QWidget* context, bool allowPermanent,
                                                                      std::int64_t bytes, std::int64_t count,
                                                                      std::optional<QString> note, QString unit) {
  using Kind = ModalDialog::ActionKind;
  // Becomes null by itself when the widget is destroyed; the raw context pointer may only be used
  // after this has been checked.
  QPointer<QWidget> anchor = context;
  if (anchor.isNull()) {
    co_return std::nullopt;
  }
  std::vector<ModalDialog::Action> actions{{QStringLiteral("Cancel"), Kind::text}};
  if (allowPermanent) {
    actions.push_back({QString::fromUtf8(RemovalDialogTexts::kPermanentLabel), Kind::outlinedError});
  }
  actions.push_back({RemovalDialogTexts::trashLabel(), Kind::filled});
  auto first = ask(context, RemovalDialogTexts::firstTitle(count, unit),
                   RemovalDialogTexts::firstText(allowPermanent, bytes, note), actions);
  const int answer = co_await std::move(first);
  // Covers both ways of backing out: -1 for a dismissed dialog and 0 for Cancel.
  if (answer <= 0 || anchor.isNull()) {
    co_return std::nullopt;
  }
  // The bin is the last button, whether or not permanent deletion is offered: index 1 of two
  // buttons, index 2 of three. With three, index 1 falls through to the second question.
  if (answer == static_cast<int>(actions.size()) - 1) {
    co_return DesktopRemovalChoice::trash;
  }
  auto second = ask(context, RemovalDialogTexts::secondTitle(count, unit), RemovalDialogTexts::secondText(bytes),
                    {{QStringLiteral("Cancel"), Kind::text},
                     {QString::fromUtf8(RemovalDialogTexts::kPermanentLabel), Kind::filledError}});
  const int confirmed = co_await std::move(second);
  // Only index 1, the delete button, confirms; Cancel and dismissal end without a choice and do
  // not fall back to the bin.
  if (confirmed != 1 || anchor.isNull()) {
    co_return std::nullopt;
  }
  co_return DesktopRemovalChoice::permanent;
}

}  // namespace ondrel
