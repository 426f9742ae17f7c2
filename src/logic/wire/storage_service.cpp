/*
 * Turns the host's storage answer into a checked snapshot of volume figures. readStorage() passes
 * each figure through wholeNumber(), which settles null and fractional values, and then hands them
 * to StorageSnapshot::create(), which refuses figures that contradict each other. A badly shaped
 * answer raises std::runtime_error, contradictory figures std::invalid_argument.
 */
#include "logic/wire/storage_service.h"

#include <cmath>
#include <stdexcept>

#include "channel/channel_error.h"
#include "channel/contract.h"
#include "channel/platform_words.h"

namespace ondrel {

namespace wire = channel::contract;
using channel::Value;

StorageSnapshot StorageSnapshot::create(std::optional<std::int64_t> capacityBytes,
                                        std::optional<std::int64_t> availableBytes,
                                        std::optional<std::int64_t> allocatableBytes, std::string label) {
  auto negative = [](const std::optional<std::int64_t>& v) { return v && *v < 0; };
  if (negative(capacityBytes) || negative(availableBytes) || negative(allocatableBytes)) {
    throw std::invalid_argument("Storage measurements must be nonnegative");
  }
  if (availableBytes && !capacityBytes) {
    throw std::invalid_argument("Available storage requires a capacity measurement");
  }
  // Equal figures are allowed: a volume may be entirely free.
  if (availableBytes && capacityBytes && *availableBytes > *capacityBytes) {
    throw std::invalid_argument("Available storage cannot exceed capacity");
  }
  // Needs both other figures, and both ends of the range count as valid. With capacity 100 and 30
  // available, 30 to 100 pass, while 29 and 101 raise.
  if (allocatableBytes && (!capacityBytes || !availableBytes || *allocatableBytes < *availableBytes ||
                           *allocatableBytes > *capacityBytes)) {
    throw std::invalid_argument("Allocatable storage must be between free space and capacity");
  }
  StorageSnapshot snapshot;
  snapshot.capacityBytes_ = capacityBytes;
  snapshot.availableBytes_ = availableBytes;
  snapshot.allocatableBytes_ = allocatableBytes;
  snapshot.label_ = std::move(label);
  return snapshot;
}

std::string StorageSnapshot::shownLabel() const {
  // Compares the text, so a host label that happens to equal the default is replaced too.
  return label_ == kDefaultLabel ? std::string(platform::kWords.storageLabel) : label_;
}

std::optional<double> StorageSnapshot::usedFraction() const {
  // create() lets a capacity of zero through, so the division needs this guard. Capacity 100 with
  // 25 available gives 75 / 100 = 0.75.
  if (!capacityBytes_ || *capacityBytes_ <= 0 || !availableBytes_) {
    return std::nullopt;
  }
  return static_cast<double>(*capacityBytes_ - *availableBytes_) / static_cast<double>(*capacityBytes_);
}

namespace {

// A number of the answer as a whole count; fractions are cut toward zero.
std::optional<std::int64_t> wholeNumber(const Value* v, const char* key, bool required) {
  // A missing key arrives as a null pointer and is treated like an explicit null.
  if (v == nullptr || v->isNull()) {
    if (required) {
      throw std::runtime_error(std::string("The storage answer has no \"") + key + "\".");
    }
    return std::nullopt;
  }
  if (v->isInt()) {
    return v->asInt();
  }
  // Casting a double outside the integer's range is undefined, so NaN, infinities and sizes from
  // 9.2e18 up (just below 2^63) are refused first. 1023.9 becomes 1023, and -0.5 becomes 0, which
  // create() then accepts.
  if (v->isDouble() && std::isfinite(v->asDouble()) && std::fabs(v->asDouble()) < 9.2e18) {
    return static_cast<std::int64_t>(std::trunc(v->asDouble()));
  }
  throw std::runtime_error(std::string("The storage answer has an invalid \"") + key + "\".");
}

}  // namespace

PlatformStorageService::PlatformStorageService(channel::BinaryMessenger& messenger)
    : channel_(messenger, wire::kMediaChannel) {}

StorageSnapshot PlatformStorageService::readStorage() {
  Value answer;
  try {
    answer = channel_.invokeAndWait(wire::method::kStorage);
  } catch (const channel::NotImplementedError&) {
    return StorageSnapshot();
  }
  if (!answer.isMap()) {
    throw std::runtime_error("The storage answer is not a map.");
  }
  // Capacity and free space are required, so both hold a value after these calls; only the
  // allocatable figure may stay absent.
  auto capacity = wholeNumber(answer.find(wire::key::kCapacity), wire::key::kCapacity, true);
  auto available = wholeNumber(answer.find(wire::key::kAvailable), wire::key::kAvailable, true);
  auto allocatable = wholeNumber(answer.find(wire::key::kAllocatable), wire::key::kAllocatable, false);
  std::string label = StorageSnapshot::kDefaultLabel;
  // A missing or null label keeps the default, while any text, even an empty one, replaces it.
  if (const Value* l = answer.find(wire::key::kLabel); l != nullptr && !l->isNull()) {
    if (!l->isString()) {
      throw std::runtime_error("The storage answer has an invalid \"label\".");
    }
    label = l->asString();
  }
  return StorageSnapshot::create(capacity, available, allocatable, std::move(label));
}

}  // namespace ondrel
