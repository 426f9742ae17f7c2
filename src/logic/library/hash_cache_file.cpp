/*
 * Writes the hash cache as one binary text and reads it back. The text is a header, the entries
 * most recently used first, and a SHA-256 of everything before it. Decoding takes the whole text
 * or nothing, and loading turns a refusal into an empty cache, which costs only reading the files
 * again. Saving works under the folder's lock: it merges in what the file holds, encodes, replaces
 * the file, then trims the cache to what was written.
 */
#include "logic/library/hash_cache_file.h"

#include <cstring>
#include <exception>
#include <memory>

#include "logic/library/hash_pool.h"
#include "logic/library/sha256.h"
#include "paths/path_rules.h"

namespace ondrel {

namespace {

constexpr std::string_view kMagic = "OndrelHC";
constexpr std::uint32_t kVersion = 1;
// Magic, version, sample block, tail threshold and count: 32 bytes.
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 8 + 8;
// Flags, identity length, stamp length, size and time of last use: 20 bytes. An identity of at
// most 128 fits a one-byte length; a stamp may reach 256, which needs two.
constexpr std::size_t kEntryFixedSize = 1 + 1 + 2 + 8 + 8;
constexpr std::size_t kDigestSize = std::tuple_size_v<Digest>;
constexpr unsigned char kWholeFollows = 1;

// Least significant byte first: 258 in two bytes is written as 2, 1, and Reader::number adds it up
// again as 2 + 1 * 256.
void putUnsigned(std::string& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

void putDigest(std::string& out, const Digest& digest) {
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

Digest checkSum(std::string_view text) {
  Sha256 sha;
  sha.start();
  sha.add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return *digestFromHex(sha.finishHex());
}

// Reads fields front to back; every read first checks that the text holds it.
class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  // number and digest do not check for themselves, so has must come before them wherever the
  // length is not already known to fit.
  bool has(std::size_t size) const { return text_.size() - at_ >= size; }
  bool atEnd() const { return at_ == text_.size(); }

  std::uint64_t number(int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(text_[at_ + static_cast<std::size_t>(i)]))
               << (8 * i);
    }
    at_ += static_cast<std::size_t>(size);
    return value;
  }
  std::string_view bytes(std::size_t size) {
    std::string_view part = text_.substr(at_, size);
    at_ += size;
    return part;
  }
  Digest digest() {
    Digest digest{};
    std::memcpy(digest.data(), text_.data() + at_, digest.size());
    at_ += digest.size();
    return digest;
  }

private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The sample sizes are written because sample digests compare only when made over the same ranges;
// after a change to either constant, older files are refused.
std::string header(std::uint64_t count) {
  std::string out(kMagic);
  putUnsigned(out, kVersion, 4);
  putUnsigned(out, HashPool::kSampleBlock, 4);
  putUnsigned(out, static_cast<std::uint64_t>(HashPool::kSampleTailFrom), 8);
  putUnsigned(out, count, 8);
  return out;
}

}  // namespace

std::string encodeHashCache(const HashCache& cache, std::size_t* written) {
  const auto entries = cache.newestFirst(HashCache::kMostEntries);
  std::string body;
  std::size_t count = 0;
  for (const auto& [fileId, entry] : entries) {
    const std::size_t size =
        kEntryFixedSize + fileId->size() + entry->stamp.size() + kDigestSize + (entry->digests.whole ? kDigestSize : 0);
    // Counts in the closing checksum. Stopping at the first entry that does not fit, instead of
    // trying smaller ones, keeps the written entries the newest ones, which trimTo relies on.
    if (kHeaderSize + body.size() + size + kDigestSize > static_cast<std::size_t>(kLargestHashCacheFile)) {
      break;
    }
    putUnsigned(body, entry->digests.whole ? kWholeFollows : 0, 1);
    putUnsigned(body, fileId->size(), 1);
    putUnsigned(body, entry->stamp.size(), 2);
    putUnsigned(body, static_cast<std::uint64_t>(entry->bytes), 8);
    putUnsigned(body, static_cast<std::uint64_t>(entry->used), 8);
    body += *fileId;
    body += entry->stamp;
    putDigest(body, entry->digests.sample);
    if (entry->digests.whole) {
      putDigest(body, *entry->digests.whole);
    }
    ++count;
  }
  std::string text = header(count);
  text += body;
  putDigest(text, checkSum(text));
  if (written != nullptr) {
    *written = count;
  }
  return text;
}

std::optional<HashCache> decodeHashCache(std::string_view text) {
  // The lower bound covers the whole header, so the reads up to the count need no has.
  if (text.size() < kHeaderSize + kDigestSize || text.size() > static_cast<std::size_t>(kLargestHashCacheFile)) {
    return std::nullopt;
  }
  std::string_view content = text.substr(0, text.size() - kDigestSize);
  if (content.substr(0, kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  if (Reader(text.substr(content.size())).digest() != checkSum(content)) {
    return std::nullopt;
  }
  Reader read(content);
  read.bytes(kMagic.size());
  // Each number call moves on by one field, so these tests must stay in the order header writes
  // them.
  if (read.number(4) != kVersion || read.number(4) != HashPool::kSampleBlock ||
      read.number(8) != static_cast<std::uint64_t>(HashPool::kSampleTailFrom)) {
    return std::nullopt;
  }
  const std::uint64_t count = read.number(8);
  // Bounds the reserve below.
  if (count > HashCache::kMostEntries) {
    return std::nullopt;
  }
  HashCache cache;
  cache.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!read.has(kEntryFixedSize)) {
      return std::nullopt;
    }
    const auto flags = read.number(1);
    const auto idLength = static_cast<std::size_t>(read.number(1));
    const auto stampLength = static_cast<std::size_t>(read.number(2));
    const auto bytes = static_cast<std::int64_t>(read.number(8));
    const auto used = static_cast<std::int64_t>(read.number(8));
    const bool whole = (flags & kWholeFollows) != 0;
    if ((flags & ~std::uint64_t{kWholeFollows}) != 0 || bytes < 1 ||
        !read.has(idLength + stampLength + kDigestSize * (whole ? 2 : 1))) {
      return std::nullopt;
    }
    std::string fileId(read.bytes(idLength));
    std::string stamp(read.bytes(stampLength));
    KnownDigests digests;
    digests.sample = read.digest();
    if (whole) {
      digests.whole = read.digest();
    }
    // remember would pass over such an entry without a word.
    if (fileId.empty() || fileId.size() > HashCache::kLongestFileId || stamp.empty() ||
        stamp.size() > HashCache::kLongestStamp) {
      return std::nullopt;
    }
    cache.remember(fileId, stamp, bytes, digests, used);
  }
  // Refuses bytes left over, and also a repeated identity, which remember folds into one slot so
  // that size falls below count.
  if (!read.atEnd() || cache.size() != count) {
    return std::nullopt;
  }
  cache.markSaved();
  return cache;
}

HashCache loadHashCache(StateFileSystem& files, const std::string& folder) {
  try {
    std::optional<std::string> text =
        files.read(path_rules::native::join(folder, kHashCacheFileName), kLargestHashCacheFile);
    if (text) {
      if (std::optional<HashCache> cache = decodeHashCache(*text)) {
        return std::move(*cache);
      }
    }
  } catch (const std::exception&) {
    // Unreadable is as good as empty: the digests are read from the files again.
  }
  return {};
}

void saveHashCache(StateFileSystem& files, const std::string& folder, HashCache& cache) {
  files.createFolders(folder);
  // Held to the end of the function, so another holder of the lock cannot save between the load
  // and the replacement and have its entries overwritten.
  std::unique_ptr<StateLock> held = files.lock(folder);
  cache.takeIn(loadHashCache(files, folder));
  std::size_t written = 0;
  const std::string text = encodeHashCache(cache, &written);
  replaceWhole(files, path_rules::native::join(folder, kHashCacheFileName), text);
  // Reached only once the file is replaced: if that throws, changed_ is left as it was and no
  // entry is trimmed.
  cache.trimTo(written);
  cache.markSaved();
}

}  // namespace ondrel
