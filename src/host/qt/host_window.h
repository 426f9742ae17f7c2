#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

namespace ondrel::host {

// The one top-level window: "Ondrel", 1280 x 720 logical pixels at (10, 10), hidden until the
// module's content has rendered its first frame.
class HostWindow final : public QWidget {
public:
  HostWindow();

  // Takes the module's root widget as the child content and shows the window once the content
  // has produced a frame.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  // Runs once, when the window is closed, before the content is destroyed.
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
  // Destroys the content (the module's view); the window stays.
  void destroyContent();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  QWidget* content_ = nullptr;
  std::function<void()> onClose_;
};

}  // namespace ondrel::host
