/*
 * Builds the storage overview page: a header carrying the scan button, then the local save notice,
 * held at the top by a trailing stretch. The scope is only passed on to the notice; the callbacks
 * are kept for the button.
 */
#include "features/dashboard/dashboard_screen.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/widgets/controls.h"
#include "core/widgets/page_parts.h"
#include "features/settings/local_save_notice.h"

namespace ondrel {

DashboardScreen::DashboardScreen(AppScope& scope, DashboardCallbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("dashboard-screen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageContent(AppSpace::wideContent, this);
  auto* scan = filledButton(QStringLiteral("Scan PC"), AppIconId::search);
  scan->setObjectName(QStringLiteral("scan-pc"));
  // Scanning wins over merely opening the build caches; with neither callback set, a click does
  // nothing.
  connect(scan, &QPushButton::clicked, this, [this] {
    if (callbacks_.onScanBuildCaches) {
      callbacks_.onScanBuildCaches();
    } else if (callbacks_.onOpenBuildCaches) {
      callbacks_.onOpenBuildCaches();
    }
  });
  page->addWidget(new ProductHeader(QStringLiteral("Storage overview"), {}, scan));
  page->addWidget(new LocalSaveNotice(scope));
  page->column()->addStretch(1);
  layout->addWidget(page);
}

}  // namespace ondrel
