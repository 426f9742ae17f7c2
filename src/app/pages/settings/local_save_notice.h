#pragma once

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include "app/core/state/app_scope.h"

namespace ondrel {

// Tells that the local data could not be read or saved, with "Retry save". Takes no space
// while the record has no error.
class LocalSaveNotice final : public QWidget {
  Q_OBJECT

public:
  explicit LocalSaveNotice(AppScope& scope, QWidget* parent = nullptr);

  QString text() const { return message_->text(); }
  QPushButton* retryButton() const { return retry_; }

private:
  void refresh();

  AppScope& scope_;
  QLabel* message_;
  QPushButton* retry_;
};

}  // namespace ondrel
