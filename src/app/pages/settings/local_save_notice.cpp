/*
 * Shows the local data controller's current error next to a retry button and hides the whole
 * widget while there is none. The constructor subscribes to the controller and then calls refresh
 * once, so an error that already exists shows without waiting for a change.
 */
#include "app/pages/settings/local_save_notice.h"

#include <QtWidgets/QVBoxLayout>

#include "app/core/controllers/local_data_providers.h"
#include "app/core/widgets/controls.h"

namespace ondrel {

LocalSaveNotice::LocalSaveNotice(AppScope& scope, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      message_(makeLabel({}, TextStyle::bodySmall)),
      retry_(textButton(QStringLiteral("Retry save"))) {
  setObjectName(QStringLiteral("local-save-notice"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(message_);
  column->addWidget(retry_, 0, Qt::AlignLeft);
  retry_->setObjectName(QStringLiteral("retry-save"));
  LocalDataController& controller = scope_.get(localDataProvider);
  // Whatever retry returns is dropped: the text changes only when refresh runs.
  connect(retry_, &QPushButton::clicked, this, [&controller] { (void)controller.retry(); });
  controller.watch(this, [this] { refresh(); });
  refresh();
}

void LocalSaveNotice::refresh() {
  const auto& error = scope_.read(localDataProvider).error();
  message_->setText(error ? QString::fromStdString(*error) : QString());
  setVisible(error.has_value());
}

}  // namespace ondrel
