/*
 * Shows a short text and one button that asks the system cleanup gateway to open the installed
 * apps settings. The click starts a coroutine that waits for the gateway on a worker and comes
 * back to show a notice if the settings did not open. A refusal and an exception end in the same
 * notice.
 */
#include "app/pages/library/applications_page.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/controllers/system_cleanup_providers.h"
#include "app/core/utils/executor_await.h"
#include "app/core/utils/worker_pool.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "channel/contract.h"
#include "channel/platform_words.h"
#include "logic/library/library_scan.h"

namespace ondrel {

QString ApplicationsPage::text() {
  return QStringLiteral("Review sizes and uninstall apps in ") + QString::fromUtf8(platform::kWords.systemSettings) +
         QStringLiteral(".");
}

QString ApplicationsPage::fallbackNotice() {
  return QStringLiteral("Open ") + QString::fromUtf8(platform::kWords.systemSettings) +
         QStringLiteral(" → Apps → Installed apps.");
}

ApplicationsPage::ApplicationsPage(AppScope& scope, QWidget* parent)
    : QWidget(parent), scope_(scope), open_(filledButton(QStringLiteral("Open installed apps"), AppIconId::apps)) {
  setObjectName(QStringLiteral("library-page"));
  setProperty("category", static_cast<int>(DesktopLibraryCategory::apps));
  setProperty("downloadsOnly", false);
  open_->setObjectName(QStringLiteral("open-installed-apps"));
  open_->setAccessibleName(open_->text());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* body = new PageContent(std::nullopt, this);
  body->addWidget(new ProductHeader(QStringLiteral("Installed apps"), text()));
  body->addWidget(open_);
  body->column()->setAlignment(open_, Qt::AlignLeft);
  body->column()->addStretch(1);
  layout->addWidget(body);
  // The task is dropped on purpose: the coroutine runs on without an owner and handles its own
  // failures.
  connect(open_, &QPushButton::clicked, this, [this] { (void)openInstalledApps(); });
}

QCoro::Task<> ApplicationsPage::openInstalledApps() {
  // The page may be destroyed while the call is pending, so after the co_await only this pointer
  // may tell whether it still exists.
  QPointer<ApplicationsPage> self(this);
  bool opened = false;
  try {
    // The lambda holds its own shared pointer, which keeps the gateway alive on the worker even if
    // the page goes away.
    std::shared_ptr<SystemCleanupGateway> gateway = scope_.read(systemCleanupGatewayProvider);
    // The host may take a moment to start the settings: the call waits on a worker.
    auto call = runOn(workerPool(), [gateway] { return gateway->open(channel::contract::tool::kApps); });
    opened = co_await std::move(call);
  } catch (...) {
    // Covers a throw from reading the provider as well as one from the worker's call.
    opened = false;
  }
  if (!opened && self) {
    showTransientMessage(self, fallbackNotice(), std::chrono::milliseconds(4000));
  }
}

}  // namespace ondrel
