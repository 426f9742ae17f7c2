#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logic/common/state_file_system.h"
#include "logic/library/hash_cache.h"

namespace ondrel {

// The hash cache's file in the state folder. Binary rather than JSON like the other state
// files: it holds little but digests, which as raw bytes take half the room of their text, its
// fields have fixed sizes that a reader checks with a few comparisons instead of parsing a
// hundred thousand objects, and nobody reads or edits it by hand. A check sum over the whole
// file turns a damaged file into an ignored one instead of wrong groups.
//
// Layout, integers little-endian:
//   "OndrelHC"                      8 bytes
//   version                         u32 (1)
//   sample block, sample tail from  u32, u64 (HashPool's; a file sampled otherwise is ignored)
//   entry count                     u64
//   per entry, most recently used first:
//     flags (1: whole digest follows)   u8
//     identity length, stamp length     u8, u16
//     bytes, last used (ms since 1970)  i64, i64
//     identity, stamp                   UTF-8 as the host sent them
//     sample digest [, whole digest]    32 bytes [, 32 bytes]
//   SHA-256 of everything before    32 bytes
inline constexpr const char* kHashCacheFileName = "hashes-v1.bin";
// Above kMostEntries of the usual size; longer identities and stamps make room for fewer.
inline constexpr std::int64_t kLargestHashCacheFile = 32 * 1024 * 1024;

// The file's text for at most kMostEntries entries, most recently used first, and no larger
// than kLargestHashCacheFile; `written` says how many entries it holds.
std::string encodeHashCache(const HashCache& cache, std::size_t* written = nullptr);
// Nothing when the text is not such a file: another format or version, sampled otherwise,
// damaged, cut short or too long.
std::optional<HashCache> decodeHashCache(std::string_view text);

// The cache kept in the folder; an empty one when there is none or it cannot be used (no
// regular file, too large, unreadable, not this format or version, damaged): the next save
// then writes it anew.
HashCache loadHashCache(StateFileSystem& files, const std::string& folder);

// Saves the cache into the folder under the state folder's lock, so that no other program's
// save is overwritten halfway: the file is read again, what it knows and this cache does not is
// taken in, and the result replaces the file whole (a temporary file renamed onto it). The
// cache then holds what was written. Throws the failure of any step; the previous file stays.
void saveHashCache(StateFileSystem& files, const std::string& folder, HashCache& cache);

}  // namespace ondrel
