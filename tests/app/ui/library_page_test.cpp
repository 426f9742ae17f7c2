// The file library page and the Applications page, headless, over the real backend and the
// real Linux native services in an isolated home: opening, the lists, keepers, selections, the
// removal review and what each state shows.

#include <gtest/gtest.h>

#include <QtCore/QThreadPool>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "app/core/controllers/desktop_providers.h"
#include "app/core/controllers/library_controller.h"
#include "app/core/controllers/local_data_providers.h"
#include "app/core/controllers/system_cleanup_providers.h"
#include "app/core/theme/app_theme.h"
#include "app/core/widgets/modal_dialog.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "app/core/widgets/scan_panel.h"
#include "app/pages/library/applications_page.h"
#include "app/pages/library/file_list_model.h"
#include "app/pages/library/file_list_view.h"
#include "app/pages/library/library_page.h"
#include "app/pages/overview/library_route.h"
#include "channel/platform_words.h"
#include "logic/library_host_fixture.h"
#include "support/process_until.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using testing::processUntil;
using testing::writeFile;
using Part = FileTileDelegate::Part;

// A file of the given logical size that takes no room on disk.
void sparseFile(const std::string& path, std::int64_t bytes) {
  // The file must exist before it can be resized, so it is written empty first. Growing it then
  // adds a range that reads as zeros without storing them, so a 600 MiB film costs a test next to
  // nothing. The cast is there because resize_file takes an unsigned size; bytes must not be
  // negative.
  writeFile(path, "");
  fs::resize_file(path, static_cast<std::uintmax_t>(bytes));
}

// Held in 64 bits because products of it outgrow 32: 5120 * kMiB is 5368709120.
constexpr std::int64_t kMiB = 1048576;

// Gives each test its own home, scope and window. Tests write files first, then walk (walkHome) or
// let a page do it (open), and call settle before reading the page, since scans and comparisons
// finish asynchronously.
class LibraryPageTest : public ::testing::Test {
protected:
  LibraryPageTest() {
    // The overrides are in place before any test reads a controller, so settings stay in memory
    // and the library works through this host's backend.
    scope->overrideWith(localStoreProvider,
                        Provider<std::shared_ptr<LocalStore>>::withValue(std::make_shared<MemoryLocalStore>()));
    scope->overrideWith(initialLocalDataProvider, Provider<LocalData>::withValue(LocalData()));
    scope->overrideWith(desktopBackendProvider, Provider<std::shared_ptr<DesktopBackend>>::withValue(host.backend));
    AppTheme::apply(navigator);
    navigator.resize(1000, 720);
    navigator.push(base);
    navigator.show();
  }
  ~LibraryPageTest() override {
    // Teardown runs from the widgets inwards: pages are popped down to the base, their deletion is
    // carried out, and then running library work may finish. Skipping the waits could let a worker
    // or a callback run into members that are already destroyed.
    while (navigator.depth() > 1) {
      navigator.pop();
    }
    // Deferred deletions are delivered explicitly, because processing events without an event loop
    // does not carry them out. A null receiver means every object with one pending.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    processUntil([&] { return !library().read().busy; });
    QThreadPool::globalInstance()->waitForDone();
  }

  DesktopLibraryController& library() { return scope->get(desktopLibraryControllerProvider); }

  // Opens the page the way the overview cards and "More cleanup" do, once its opening steps
  // (load, walk, compare) have run.
  LibraryPage* open(DesktopLibraryCategory category, bool downloadsOnly = false) {
    openLibraryPage(base, *scope, category, downloadsOnly);
    auto* page = navigator.currentWidget()->findChild<LibraryPage*>();
    // EXPECT rather than ASSERT, because the fatal form returns without a value and so works in
    // void functions alone.
    EXPECT_NE(page, nullptr);
    processUntil([&] { return page->opened(); });
    return page;
  }
  // Until the library is idle and the page lists its newest scan.
  void settle(LibraryPage* page) {
    // Idle alone is not enough: the controller can be done before the page has filled its list.
    // The extra round of events afterwards lets pending layout and paint work run before geometry
    // or visibility is read.
    processUntil([&] { return !library().read().busy && page->listShown(); });
    QApplication::processEvents();
  }
  // Grants the home folder and walks it, without comparing.
  void walkHome() {
    // The order matters: the grant has to exist before load() reads the setup, and the scan needs
    // the loaded setup. A failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_TRUE(host.grant("developer", home));
    QCoro::waitFor(library().load());
    ASSERT_TRUE(QCoro::waitFor(library().scan()));
  }
  std::string at(const char* relative) { return home + "/" + relative; }

  QString notice() {
    // An empty string means that no message is up, which tests also use to check that nothing was
    // reported.
    QWidget* message = navigator.findChild<QWidget*>(QStringLiteral("transient-message"));
    return message != nullptr ? message->findChild<QLabel*>()->text() : QString();
  }
  ModalDialog* openDialog() {
    ModalDialog* open = nullptr;
    // The dialog appears some time after the click that asks for it, so this polls. Hidden dialogs
    // are passed over, and the result stays null if none became visible, which callers check.
    processUntil([&] {
      for (auto* d : navigator.findChildren<ModalDialog*>()) {
        if (d->isVisible()) {
          open = d;
        }
      }
      return open != nullptr;
    });
    return open;
  }

  // Clicks a part of the row that shows path.
  void click(LibraryPage* page, const std::string& path, Part part) {
    // rowOf gives a negative number for a path the list does not show, for instance one hidden by
    // the minimum size.
    const int row = page->files()->rowOf(path);
    ASSERT_GE(row, 0) << path;
    const QModelIndex index = page->files()->index(row);
    // A row outside the viewport has no usable place to click, so it is scrolled into view and the
    // events are processed before its rectangle is taken.
    page->list()->scrollTo(index);
    QApplication::processEvents();
    const QRect rect = page->list()->visualRect(index);
    // The delegate that lays out the parts also says where they are, so the click follows any
    // change of layout. It goes to the viewport, which is the widget that receives an item view's
    // mouse events.
    const QPoint point = FileTileDelegate::partRect(page->list(), rect, index, part).center();
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, point);
  }
  std::set<std::string> selection(LibraryPage* page) {
    // Copied into an ordered set so that comparisons don't depend on the order in which rows were
    // ticked.
    return {page->files()->selection().begin(), page->files()->selection().end()};
  }
  // The texts of the list's rows, headings included.
  QStringList rows(LibraryPage* page) {
    QStringList out;
    for (int row = 0; row < page->files()->rowCount(); ++row) {
      out << page->files()->index(row).data().toString();
    }
    return out;
  }

  // The order of these members matters. home refers into host and scope takes its messenger, so
  // host comes first; on destruction the navigator goes before the scope, and the scope before the
  // host.
  testing::LibraryHost host;
  const std::string& home = host.home;
  std::unique_ptr<AppScope> scope = std::make_unique<AppScope>(host.messenger);
  Navigator navigator;
  QWidget* base = new QWidget;
};

TEST_F(LibraryPageTest, OpeningDuplicatesWithASavedUncheckedScanComparesAtOnce) {
  const std::string same(4096, 's');
  writeFile(at("Documents/report.pdf"), same);
  writeFile(at("Pictures/report copy.pdf"), same);
  // Same size as the matching pair but other bytes: it must stay out of the group, so a match by
  // size alone would fail the counts below.
  writeFile(at("Music/other.bin"), std::string(4096, 'o'));
  walkHome();
  ASSERT_FALSE(library().read().scan->duplicatesChecked());

  LibraryPage* page = open(DesktopLibraryCategory::duplicates);
  settle(page);
  EXPECT_TRUE(library().read().scan->duplicatesChecked());
  EXPECT_EQ(page->header()->titleLabel()->text(), "Duplicate files");

  // While comparing again, every state finds the page's buttons locked and the panel shown.
  std::vector<bool> lockedWhileBusy;
  // The page's state is sampled on every change while the library is busy, because the locked
  // buttons are gone again by the time settle returns.
  library().watch(page, [&] {
    if (library().read().busy) {
      lockedWhileBusy.push_back(!page->compareButton()->isEnabled() && !page->refreshButton()->isEnabled() &&
                                !page->extraCopiesButton()->isEnabled() && !page->activityPanel()->isHidden());
    }
  });
  page->compareButton()->click();
  settle(page);
  // Without this check the next one would pass on an empty list, that is, if the library had never
  // been seen busy.
  EXPECT_FALSE(lockedWhileBusy.empty());
  EXPECT_EQ(std::count(lockedWhileBusy.begin(), lockedWhileBusy.end(), false), 0);
  // One heading and two copies. The subtitle counts both copies, the keeper included: 2 × 4096
  // bytes is 8.0 KiB.
  EXPECT_EQ(page->files()->rowCount(), 3);
  EXPECT_EQ(rows(page)[0], "Matching files · 2");
  EXPECT_EQ(page->header()->subtitle(), "2 files · 8.0 KiB");
  EXPECT_EQ(page->compareButton()->text(), "Compare again");
  EXPECT_TRUE(page->extraCopiesButton()->isVisibleTo(page));
  EXPECT_TRUE(page->refreshButton()->isVisibleTo(page));
  EXPECT_FALSE(page->chooseButton()->isVisibleTo(page));
  EXPECT_TRUE(page->savedScanLabel()->text().startsWith("Saved scan · "));
  EXPECT_TRUE(page->activityPanel()->isHidden());
  EXPECT_EQ(page->emptyTitle(), "");
  // The duplicates review has no size filter at all, so the box is null rather than hidden.
  EXPECT_EQ(page->minimumSizeBox(), nullptr);

  // The title bar's information button explains the review.
  page->aboutButton()->click();
  auto* sheet = navigator.findChild<InformationSheet*>();
  ASSERT_NE(sheet, nullptr);
  QStringList texts;
  for (auto* label : sheet->findChildren<QLabel*>()) {
    texts << label->text();
  }
  EXPECT_TRUE(texts.contains("Duplicate files"));
  EXPECT_TRUE(texts.contains(LibraryPage::aboutText(DesktopLibraryCategory::duplicates)));
  EXPECT_EQ(page->aboutButton()->accessibleName(), "About this review");
  sheet->close();
}

TEST_F(LibraryPageTest, WithoutAScanOrAccessNothingIsWalked) {
  struct Case {
    DesktopLibraryCategory category;
    bool downloadsOnly;
    const char* title;
    const char* choose;
  };
  const Case cases[] = {
      {DesktopLibraryCategory::duplicates, false, "Duplicate files", "Choose folder"},
      {DesktopLibraryCategory::large, false, "Large files", "Choose folder"},
      {DesktopLibraryCategory::large, true, "Downloads", "Choose Downloads"},
  };
  std::vector<std::string> stages;
  // Watched through the navigator, not a page, since each round pops its page and the record has
  // to span all three cases.
  library().watch(&navigator, [&] { stages.push_back(library().read().stage); });
  for (const Case& c : cases) {
    LibraryPage* page = open(c.category, c.downloadsOnly);
    settle(page);
    EXPECT_EQ(page->header()->titleLabel()->text(), c.title);
    EXPECT_EQ(page->header()->subtitle(), "Your review starts here.");
    EXPECT_EQ(page->emptyTitle(), "Allow access to start");
    EXPECT_EQ(page->chooseButton()->text(), c.choose);
    EXPECT_TRUE(page->chooseButton()->isVisibleTo(page));
    EXPECT_FALSE(page->refreshButton()->isVisibleTo(page));
    EXPECT_FALSE(page->compareButton()->isVisibleTo(page));
    EXPECT_FALSE(page->savedScanLabel()->isVisibleTo(page));
    navigator.pop();
  }
  // The stage is compared by its exact text. If the controller's wording changes, this has to
  // change with it, or the check passes without proving anything.
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "Scanning files & applications"), 0);
  EXPECT_FALSE(library().read().scan);
}

TEST_F(LibraryPageTest, KeepersAndExtraCopies) {
  const std::string same(2048, 'k');
  // Created in this order: the first is the oldest copy, so the default keeper.
  writeFile(at("Documents/a.bin"), same);
  writeFile(at("Pictures/b.bin"), same);
  writeFile(at("Music/c.bin"), same);
  // Despite their names these two hold the same 3000 bytes, so they form a second group beside the
  // three 2048-byte copies.
  writeFile(at("Videos/solo-1.bin"), std::string(3000, '1'));
  writeFile(at("Videos/solo-2.bin"), std::string(3000, '1'));
  walkHome();
  QCoro::waitFor(library().checkDuplicates());
  ASSERT_EQ(library().read().scan->groups().size(), 2u);
  LibraryPage* page = open(DesktopLibraryCategory::duplicates);
  settle(page);
  const std::string a = at("Documents/a.bin"), b = at("Pictures/b.bin"), c = at("Music/c.bin");
  EXPECT_TRUE(page->files()->isKeeper(page->files()->rowOf(a)));

  // The keeper's box cannot be ticked; another's can.
  click(page, a, Part::checkBox);
  click(page, b, Part::checkBox);
  EXPECT_EQ(selection(page), std::set<std::string>{b});
  EXPECT_EQ(page->selectionBar()->summary(), "1 selected · 2.0 KiB");
  EXPECT_TRUE(page->selectionBar()->isVisibleTo(page));

  // Keeping the selected copy unselects it; extra copies then are all the others.
  click(page, b, Part::keeper);
  EXPECT_TRUE(selection(page).empty());
  EXPECT_TRUE(page->selectionBar()->isHidden());
  EXPECT_TRUE(page->files()->isKeeper(page->files()->rowOf(b)));
  EXPECT_FALSE(page->files()->isKeeper(page->files()->rowOf(a)));
  page->extraCopiesButton()->click();
  // A sum of 2 means that both a and c are selected. The former keeper a is an extra copy like any
  // other now.
  EXPECT_EQ(selection(page).count(a) + selection(page).count(c), 2u);
  EXPECT_EQ(selection(page).count(b), 0u);
  EXPECT_EQ(selection(page).size(), 3u);  // and one copy of the other group

  // "Deselect all" empties the selection; a refresh keeps the choice of keeper.
  page->selectionBar()->deselectButton()->click();
  EXPECT_TRUE(selection(page).empty());
  page->refreshButton()->click();
  settle(page);
  // A refresh walks the folders again, yet the result must come back compared, and the keeper
  // picked by hand must win over the default, which would be a again.
  EXPECT_TRUE(library().read().scan->duplicatesChecked());
  EXPECT_TRUE(page->files()->isKeeper(page->files()->rowOf(b)));
}

TEST_F(LibraryPageTest, TheSelectionBarLinesUpWithThePageAtEveryWidth) {
  writeFile(at("Documents/a.bin"), std::string(2048, 'k'));
  writeFile(at("Pictures/b.bin"), std::string(2048, 'k'));
  walkHome();
  QCoro::waitFor(library().checkDuplicates());
  LibraryPage* page = open(DesktopLibraryCategory::duplicates);
  settle(page);
  // The bar is hidden while nothing is selected, so something has to be selected before it can be
  // measured.
  page->selectExtraCopies();
  ASSERT_TRUE(page->selectionBar()->isVisibleTo(page));
  auto* summary = page->selectionBar()->findChild<QLabel*>();
  ASSERT_NE(summary, nullptr);
  // Narrow and wide windows: the body is 640 or 1120 pixels wide, centred.
  for (int width : {800, 1280}) {
    navigator.resize(width, 720);
    // A resize takes effect through events, so positions are read only once the window really has
    // the new width.
    processUntil([&] { return page->header()->width() > 0 && page->window()->width() == width; });
    QApplication::processEvents();
    // Everything is mapped to the page's coordinates, as the header and the bar's widgets have
    // different parents.
    const QRect header(page->header()->mapTo(page, QPoint(0, 0)), page->header()->size());
    const QPoint summaryAt = summary->mapTo(page, QPoint(0, 0));
    const QPoint reviewAt = page->selectionBar()->reviewButton()->mapTo(page, QPoint(0, 0));
    EXPECT_EQ(summaryAt.x(), header.left()) << width;
    // QRect::right() is the last pixel inside, left + width - 1, hence the - 1 here. With a left
    // edge of 80 and a width of 640, both sides are 719.
    EXPECT_EQ(reviewAt.x() + page->selectionBar()->reviewButton()->width() - 1, header.right()) << width;
  }
}

TEST_F(LibraryPageTest, ACopyThatCannotGoToTheBinIsKeptByDefault) {
  const std::string same(1024, 'n');
  writeFile(at("Documents/first.bin"), same);
  writeFile(at("Pictures/stuck.bin"), same);
  ASSERT_TRUE(host.grant("developer", home));
  {
    // An earlier session walked and compared; its host found the second copy unremovable (as it
    // does for a file it may not move).
    DesktopLibraryController earlier(*scope, scope->read(libraryGatewayProvider));
    QCoro::waitFor(earlier.load());
    ASSERT_TRUE(QCoro::waitFor(earlier.scan()));
    QCoro::waitFor(earlier.checkDuplicates());
    const DesktopLibraryScan& scan = *earlier.read().scan;
    ASSERT_EQ(scan.groups().size(), 1u);
    std::vector<DesktopFileEntry> entries = scan.entries();
    for (DesktopFileEntry& entry : entries) {
      // Every entry is set, not just one: first.bin can go to the bin and stuck.bin cannot.
      entry.canTrash = entry.path != at("Pictures/stuck.bin");
    }
    host.backend->saveLibrary(scan.copy({.entries = entries}));
  }

  LibraryPage* page = open(DesktopLibraryCategory::duplicates);
  settle(page);
  // first.bin was written first and would be the keeper by age. A copy that cannot be removed
  // takes precedence, which leaves first.bin as the extra copy.
  EXPECT_TRUE(page->files()->isKeeper(page->files()->rowOf(at("Pictures/stuck.bin"))));
  page->extraCopiesButton()->click();
  EXPECT_EQ(selection(page), std::set<std::string>{at("Documents/first.bin")});
}

TEST_F(LibraryPageTest, ChangingTheMinimumSizeClearsTheSelection) {
  sparseFile(at("Videos/film.mkv"), 600 * kMiB);
  sparseFile(at("Documents/disk.img"), 150 * kMiB);
  writeFile(at("Documents/small.txt"), "small");
  walkHome();
  LibraryPage* page = open(DesktopLibraryCategory::large);
  settle(page);
  QStringList sizes;
  for (int i = 0; i < page->minimumSizeBox()->count(); ++i) {
    sizes << page->minimumSizeBox()->itemText(i);
  }
  EXPECT_EQ(sizes, QStringList({"100.0 MiB", "500.0 MiB", "1.0 GiB", "5.0 GiB"}));
  EXPECT_EQ(rows(page), QStringList({"film.mkv", "disk.img"}));
  // 600 + 150 MiB, counted by logical size although the files are sparse. small.txt is below the
  // first limit of 100 MiB and is not counted.
  EXPECT_EQ(page->header()->subtitle(), "2 files · 750.0 MiB");

  click(page, at("Videos/film.mkv"), Part::checkBox);
  ASSERT_EQ(selection(page).size(), 1u);
  page->minimumSizeBox()->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // test emits it to act as one. Index 1 is 500.0 MiB, which leaves the 600 MiB film.
  Q_EMIT page->minimumSizeBox()->activated(1);
  settle(page);
  EXPECT_TRUE(selection(page).empty());
  EXPECT_EQ(rows(page), QStringList({"film.mkv"}));
  EXPECT_EQ(page->header()->subtitle(), "1 file · 600.0 MiB");

  // 5120 MiB is the 5.0 GiB choice, above both files, so the list turns into its empty state.
  page->setMinimumBytes(5120 * kMiB);
  settle(page);
  EXPECT_EQ(page->emptyTitle(), "No matching items");
}

TEST_F(LibraryPageTest, AWholeGroupSelectedIsRefusedWithoutADialog) {
  const std::string same(512, 'w');
  writeFile(at("Documents/w1"), same);
  writeFile(at("Pictures/w2"), same);
  walkHome();
  QCoro::waitFor(library().checkDuplicates());
  LibraryPage* page = open(DesktopLibraryCategory::duplicates);
  settle(page);
  // A selection the boxes cannot make (the keeper's box is locked), as a new scan can leave it.
  page->files()->replaceSelection({at("Documents/w1"), at("Pictures/w2")});
  // review() is awaited directly rather than through the button, so the refusal is complete when
  // the notice is read. It has to come before any dialog, and both files must still be there.
  QCoro::waitFor(page->review());
  EXPECT_EQ(notice(), LibraryPage::kWholeGroup);
  EXPECT_TRUE(navigator.findChildren<ModalDialog*>().isEmpty());
  EXPECT_TRUE(fs::exists(at("Documents/w1")));
  EXPECT_TRUE(fs::exists(at("Pictures/w2")));
}

TEST_F(LibraryPageTest, TheDownloadsReviewListsEverySizeOfDownloadsOnly) {
  sparseFile(at("Downloads/installer.iso"), 200 * kMiB);
  writeFile(at("Downloads/notes.txt"), "a few bytes");
  sparseFile(at("Videos/film.mkv"), 300 * kMiB);
  LibraryPage* page = open(DesktopLibraryCategory::large, /*downloadsOnly=*/true);
  settle(page);
  EXPECT_EQ(page->chooseButton()->text(), "Choose Downloads");
  EXPECT_EQ(page->minimumSizeBox()->currentText(), "All sizes");

  // "Choose Downloads", then "Add folder" for the whole home: only the Downloads area shows.
  host.pick = at("Downloads");
  page->chooseButton()->click();
  settle(page);
  EXPECT_EQ(rows(page), QStringList({"installer.iso", "notes.txt"}));
  ASSERT_TRUE(page->addFolderButton()->isVisibleTo(page));
  host.pick = home;
  page->addFolderButton()->click();
  settle(page);
  // Downloads now lies inside two granted folders, yet its two files are counted once: with the
  // film that makes 3 entries, not 5. The film is in the scan but stays out of this page's rows.
  EXPECT_EQ(library().read().scan->entries().size(), 3u);
  EXPECT_EQ(rows(page), QStringList({"installer.iso", "notes.txt"}));
  EXPECT_EQ(page->header()->titleLabel()->text(), "Downloads");
}

TEST_F(LibraryPageTest, AKeptCopyChangedAfterTheCheckKeepsItsDuplicate) {
  const std::string same(4096, 'c');
  writeFile(at("Documents/keep.bin"), same);
  writeFile(at("Pictures/drop.bin"), same);
  walkHome();
  QCoro::waitFor(library().checkDuplicates());
  LibraryPage* page = open(DesktopLibraryCategory::duplicates);
  settle(page);
  // keep.bin is the default keeper already, as the older copy; clicking makes the choice explicit.
  click(page, at("Documents/keep.bin"), Part::keeper);
  page->extraCopiesButton()->click();
  ASSERT_EQ(selection(page), std::set<std::string>{at("Pictures/drop.bin")});
  // Rewritten with the same length and other bytes, so the size does not give the change away.
  // Removing drop.bin now would lose the last copy of the compared content.
  writeFile(at("Documents/keep.bin"), std::string(4096, 'C'));

  page->selectionBar()->reviewButton()->click();
  ModalDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Remove 1 file?");
  dialog->actions().back()->click();  // "Move to Trash"
  // Waiting for idle alone could end before the removal has begun, so the recorded failure is
  // awaited as well.
  processUntil([&] { return !library().read().failures.empty() && !library().read().busy; });
  settle(page);

  EXPECT_TRUE(fs::exists(at("Pictures/drop.bin")));
  EXPECT_TRUE(selection(page).empty());
  EXPECT_EQ(page->messageLabel()->text(), "0 moved to Trash. 1 could not be removed completely.");
  ASSERT_TRUE(page->keptSection()->isVisibleTo(page));
  EXPECT_TRUE(page->keptList()->isHidden());
  page->keptToggle()->click();
  EXPECT_FALSE(page->keptList()->isHidden());
  ASSERT_EQ(page->keptList()->count(), 1);
  // The entry names drop.bin, the file that was to be removed and was kept, although the one that
  // changed is keep.bin.
  EXPECT_EQ(page->keptList()->item(0)->text(), "drop.bin\nThis file changed. Refresh before removing it.");
}

TEST_F(LibraryPageTest, KeyboardAndAssistiveTechnologyReachEveryRowAction) {
  const std::string same(300, 'y');
  writeFile(at("Documents/y1"), same);
  writeFile(at("Pictures/y2"), same);
  walkHome();
  QCoro::waitFor(library().checkDuplicates());
  LibraryPage* page = open(DesktopLibraryCategory::duplicates);
  settle(page);
  FileListView* list = page->list();
  const int keeperRow = page->files()->rowOf(at("Documents/y1"));
  const int otherRow = page->files()->rowOf(at("Pictures/y2"));
  ASSERT_TRUE(page->files()->isKeeper(keeperRow));

  // Tab reaches the list; Space ticks the current row, K keeps it.
  list->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(list->focusPolicy() & Qt::TabFocus);
  // The keys act on the current row, so it is set before each of them is tried.
  list->setCurrentIndex(page->files()->index(otherRow));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(selection(page), std::set<std::string>{at("Pictures/y2")});
  // K on a ticked row does what its keeper button does: the row loses its tick and becomes the
  // keeper. From here on keeperRow is the row of an ordinary copy.
  QTest::keyClick(list, Qt::Key_K);
  EXPECT_TRUE(selection(page).empty());
  EXPECT_TRUE(page->files()->isKeeper(otherRow));

  // Each row is a named, checkable item; its keeper and file manager actions are in its menu.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Name), "Duplicate files");
  QAccessibleInterface* cell = nullptr;
  // The cell is looked up by name, since headings are rows too and its position among the children
  // is not fixed here.
  for (int i = 0; i < face->childCount(); ++i) {
    QAccessibleInterface* child = face->child(i);
    if (child != nullptr && child->text(QAccessible::Name) == "y1") {
      cell = child;
    }
  }
  ASSERT_NE(cell, nullptr);
  // y1 can be ticked because y2 has just become the keeper.
  EXPECT_TRUE(cell->state().checkable);
  EXPECT_FALSE(cell->state().checked);
  EXPECT_TRUE(cell->text(QAccessible::Description).endsWith(QString::fromStdString(at("Documents/y1"))));

  list->setCurrentIndex(page->files()->index(keeperRow));
  // The test goes on while the menu is open, so the page must show it without blocking; a menu run
  // in its own event loop would hold this call until it was closed.
  QTest::keyClick(list, Qt::Key_Menu);
  auto* menu = list->findChild<QMenu*>(QStringLiteral("file-row-menu"));
  ASSERT_NE(menu, nullptr);
  QStringList actions;
  for (QAction* action : menu->actions()) {
    actions << action->text();
  }
  const QString reveal = QStringLiteral("Show in ") + QString::fromUtf8(platform::kWords.fileManager);
  EXPECT_EQ(actions, QStringList({"Select", "Keep this copy", reveal}));
  // The second action, as the list just compared shows. It makes y1 the keeper again.
  menu->actions()[1]->trigger();
  menu->close();
  EXPECT_TRUE(page->files()->isKeeper(keeperRow));

  // A file gone since the walk cannot be shown: the notice says so.
  fs::remove(at("Pictures/y2"));
  QCoro::waitFor(page->reveal(otherRow));
  EXPECT_EQ(notice(), LibraryPage::kRevealFailed);
}

// Stands in for the system's settings, which a test must not start.
class ScriptedSettings final : public SystemCleanupGateway {
public:
  bool open(const std::string& tool) override {
    // Recorded before the answer is given, so that a call that throws counts too.
    asked.push_back(tool);
    if (!answer) {
      throw std::runtime_error("no settings");
    }
    return *answer;
  }
  // No value makes open() throw; otherwise this is what it returns. Set it before each call.
  std::optional<bool> answer;
  std::vector<std::string> asked;
};

TEST_F(LibraryPageTest, TheApplicationsPageOpensTheSystemSettingsOrSaysWhere) {
  auto settings = std::make_shared<ScriptedSettings>();
  // Replaced before the page opens, so its button reaches the script and not the real settings.
  // The test keeps a share of the pointer to change the answer between calls.
  scope->overrideWith(systemCleanupGatewayProvider,
                      Provider<std::shared_ptr<SystemCleanupGateway>>::withValue(settings));
  openLibraryPage(base, *scope, DesktopLibraryCategory::apps);
  auto* page = navigator.currentWidget()->findChild<ApplicationsPage*>();
  ASSERT_NE(page, nullptr);
  QStringList texts;
  for (auto* label : navigator.currentWidget()->findChildren<QLabel*>()) {
    texts << label->text();
  }
  EXPECT_TRUE(texts.contains("Applications"));
  EXPECT_TRUE(texts.contains("Installed apps"));
  EXPECT_TRUE(texts.contains(ApplicationsPage::text()));
  EXPECT_EQ(page->openButton()->text(), "Open installed apps");
  const QString where = QStringLiteral("Open ") + QString::fromUtf8(platform::kWords.systemSettings) +
                        QStringLiteral(" → Apps → Installed apps.");
  EXPECT_EQ(ApplicationsPage::fallbackNotice(), where);

  struct Case {
    const char* name;
    std::optional<bool> answer;  // none: the call fails
    QString notice;
  };
  // Both a false answer and an exception must end in the same advice on where to look; success
  // shows no message at all.
  const Case cases[] = {{"opened", true, ""}, {"answered false", false, where}, {"failed", std::nullopt, where}};
  for (const Case& c : cases) {
    settings->answer = c.answer;
    QCoro::waitFor(page->openInstalledApps());
    EXPECT_EQ(notice(), c.notice) << c.name;
    // Removed so that the next case cannot read this one's message. After a success there is none,
    // and deleting null does nothing.
    delete navigator.findChild<QWidget*>(QStringLiteral("transient-message"));
  }
  // One request per case, the failed one included, each naming the same tool.
  EXPECT_EQ(settings->asked, (std::vector<std::string>{"apps", "apps", "apps"}));
  // Nothing is loaded or walked for it.
  EXPECT_FALSE(library().read().scan);
  EXPECT_FALSE(library().read().busy);
}

}  // namespace
}  // namespace ondrel
