#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace ondrel {

enum class DesktopRemovalChoice { trash, permanent };

// The texts of the two confirmation dialogs, built once for both the dialogs and their callers.
struct RemovalDialogTexts {
  static QString firstTitle(std::int64_t count, const QString& unit);
  static QString firstText(bool allowPermanent, std::int64_t bytes, const std::optional<QString>& note);
  static QString secondTitle(std::int64_t count, const QString& unit);
  static QString secondText(std::int64_t bytes);
  static QString trashLabel();
  static constexpr const char* kPermanentLabel = "Delete permanently";
};

// Every removal passes through here before anything is moved or deleted. The first dialog offers
// the bin and, when allowed, permanent deletion; permanent deletion is asked a second time.
// Answers nothing when the user cancels either dialog or the context goes away meanwhile.
QCoro::Task<std::optional<DesktopRemovalChoice>> chooseDesktopRemoval(QWidget* context, bool allowPermanent,
                                                                      std::int64_t bytes, std::int64_t count,
                                                                      std::optional<QString> note, QString unit);

}  // namespace ondrel
