#pragma once

#include "logic/library/library_scan.h"

namespace ondrel {

// The Downloads review: the files of the downloads area that are not applications, with every
// file of a duplicate group that holds one of them, so that a group is always shown whole and
// its keeper can lie outside Downloads.
DesktopLibraryScan downloadsReview(const DesktopLibraryScan& scan);

}  // namespace ondrel
