#pragma once

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <cstdint>
#include <optional>
#include <utility>

#include "logic/common/scan_activity.h"

class QVBoxLayout;

namespace ondrel {

// What the activity panel draws; it keeps nothing else.
struct ScanPanelInput {
  QString title = {};
  std::optional<ScanActivity> activity = std::nullopt;
  std::int64_t processed = 0;
  std::optional<std::int64_t> total = std::nullopt;
  bool stoppable = false;  // shows the stop button, which emits stopRequested
  QString stopLabel = {};
  QString unit = {};  // plural
  bool indeterminate = false;
  // Set by runs that count bytes: the bar then follows bytes rather than items, which tells a
  // run of a few large files from one of many small ones.
  std::int64_t bytesDone = 0;
  std::optional<std::int64_t> bytesTotal = std::nullopt;
  // Added to the count line: TimeLeftEstimate::text() of the run (" · about 40 s left").
  QString timeLeft = {};
};

// The progress of a running scan, walk, comparison or removal: the title with the stop button,
// a progress bar, the counts and the most recent paths.
class DesktopScanPanel final : public QFrame {
  Q_OBJECT

public:
  explicit DesktopScanPanel(QWidget* parent = nullptr);

  void setInput(const ScanPanelInput& input);

  // The bar runs without a value when indeterminate or without a total of at least 1.
  static bool runsWithoutValue(bool indeterminate, std::optional<std::int64_t> total) {
    return indeterminate || !total || *total < 1;
  }
  // The figures the bar follows: bytes when their total is known, else the processed items.
  static std::pair<std::int64_t, std::optional<std::int64_t>> barFigures(const ScanPanelInput& input);
  // processed / total, clamped to 0..1.
  static double fraction(std::int64_t processed, std::int64_t total);
  // "N items checked" without a total, else "N of M unit".
  static QString countText(const std::optional<ScanActivity>& activity, std::int64_t processed,
                           std::optional<std::int64_t> total, const QString& unit);

  QString title() const { return title_->text(); }
  QString countLine() const { return count_->text(); }
  QProgressBar* progressBar() const { return bar_; }
  QPushButton* stopButton() const { return stop_; }
  // The names shown for the recent paths, newest first.
  QStringList recentNames() const;

Q_SIGNALS:
  void stopRequested();

private:
  QLabel* title_;
  QPushButton* stop_;
  QProgressBar* bar_;
  QLabel* count_;
  QWidget* recent_;
  QVBoxLayout* recentRows_;
  std::vector<QLabel*> recentNames_;
  std::optional<ScanActivity> shown_;
};

}  // namespace ondrel
