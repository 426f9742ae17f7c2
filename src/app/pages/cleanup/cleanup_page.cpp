/*
 * Lays out the cleanup page: a header, the library overview and a panel with two rows that lead
 * on. The build caches row calls the callback given by the owner, while the other row pushes a new
 * page on the navigator found above this widget. That new page gets the same scope and callback,
 * so build caches can be opened from there too.
 */
#include "app/pages/cleanup/cleanup_page.h"

#include <QtWidgets/QVBoxLayout>

#include "app/core/theme/app_theme.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/pages/more_cleanup/more_cleanup_page.h"
#include "app/pages/overview/library_overview.h"
#include "channel/platform_words.h"

namespace ondrel {

CleanupPage::CleanupPage(AppScope& scope, std::function<void()> onOpenBuildCaches, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      onOpenBuildCaches_(std::move(onOpenBuildCaches)),
      library_(nullptr),
      buildCaches_(nullptr),
      otherTools_(nullptr) {
  setObjectName(QStringLiteral("cleanup-page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageContent(AppSpace::wideContent, this);
  page->addWidget(new ProductHeader(QStringLiteral("Cleanup"), QStringLiteral("Choose what to review.")));
  // Created without a parent; adding it to the page below places it in the widget tree.
  library_ = new DesktopLibraryOverview(scope, nullptr);
  page->addWidget(library_);

  auto* tools = new ProductPanel(8);
  tools->setObjectName(QStringLiteral("cleanup-tools"));
  tools->content()->setSpacing(4);
  buildCaches_ = new ListEntry(AppIconId::construction, QStringLiteral("Build caches"),
                               QStringLiteral("Generated data from Flutter and Gradle"));
  buildCaches_->setObjectName(QStringLiteral("cleanup-build-caches"));
  otherTools_ = new ListEntry(AppIconId::folder, QStringLiteral("Other cleanup tools"),
                              QStringLiteral("Downloads, apps and ") + QString::fromUtf8(platform::kWords.bin));
  otherTools_->setObjectName(QStringLiteral("cleanup-other-tools"));
  tools->addWidget(buildCaches_);
  tools->addWidget(makeDivider());
  tools->addWidget(otherTools_);
  page->addWidget(tools);
  page->column()->addStretch(1);
  layout->addWidget(page);

  connect(buildCaches_, &ListEntry::tapped, this, [this] {
    // The callback may be empty, and calling an empty std::function would throw.
    if (onOpenBuildCaches_) {
      onOpenBuildCaches_();
    }
  });
  connect(otherTools_, &ListEntry::tapped, this, &CleanupPage::openOtherTools);
}

void CleanupPage::openOtherTools() {
  // Looked up at the tap rather than in the constructor, when the page need not be placed under a
  // navigator yet. Without one the tap does nothing.
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->push(new MoreCleanupPage(scope_, onOpenBuildCaches_), QStringLiteral("More cleanup"));
  }
}

}  // namespace ondrel
