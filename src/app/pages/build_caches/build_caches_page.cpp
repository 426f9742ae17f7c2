#include "app/pages/build_caches/build_caches_page.h"

#include <QtWidgets/QVBoxLayout>

#include "app/core/widgets/page_parts.h"

namespace ondrel {

BuildCachesPage::BuildCachesPage(AppScope& scope, BuildCachesPageOptions options, QWidget* parent)
    : QWidget(parent), scope_(scope), options_(options) {
  setObjectName(QStringLiteral("desktop-screen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageContent(std::nullopt, this);
  page->addWidget(
      new ProductHeader(QStringLiteral("Build caches"), QStringLiteral("Generated data from Flutter and Gradle")));
  page->column()->addStretch(1);
  layout->addWidget(page);
}

void BuildCachesPage::setScanRequest(int request) {
  options_.scanRequest = request;
}

void BuildCachesPage::setActive(bool active) {
  options_.active = active;
}

}  // namespace ondrel
