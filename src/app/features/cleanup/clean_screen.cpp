/*
 * Lays out the Cleanup page once, in the constructor: a header in a page column of the wide
 * content width. The trailing stretch takes the spare height, so the header stays at the top.
 */
#include "features/cleanup/clean_screen.h"

#include <QtWidgets/QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/widgets/page_parts.h"

namespace ondrel {

CleanScreen::CleanScreen(AppScope& /*scope*/, std::function<void()> onOpenBuildCaches, QWidget* parent)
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
