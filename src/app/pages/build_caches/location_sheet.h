#pragma once

#include <QtWidgets/QWidget>

namespace ondrel {

class BuildCachesController;
class InformationSheet;

// The location manager: the saved folders with their access, and the ways to add one. Every
// action closes the sheet first, then asks the controller.
InformationSheet* showLocationSheet(QWidget* anchor, BuildCachesController& controller);

}  // namespace ondrel
