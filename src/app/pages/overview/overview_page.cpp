#include "app/pages/overview/overview_page.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/page_parts.h"
#include "app/pages/settings/local_save_notice.h"

namespace ondrel {

OverviewPage::OverviewPage(AppScope& scope, DashboardCallbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("dashboard-screen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageContent(AppSpace::wideContent, this);
  auto* scan = filledButton(QStringLiteral("Scan PC"), AppIconId::search);
  scan->setObjectName(QStringLiteral("scan-pc"));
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
