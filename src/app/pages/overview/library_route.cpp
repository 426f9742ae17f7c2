/*
 * Chooses the page for a category and pushes it on the navigator of the calling widget. Without a
 * navigator it returns before a page is made, so none is left without an owner.
 */
#include "app/pages/overview/library_route.h"

#include <QtWidgets/QPushButton>

#include "app/core/widgets/overlays.h"
#include "app/pages/library/applications_page.h"
#include "app/pages/library/library_page.h"

namespace ondrel {

void openLibraryPage(QWidget* from, AppScope& scope, DesktopLibraryCategory category, bool downloadsOnly) {
  Navigator* navigator = Navigator::of(from);
  if (navigator == nullptr) {
    return;
  }
  // downloadsOnly has no effect for this category.
  if (category == DesktopLibraryCategory::apps) {
    navigator->push(new ApplicationsPage(scope), QStringLiteral("Applications"));
    return;
  }
  auto* page = new LibraryPage(scope, category, downloadsOnly);
  navigator->push(page, QStringLiteral("Review files"), page->aboutButton());
}

}  // namespace ondrel
