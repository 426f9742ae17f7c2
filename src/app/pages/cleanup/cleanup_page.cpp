#include "app/pages/cleanup/cleanup_page.h"

#include <QtWidgets/QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/page_parts.h"

namespace ondrel {

CleanupPage::CleanupPage(AppScope& /*scope*/, std::function<void()> onOpenBuildCaches, QWidget* parent)
    : QWidget(parent), onOpenBuildCaches_(std::move(onOpenBuildCaches)) {
  setObjectName(QStringLiteral("clean-screen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageContent(AppSpace::wideContent, this);
  page->addWidget(new ProductHeader(QStringLiteral("Cleanup"), QStringLiteral("Choose what to review.")));
  page->column()->addStretch(1);
  layout->addWidget(page);
}

}  // namespace ondrel
