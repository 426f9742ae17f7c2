/*
 * Lets a worker thread ask for a folder and wait while the dialog runs on the UI thread. The
 * function from pickFolder() posts the question and sleeps on a condition variable; the chooser's
 * callback stores the answer and wakes it. One mutex guards the answers, the closed flag and the
 * object posted to, and close() ends every wait. Callbacks share ownership of that state, so a
 * late answer still finds it after the picker is gone.
 */
#include "app/core/controllers/folder_picker.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace ondrel {
namespace {

// Falls back to the first visible plain window when none is active, passing over popups and
// dialogs. With null the dialog opens without a parent.
QWidget* dialogParent() {
  if (QWidget* active = QApplication::activeWindow()) {
    return active;
  }
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->windowType() == Qt::Window) {
      return top;
    }
  }
  return nullptr;
}

}  // namespace

void DialogFolderChooser::choose(const QString& initialFolder, Done done) {
  // Opened, not executed: a nested event loop here would let the window be destroyed under a
  // dialog that is still running.
  auto* dialog = new QFileDialog(dialogParent(), QString(), initialFolder);
  dialog->setObjectName(QStringLiteral("folder-picker"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use this folder"));
  dialog->setWindowModality(Qt::WindowModal);
  auto answered = std::make_shared<bool>(false);
  // A dialog that finishes is then deleted on close, so both signals below arrive; the shared flag
  // lets only the first one reach done.
  auto finish = [answered, done = std::move(done)](std::optional<QString> folder) {
    if (!*answered) {
      *answered = true;
      done(std::move(folder));
    }
  };
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, finish](int result) {
    const QStringList chosen = dialog->selectedFiles();
    // The dialog can still name a folder after a cancel, so the result code has to be checked too.
    finish(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.front()) : std::nullopt);
  });
  // The window (and with it the dialog) went away unanswered.
  QObject::connect(dialog, &QObject::destroyed, [finish] { finish(std::nullopt); });
  dialog->open();
}

const ProviderKey<Provider<std::shared_ptr<FolderChooser>>> folderChooserProvider{
    "folderChooserProvider", [](AppScope&) {
      return Provider<std::shared_ptr<FolderChooser>>::withValue(std::make_shared<DialogFolderChooser>());
    }};

struct UiFolderPicker::Shared {
  struct Question {
    // The outer optional tells whether an answer came, the inner one whether it holds a folder. A
    // cancel is therefore a set outer value with an empty inner one, and it ends the wait.
    std::optional<std::optional<std::string>> answer;
  };

  void answer(const std::shared_ptr<Question>& question, std::optional<std::string> folder) {
    {
      std::lock_guard lock(mutex);
      if (!question->answer) {
        question->answer = std::move(folder);
      }
    }
    wake.notify_all();
  }

  std::mutex mutex;
  std::condition_variable wake;
  bool closed = false;
  QObject* uiThread = nullptr;  // null once closed
};

UiFolderPicker::UiFolderPicker(std::shared_ptr<FolderChooser> chooser)
    : chooser_(std::move(chooser)), uiThread_(new QObject), shared_(std::make_shared<Shared>()) {
  shared_->uiThread = uiThread_;
}

UiFolderPicker::~UiFolderPicker() {
  close();
  // Deletion is left to the event loop of the object's own thread, as the picker may be destroyed
  // on another one.
  uiThread_->deleteLater();
}

void UiFolderPicker::close() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->uiThread = nullptr;
  }
  shared_->wake.notify_all();
}

DesktopBackend::PickFolder UiFolderPicker::pickFolder() {
  return [shared = shared_, chooser = chooser_](const std::string& initialFolder) -> std::optional<std::string> {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
      return std::nullopt;  // waiting here would stop the very thread the dialog needs
    }
    auto question = std::make_shared<Shared::Question>();
    std::unique_lock lock(shared->mutex);
    if (shared->closed) {
      return std::nullopt;
    }
    // Posted under the lock: close() cannot run in between, so the object still exists.
    QMetaObject::invokeMethod(
        shared->uiThread,
        [shared, chooser, question, initial = QString::fromStdString(initialFolder)] {
          chooser->choose(initial, [shared, question](std::optional<QString> folder) {
            shared->answer(question, folder ? std::optional<std::string>(folder->toStdString()) : std::nullopt);
          });
        },
        Qt::QueuedConnection);
    // Waiting releases the mutex, which answer() and close() need. The condition variable serves
    // all questions, so each waiter checks its own answer again after a wake-up.
    shared->wake.wait(lock, [&] { return question->answer.has_value() || shared->closed; });
    return question->answer.value_or(std::nullopt);
  };
}

}  // namespace ondrel
