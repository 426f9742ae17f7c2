#pragma once

#include <cstddef>
#include <string>

#include "logic/library/walk_items.h"

namespace ondrel::walk_items {

// Walks the folder tree under start with workers threads besides the calling one, and adds to
// tally exactly what the one-thread walk adds: the same entries in the same order, the same
// skipped count, the same cut at the entry limit, the same folders marked visited. True when
// the entry limit was reached. Needs hooks.inspectLater. The calling thread puts the folders'
// results together in the one-thread walk's order and is the only one to publish progress;
// check, isProject, inspectLater and inspectManyLater are called from every thread. Returns
// (or throws) only once no thread of it is left and every question sent was waited for or
// dropped.
bool walkRootInParallel(WalkTally& tally, const std::string& start, const std::string& root, std::size_t workers);

}  // namespace ondrel::walk_items
