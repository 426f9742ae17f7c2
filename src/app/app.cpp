#include "app.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace ondrel {

QWidget* startModule(channel::BinaryMessenger& /*messenger*/, std::vector<std::string> /*arguments*/) {
  auto* root = new QWidget;
  root->setObjectName("ondrel-root");
  auto* layout = new QVBoxLayout(root);
  layout->addWidget(new QLabel("Ondrel"));
  return root;
}

}  // namespace ondrel
