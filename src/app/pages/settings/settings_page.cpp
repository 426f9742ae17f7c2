/*
 * Builds the Settings page once, in the constructor, as a single column holding the save notice, a
 * folder panel, a privacy panel and a version line. Afterwards the page itself changes only the
 * saved access entry: a watch on the folder access provider calls refreshFolders, which rewrites
 * the entry's subtitle and enabled state. Taps on that entry and on the privacy button lead to
 * openSavedAccess and openPrivacy.
 */
#include "app/pages/settings/settings_page.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/core/widgets/controls.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/pages/build_caches/build_caches_page.h"
#include "app/pages/settings/folder_access.h"
#include "app/pages/settings/local_save_notice.h"
#include "channel/platform_words.h"

namespace ondrel {
namespace {

constexpr int kSettingsWidth = 920;

// Builds a new widget without a parent on each call, for openPrivacy to hand to the sheet. The
// device and bin wording comes from platform::kWords, so the sentences here must read correctly
// around those words.
QWidget* privacyText() {
  auto* text = new QWidget;
  auto* column = new QVBoxLayout(text);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(makeLabel(QStringLiteral("File analysis stays on this ") +
                                  QString::fromUtf8(platform::kWords.device) +
                                  QStringLiteral(". Your scan index and chosen folders are saved locally. No file "
                                                 "contents are uploaded to Ondrel."),
                              TextStyle::bodyMedium, TextTone::muted));
  column->addWidget(makeLabel(QString::fromUtf8(platform::kWords.binNote) +
                                  QStringLiteral(" Permanent deletion cannot be undone. Last-opened history may be "
                                                 "unavailable."),
                              TextStyle::bodyMedium, TextTone::muted));
  return text;
}

}  // namespace

// The prompt to choose a folder depends on the list being empty, not on the count: saved locations
// that are all unavailable give "0 connected locations".
QString SettingsPage::savedAccessSubtitle(const std::vector<DesktopLocation>& locations) {
  if (locations.empty()) {
    return QStringLiteral("Choose a folder to get started.");
  }
  // Only available locations count, so three saved ones with one unavailable give "2 connected
  // locations", and a count of exactly 1 takes the singular.
  const auto available = std::count_if(locations.begin(), locations.end(), [](const auto& l) { return l.available; });
  return QStringLiteral("%1 connected %2").arg(available).arg(available == 1 ? "location" : "locations");
}

SettingsPage::SettingsPage(AppScope& scope, QWidget* parent)
    : QWidget(parent),
      scope_(scope),
      savedAccess_(new ListEntry(AppIconId::folder, QStringLiteral("Saved access"), {}, true)) {
  setObjectName(QStringLiteral("settings-screen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new PageContent(kSettingsWidth, this);
  page->addWidget(new ProductHeader(QStringLiteral("Settings")));
  page->addWidget(new LocalSaveNotice(scope));

  auto* folders = new ProductPanel(8);
  folders->content()->setContentsMargins(8, 16, 8, 8);
  auto* foldersTitle = makeLabel(QStringLiteral("Folders"), TextStyle::titleLarge);
  // Adds 16 on each side to the panel's own 8, so the title is inset further than the entry below
  // it.
  foldersTitle->setContentsMargins(16, 0, 16, 0);
  folders->addWidget(foldersTitle);
  savedAccess_->setObjectName(QStringLiteral("saved-access"));
  folders->addWidget(savedAccess_);
  page->addWidget(folders);

  auto* privacy = new ProductPanel(8);
  privacy->content()->setContentsMargins(8, 16, 8, 12);
  auto* privacyTitle = makeLabel(QStringLiteral("Privacy & control"), TextStyle::titleLarge);
  privacyTitle->setContentsMargins(16, 0, 16, 0);
  privacy->addWidget(privacyTitle);
  auto* statement = new QWidget;
  auto* row = new QHBoxLayout(statement);
  row->setContentsMargins(16, 8, 16, 0);
  row->setSpacing(16);
  row->addWidget(new AppIcon(AppIconId::lock, 22), 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addWidget(
      makeLabel(QStringLiteral("Files are processed on this ") + QString::fromUtf8(platform::kWords.device),
                TextStyle::titleMedium));
  lines->addWidget(makeLabel(QStringLiteral("You choose every removal."), TextStyle::bodySmall, TextTone::muted));
  auto* readMore = textButton(QStringLiteral("Read about privacy"));
  readMore->setObjectName(QStringLiteral("read-about-privacy"));
  readMore->setStyleSheet(QStringLiteral("padding-left: 0px;"));
  lines->addSpacing(4);
  lines->addWidget(readMore, 0, Qt::AlignLeft);
  row->addLayout(lines, 1);
  privacy->addWidget(statement);
  page->addWidget(privacy);

  page->addWidget(makeLabel(QStringLiteral("Ondrel 0.13.0"), TextStyle::bodySmall, TextTone::muted));
  // The stretch takes the spare height, so the panels stay at the top of a tall window.
  page->column()->addStretch(1);
  layout->addWidget(page);

  connect(savedAccess_, &ListEntry::tapped, this, &SettingsPage::openSavedAccess);
  connect(readMore, &QPushButton::clicked, this, &SettingsPage::openPrivacy);
  // The watch covers later changes; the direct call after it fills the entry in at once, even if
  // no change ever comes.
  scope_.get(libraryFolderAccessProvider).watch(this, [this] { refreshFolders(); });
  refreshFolders();
}

void SettingsPage::refreshFolders() {
  const FolderAccess& access = scope_.read(libraryFolderAccessProvider);
  savedAccess_->setSubtitle(savedAccessSubtitle(access.locations));
  savedAccess_->setEnabled(!access.busy);
}

// Reads the busy flag afresh instead of relying on the entry being disabled, so a tap that arrives
// while the library is busy opens nothing.
void SettingsPage::openSavedAccess() {
  if (scope_.read(libraryFolderAccessProvider).busy) {
    return;
  }
  // Without a Navigator around this page the tap has no effect. The pushed page gets the same
  // scope, so both work on the same state.
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->push(new BuildCachesPage(scope_, {.openLocations = true, .scanRequest = 0, .active = true}),
                    QStringLiteral(""));
  }
}

void SettingsPage::openPrivacy() {
  showInformationSheet(this, privacyText(), QStringLiteral("Your privacy"));
}

}  // namespace ondrel
