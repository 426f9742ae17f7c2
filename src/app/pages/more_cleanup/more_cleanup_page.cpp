/*
 * Fills a grid with cards from one local table and sends each tap to the file library route, to a
 * system tool that the host opens, or to the build caches page. Opening a system tool is a
 * coroutine: the call runs on a worker, and its failure is shown only if the page is still there
 * and visible when the answer comes. The build caches card has two ways out, chosen by whether a
 * callback was given at construction.
 */
#include "app/pages/more_cleanup/more_cleanup_page.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

#include "app/core/controllers/system_cleanup_providers.h"
#include "app/core/theme/app_theme.h"
#include "app/core/utils/executor_await.h"
#include "app/core/utils/worker_pool.h"
#include "app/core/widgets/column_grid.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/core/widgets/tap_card.h"
#include "app/pages/build_caches/build_caches_page.h"
#include "app/pages/overview/library_route.h"
#include "channel/contract.h"
#include "channel/platform_words.h"

namespace ondrel {
namespace {

namespace wire = channel::contract;

QString word(const char* text) {
  return QString::fromUtf8(text);
}

}  // namespace

MoreCleanupPage::MoreCleanupPage(AppScope& scope, std::function<void()> onOpenBuildCaches, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      onOpenBuildCaches_(std::move(onOpenBuildCaches)),
      grid_(new ColumnGrid(16, &MoreCleanupPage::cardsAcross)) {
  setObjectName(QStringLiteral("more-cleanup-page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageContent(AppSpace::wideContent, this);
  page->addWidget(new ProductHeader(QStringLiteral("A little more room"),
                                    QStringLiteral("Your cleanup, beyond the usual places.")));

  struct Entry {
    QString title;
    QString subtitle;
    AppIconId icon;
    std::function<void()> tap;
  };
  // The handlers capture this page, so each entry can use scope_ and the private methods. Titles
  // also serve as the keys of card(), so two entries with the same title would leave the second
  // one out of its reach.
  const Entry entries[] = {
      {QStringLiteral("Downloads"), QStringLiteral("Review and move files to ") + word(platform::kWords.bin),
       AppIconId::download,
       [this] { openLibraryPage(this, scope_, DesktopLibraryCategory::large, /*downloadsOnly=*/true); }},
      {QStringLiteral("Apps"), QStringLiteral("Uninstall in ") + word(platform::kWords.systemSettings), AppIconId::apps,
       [this] { (void)openTool(wire::tool::kApps); }},
      {QStringLiteral("Build caches"), QStringLiteral("Flutter and Gradle"), AppIconId::construction,
       [this] { openBuildCaches(); }},
      {word(platform::kWords.bin), QStringLiteral("Review or restore items in ") + word(platform::kWords.inFileManager),
       AppIconId::deleteItem, [this] { (void)openTool(wire::tool::kTrash); }},
      {QStringLiteral("System storage"), QStringLiteral("Open ") + word(platform::kWords.storageSettings),
       AppIconId::storage, [this] { (void)openTool(wire::tool::kStorage); }},
  };
  for (const Entry& entry : entries) {
    auto* card = new EntryCard(entry.icon, entry.title, entry.subtitle);
    // connect() keeps its own copy of the handler, so the table may go away when the constructor
    // ends. With this page as the context object, the connection ends with the page.
    connect(card, &TapCard::tapped, this, entry.tap);
    grid_->addCell(card);
  }
  page->addWidget(grid_);
  page->column()->addStretch(1);
  layout->addWidget(page);
}

// Searches by the title on screen, so the bin's card is found under the platform's own word for
// it. The unchecked cast holds because the constructor puts nothing but EntryCard into the grid;
// another kind of cell would need a checked cast here. Gives null when no title matches.
EntryCard* MoreCleanupPage::card(const QString& title) const {
  for (QWidget* cell : grid_->cells()) {
    auto* card = static_cast<EntryCard*>(cell);
    if (card->title() == title) {
      return card;
    }
  }
  return nullptr;
}

// The tool name is taken by value because the coroutine can outlive the caller's argument. The
// cards drop the returned task, and the work still runs to its end.
QCoro::Task<> MoreCleanupPage::openTool(std::string tool) {
  // The page can be deleted while the call waits, so after the co_await the code goes through this
  // guard before it uses the page.
  QPointer<MoreCleanupPage> self = this;
  bool opened = false;
  try {
    std::shared_ptr<SystemCleanupGateway> gateway = scope_.read(systemCleanupGatewayProvider);
    // The host may take a moment (a file manager starting): the call waits on a worker.
    auto call = runOn(workerPool(), [gateway, tool] { return gateway->open(tool); });
    opened = co_await std::move(call);
  } catch (...) {
    // An exception from the provider, the worker or the gateway counts the same as an answer of
    // false.
    opened = false;
  }
  // The null test has to come first, since isVisible() needs a living page.
  if (!opened && !self.isNull() && self->isVisible()) {
    showTransientMessage(self, QString::fromUtf8(kOpenFailed), std::chrono::milliseconds(4000));
  }
}

void MoreCleanupPage::openBuildCaches() {
  // Looked up before anything is closed, while this page still has its place in the window.
  Navigator* navigator = Navigator::of(this);
  if (onOpenBuildCaches_) {
    // Back to the shell, whose own Build caches page shows: never a second copy of it.
    std::function<void()> open = onOpenBuildCaches_;
    // The callback was copied to a local first because closing the page can destroy it, and the
    // member with it. From here on no member is used.
    if (navigator != nullptr) {
      navigator->pop();
    }
    open();
    return;
  }
  // Without a callback the page is pushed on top of this one; with no navigator either, the tap
  // does nothing.
  if (navigator != nullptr) {
    navigator->push(new BuildCachesPage(scope_, {.openLocations = false, .scanRequest = 0, .active = true}),
                    QStringLiteral("Build caches"));
  }
}

}  // namespace ondrel
