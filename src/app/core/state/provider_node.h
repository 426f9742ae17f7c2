#pragma once

#include <QtCore/QObject>

#include <utility>

namespace ondrel {

// Common base of every state container: a UI-thread object that announces each new value.
// Pages follow a container with watch(); the connection ends when the page is destroyed.
class ProviderNode : public QObject {
  Q_OBJECT

public:
  ProviderNode() = default;

  // Runs onChange on the UI thread after every change, for as long as context lives.
  template <typename F>
  QMetaObject::Connection watch(const QObject* context, F onChange) {
    return connect(this, &ProviderNode::changed, context, std::move(onChange));
  }

Q_SIGNALS:
  void changed();
};

}  // namespace ondrel
