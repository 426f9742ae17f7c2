#include "app/pages/overview/library_route.h"

#include <QtWidgets/QVBoxLayout>

#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"

namespace ondrel {

void openLibraryPage(QWidget* from, AppScope& /*scope*/, DesktopLibraryCategory category, bool downloadsOnly) {
  Navigator* navigator = Navigator::of(from);
  if (navigator == nullptr) {
    return;
  }
  // The library page itself is still to come; until then its frame: the title bar and header.
  const bool apps = category == DesktopLibraryCategory::apps;
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("library-page"));
  page->setProperty("category", static_cast<int>(category));
  page->setProperty("downloadsOnly", downloadsOnly);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* body = new PageContent(std::nullopt, page);
  body->addWidget(new ProductHeader(
      downloadsOnly ? QStringLiteral("Downloads")
      : apps        ? QStringLiteral("Installed apps")
                    : QString::fromUtf8(label(category).data(), static_cast<qsizetype>(label(category).size()))));
  body->column()->addStretch(1);
  layout->addWidget(body);
  navigator->push(page, apps ? QStringLiteral("Applications") : QStringLiteral("Review files"));
}

}  // namespace ondrel
