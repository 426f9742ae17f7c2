/*
 * Fills a sheet with one row for each saved folder and, below them, the buttons that add another.
 * Nothing here changes the folders itself: a click hands an Operation to the shared SheetContext,
 * which closes the sheet and starts that coroutine on the controller. The context is created
 * before the sheet, because the buttons need it first, and gets its sheet pointer last. The rows
 * are a snapshot of the state read on entry and are not refreshed while the sheet is open.
 */
#include "app/pages/build_caches/location_sheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

#include <QCoro/QCoroTask>

#include "app/core/controllers/build_caches_controller.h"
#include "app/core/widgets/controls.h"
#include "app/core/widgets/overlays.h"
#include "app/core/widgets/page_parts.h"
#include "paths/path_rules.h"

namespace ondrel {
namespace {

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString rowTitle(const DesktopLocation& location) {
  if (location.kind == DesktopLocation::kDeveloper) {
    return QStringLiteral("Home folder");
  }
  if (location.kind == DesktopLocation::kApplications) {
    return QStringLiteral("Applications");
  }
  // A path with no last name is shown whole, so the row still has a title.
  const std::string name = path_rules::native::lastName(location.path);
  return fromUtf8(name.empty() ? location.path : name);
}

QString rowSubtitle(const DesktopLocation& location) {
  return location.available ? fromUtf8(location.path) : QStringLiteral("Reconnect access\n") + fromUtf8(location.path);
}

using Operation = std::function<QCoro::Task<>(BuildCachesController&)>;

// The sheet once it exists, and the controller while it lives (the page may go first).
struct SheetContext {
  // Both pointers turn null when their object is destroyed, so a late click finds nothing to close
  // or call instead of a dangling address.
  QPointer<InformationSheet> sheet;
  QPointer<BuildCachesController> controller;

  // Closes the sheet, then runs the operation.
  void run(const Operation& operation) const {
    if (sheet) {
      sheet->close();
    }
    if (controller) {
      // The task is not awaited here; the controller is the context of the connection, and the
      // empty callback means that no result is used.
      QCoro::connect(operation(*controller), controller.data(), [] {});
    }
  }
};

}  // namespace

InformationSheet* showLocationSheet(QWidget* anchor, BuildCachesController& controller) {
  const BuildCachesState& state = controller.read();
  // Each handler captures this pointer by value, so the context lives as long as the last
  // connection that uses it.
  auto context = std::make_shared<SheetContext>();
  context->controller = &controller;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(makeLabel(QStringLiteral("Folder access is saved. Add another folder to include it in scans."),
                              TextStyle::bodyMedium, TextTone::muted));

  for (const DesktopLocation& location : state.locations) {
    auto* row = new ListEntry(location.kind == DesktopLocation::kDeveloper ? AppIconId::home : AppIconId::folder,
                              rowTitle(location), rowSubtitle(location), false);
    row->setObjectName(QStringLiteral("location-") + fromUtf8(location.id));
    row->setAccessibleDescription(rowSubtitle(location));
    auto* remove = iconButton(AppIconId::close, QStringLiteral("Remove access"));
    remove->setObjectName(QStringLiteral("remove-access"));
    row->layout()->addWidget(remove);
    column->addWidget(row);
    // Tapping a reachable folder does nothing, so its row is taken out of the focus chain; only an
    // unreachable one reconnects on a tap.
    if (location.available) {
      row->setFocusPolicy(Qt::NoFocus);
    } else {
      QObject::connect(row, &ListEntry::tapped, row, [context, location] {
        context->run([location](BuildCachesController& c) { return c.reconnect(location); });
      });
    }
    // The handler owns a copy of the id and does not depend on the state read above.
    QObject::connect(remove, &QPushButton::clicked, row, [context, id = location.id] {
      context->run([id](BuildCachesController& c) { return c.forget(id); });
    });
  }

  std::vector<std::pair<QPushButton*, Operation>> actions;
  if (!state.hasAvailable(DesktopLocation::kDeveloper)) {
    auto* home = filledButton(QStringLiteral("Choose home folder"), AppIconId::home);
    home->setObjectName(QStringLiteral("choose-home-folder"));
    // These lambdas capture nothing on purpose to note: a coroutine's frame does not keep a
    // lambda's captures alive, so whatever it needs after a suspension must come in as a
    // parameter.
    actions.emplace_back(home, [](BuildCachesController& c) -> QCoro::Task<> {
      auto granting = c.grant(true);
      co_await std::move(granting);
    });
  }
  auto* project = outlinedButton(QStringLiteral("Add project folder"), AppIconId::folder);
  project->setObjectName(QStringLiteral("add-project-folder"));
  actions.emplace_back(project, [](BuildCachesController& c) -> QCoro::Task<> {
    auto granting = c.grant(false);
    co_await std::move(granting);
  });
  auto* files = textButton(QStringLiteral("Add folder"));
  files->setObjectName(QStringLiteral("add-folder"));
  actions.emplace_back(files, [](BuildCachesController& c) { return c.addLibraryFolder(); });
  column->addSpacing(4);
  for (auto& [button, run] : actions) {
    button->setAccessibleName(button->text());
    column->addWidget(button);
    // The init capture copies the operation into the handler, since the actions vector ends with
    // this function.
    QObject::connect(button, &QPushButton::clicked, button, [context, run = run] { context->run(run); });
  }

  InformationSheet* sheet = showInformationSheet(anchor, content, QStringLiteral("Saved folders"));
  sheet->setObjectName(QStringLiteral("location-sheet"));
  context->sheet = sheet;
  // Every action closes the sheet; Escape or a tap beside it closes it without one.
  if (auto* done = sheet->findChild<QPushButton*>(QStringLiteral("information-sheet-done"))) {
    done->hide();
  }
  return sheet;
}

}  // namespace ondrel
