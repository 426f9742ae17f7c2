/*
 * Turns the local data record into JSON and back, and derives changed copies of it. Reading is
 * strict: fromJsonText parses the text, fromJson checks the fields one after another through the
 * read helpers, and a broken rule ends in a FormatError, so no half-filled record is returned.
 * Writing goes through toJson, whose keys and value forms must stay in step with what those
 * helpers accept. History dates pass through formatIsoTimestamp on the way out and
 * parseIsoTimestamp on the way in.
 */
#include "logic/local_data/local_data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <limits>

#include "logic/common/format_error.h"
#include "logic/common/json_fields.h"

namespace ondrel {
namespace {

using nlohmann::json;

constexpr std::int64_t kMiB = 1048576;
// The only thresholds fromJson accepts, in bytes: 10 MiB is 10485760. Dropping a value from this
// list makes saved records that use it unreadable.
constexpr std::int64_t kAllowedMinimums[] = {10 * kMiB, 50 * kMiB, 100 * kMiB, 500 * kMiB};

using json_fields::member;
// A JSON integer that fits in 64 bits; fractions, texts and huge values are not.
constexpr auto integerOf = [](const json& value) { return json_fields::integerIn(value); };

// Being noreturn lets the readers go on after a failed check without a return, as at the end of
// readTheme.
[[noreturn]] void fail(const char* message) {
  throw FormatError(message);
}

// The list is required, though it may be empty. An empty text inside it has its own message, while
// an item of another type makes the whole record invalid.
std::vector<std::string> readProtected(const json& object) {
  const json* items = member(object, "protected");
  if (items == nullptr || !items->is_array()) {
    fail(LocalData::kInvalid);
  }
  std::vector<std::string> texts;
  for (const json& item : *items) {
    if (!item.is_string()) {
      fail(LocalData::kInvalid);
    }
    if (item.get_ref<const std::string&>().empty()) {
      fail(LocalData::kInvalidProtection);
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

CleanupProgress readCleanup(const json& object) {
  const json* cleanup = member(object, "cleanup");
  if (cleanup == nullptr || cleanup->is_null()) {
    // A record without totals, or with null for them, starts from zero. Once the object is there,
    // each of the five keys must be present.
    return CleanupProgress();
  }
  if (!cleanup->is_object()) {
    fail(LocalData::kInvalid);
  }
  std::int64_t totals[5] = {};
  // The order here must match the parameter order of consistent and create, since the totals are
  // passed on by index.
  const char* keys[5] = {"trashedBytes", "trashedItems", "removedBytes", "removedItems", "unknownSizeItems"};
  for (int i = 0; i < 5; ++i) {
    const json* value = member(*cleanup, keys[i]);
    std::optional<std::int64_t> total = value == nullptr ? std::nullopt : integerOf(*value);
    if (!total || *total < 0) {
      fail(LocalData::kInvalidCleanupTotal);
    }
    totals[i] = *total;
  }
  // Asked before create, so contradicting totals are reported as a FormatError like other faults
  // of the record and not as the ArgumentError create would throw.
  if (!CleanupProgress::consistent(totals[0], totals[1], totals[2], totals[3], totals[4])) {
    fail(LocalData::kInconsistentCleanupTotal);
  }
  return CleanupProgress::create(totals[0], totals[1], totals[2], totals[3], totals[4]);
}

ThemeMode readTheme(const json& object) {
  const json* theme = member(object, "theme");
  if (theme != nullptr && theme->is_string()) {
    const auto& text = theme->get_ref<const std::string&>();
    if (text == "system") {
      return ThemeMode::system;
    }
    if (text == "light") {
      return ThemeMode::light;
    }
    if (text == "dark") {
      return ThemeMode::dark;
    }
  }
  // Reached when the theme is missing, is not a text or has an unknown name; there is no default
  // for it.
  fail(LocalData::kInvalid);
}

const char* themeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return "light";
    case ThemeMode::dark:
      return "dark";
    // Leaves the switch for the return below, which also gives "system" for a value outside the
    // three modes.
    case ThemeMode::system:
      break;
  }
  return "system";
}

std::vector<ScanSummary> readHistory(const json& object) {
  const json* history = member(object, "history");
  if (history == nullptr || !history->is_array()) {
    fail(LocalData::kInvalid);
  }
  std::vector<ScanSummary> entries;
  for (const json& item : *history) {
    // Tested before the entry is looked at, so a malformed entry past the limit does not make the
    // record fail.
    if (entries.size() == LocalData::kHistoryLimit) {
      break;  // older entries beyond the limit are not read at all
    }
    if (!item.is_object()) {
      fail(LocalData::kInvalid);
    }
    const json* date = member(item, "date");
    const json* files = member(item, "files");
    const json* bytes = member(item, "bytes");
    std::optional<Timestamp> when;
    if (date != nullptr && date->is_string()) {
      // A scan finished at an instant: a day alone would be read as midnight, a time never seen.
      const std::string& text = date->get_ref<const std::string&>();
      if (text.find_first_of("Tt ") != std::string::npos) {
        when = parseIsoTimestamp(text);
      }
    }
    std::optional<std::int64_t> fileCount = files == nullptr ? std::nullopt : integerOf(*files);
    // "bytes" is written for every entry (null when unknown); an entry without it was not
    // written by this program.
    if (!when || !fileCount || bytes == nullptr) {
      fail(LocalData::kInvalid);
    }
    ScanSummary summary{*when, *fileCount, std::nullopt};
    if (bytes != nullptr && !bytes->is_null()) {
      summary.bytes = integerOf(*bytes);
      if (!summary.bytes) {
        fail(LocalData::kInvalid);
      }
    }
    entries.push_back(summary);
  }
  return entries;
}

// Keeps the first occurrence of each identifier, in order.
std::vector<std::string> distinct(const std::vector<std::string>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) {
    if (std::find(result.begin(), result.end(), item) == result.end()) {
      result.push_back(item);
    }
  }
  return result;
}

// --- ISO 8601 ------------------------------------------------------------------------------

class Cursor {
public:
  // Keeps only a reference, so the text must outlive the cursor.
  explicit Cursor(const std::string& text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  // The zero character at the end matches none of the characters the parser asks for, so take
  // fails there without a separate check.
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Exactly n digits.
  std::optional<int> digits(int n) {
    // Digits read before a failure stay consumed, so the parser gives up on an empty result and
    // does not try another form.
    int value = 0;
    for (int i = 0; i < n; ++i) {
      if (done() || !std::isdigit(static_cast<unsigned char>(peek()))) {
        return std::nullopt;
      }
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  bool nextIsDigit() const { return !done() && std::isdigit(static_cast<unsigned char>(peek())); }

private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

}  // namespace

// Reads a date, then an optional time, then an optional offset, moving one cursor forward.
// Separators are optional but must be used consistently: 2024-05-06T10:30 and 20240506T1030 both
// pass, 2024-0506 does not. A text that breaks the form gives an empty result, not an exception.
std::optional<Timestamp> parseIsoTimestamp(const std::string& text) {
  using namespace std::chrono;
  Cursor in(text);
  int sign = 1;
  if (in.take('-')) {
    sign = -1;
  } else {
    in.take('+');
  }
  auto year = in.digits(4);
  if (!year) {
    return std::nullopt;
  }
  // A dash after the year makes the one after the month compulsory. Without it the day must follow
  // the month directly.
  bool extended = in.take('-');
  auto month = in.digits(2);
  if (!month || (extended && !in.take('-'))) {
    return std::nullopt;
  }
  auto day = in.digits(2);
  if (!day) {
    return std::nullopt;
  }
  year_month_day date{std::chrono::year{sign * *year}, std::chrono::month{static_cast<unsigned>(*month)},
                      std::chrono::day{static_cast<unsigned>(*day)}};
  // Refuses dates the calendar does not have, such as month 13 or 30 February.
  if (!date.ok()) {
    return std::nullopt;
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  milliseconds fraction{0};
  if (in.take('T') || in.take('t') || in.take(' ')) {
    auto h = in.digits(2);
    if (!h) {
      return std::nullopt;
    }
    hour = *h;
    bool colons = in.take(':');
    // With a colon, minutes must follow. Without one, they are read only if a digit comes next, so
    // an hour may also stand alone or be followed directly by an offset.
    if (colons || in.nextIsDigit()) {
      auto m = in.digits(2);
      if (!m) {
        return std::nullopt;
      }
      minute = *m;
      // Seconds must use the same style as the minutes. In 10:3045 the digits 45 are left over and
      // the text is refused at the offset.
      if ((colons && in.take(':')) || (!colons && in.nextIsDigit())) {
        auto s = in.digits(2);
        if (!s) {
          return std::nullopt;
        }
        second = *s;
        if (in.take('.') || in.take(',')) {
          if (!in.nextIsDigit()) {
            return std::nullopt;
          }
          // Milliseconds are kept; finer digits are read and dropped.
          int scale = 100;
          while (in.nextIsDigit()) {
            int digit = *in.digits(1);
            fraction += milliseconds(digit * scale);
            // The scale runs 100, 10, 1 and then 0, so .1234 adds 100 + 20 + 3 + 0 = 123 ms and .5
            // gives 500 ms.
            scale /= 10;
          }
        }
      }
    }
    // Hour 24 is allowed only as 24:00:00 exactly, and the arithmetic below carries it to midnight
    // of the next day. A leap second, 60, is refused.
    if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute != 0 || second != 0 || fraction.count()))) {
      return std::nullopt;
    }
  }
  auto clock = hours(hour) + minutes(minute) + seconds(second) + fraction;
  if (in.done()) {
    // No offset: a local time, as the device's clock reads it.
    std::tm local{};
    // The tm structure counts years from 1900 and months from 0.
    local.tm_year = sign * *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) {
      return std::nullopt;
    }
    // The tm structure has no place for milliseconds, so the fraction is added afterwards.
    return Timestamp(duration_cast<milliseconds>(seconds(t)) + fraction);
  }
  minutes offset{0};
  if (!(in.take('Z') || in.take('z'))) {
    int offsetSign = 0;
    if (in.take('+')) {
      offsetSign = 1;
    } else if (in.take('-')) {
      offsetSign = -1;
    } else {
      return std::nullopt;
    }
    auto oh = in.digits(2);
    if (!oh) {
      return std::nullopt;
    }
    int om = 0;
    if (in.take(':') || in.nextIsDigit()) {
      auto m = in.digits(2);
      if (!m) {
        return std::nullopt;
      }
      om = *m;
    }
    if (*oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The sign covers hours and minutes together: -05:30 becomes -(5 * 60 + 30) = -330 minutes.
    offset = minutes(offsetSign * (*oh * 60 + om));
  }
  // Anything left after the offset makes the whole text invalid.
  if (!in.done()) {
    return std::nullopt;
  }
  // The offset is how far the written clock is ahead of UTC, so it is subtracted: 12:00+05:30
  // becomes 06:30 UTC.
  return Timestamp(sys_days(date).time_since_epoch() + clock - offset);
}

std::string formatIsoTimestamp(Timestamp time) {
  using namespace std::chrono;
  // Rounds down, not towards zero, so times before 1970 keep a clock part that is not negative:
  // one millisecond before the epoch is 1969-12-31 at 23:59:59.999.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss<milliseconds> clock{time - day};
  int year = static_cast<int>(date.year());
  char text[64];
  // Years from 0 to 9999 take four digits; others get a sign and at least six. The returned length
  // tells the next call where to go on.
  int n = (year >= 0 && year <= 9999) ? std::snprintf(text, sizeof text, "%04d", year)
                                      : std::snprintf(text, sizeof text, "%+07d", year);
  std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

LocalData LocalData::fallback() {
  LocalData data;
  data.loaded_ = false;
  data.error_ = kStartupReadFailed;
  return data;
}

LocalData LocalData::fromJson(const json& object) {
  if (!object.is_object()) {
    fail(kInvalid);
  }
  // The rules run in a fixed order and the first one broken names the failure.
  const json* version = member(object, "version");
  // A missing version or one that is not an integer gives an empty optional, which also differs
  // from 1 and is refused.
  if (version == nullptr || integerOf(*version) != 1) {
    fail(kUnsupported);
  }
  std::vector<std::string> protectedTexts = readProtected(object);
  const json* minimum = member(object, "minimum");
  std::optional<std::int64_t> threshold = minimum == nullptr ? std::nullopt : integerOf(*minimum);
  if (!threshold ||
      std::find(std::begin(kAllowedMinimums), std::end(kAllowedMinimums), *threshold) == std::end(kAllowedMinimums)) {
    fail(kInvalidThreshold);
  }
  CleanupProgress cleanup = readCleanup(object);
  // Stays true when the key is absent or null; a value of another type is an error.
  bool dailyRefresh = true;
  if (const json* daily = member(object, "dailyRefresh"); daily != nullptr && !daily->is_null()) {
    if (!daily->is_boolean()) {
      fail(kInvalid);
    }
    dailyRefresh = daily->get<bool>();
  }
  LocalData data;
  data.theme_ = readTheme(object);
  data.protected_ = distinct(protectedTexts);
  data.minimum_ = *threshold;
  data.cleanup_ = cleanup;
  data.dailyRefresh_ = dailyRefresh;
  data.history_ = readHistory(object);
  return data;
}

LocalData LocalData::fromJsonText(const std::string& text) {
  json object;
  try {
    object = json::parse(text);
  } catch (const json::exception&) {
    // Only the parse is inside the try, so the more exact messages of fromJson reach the caller
    // unchanged.
    fail(kInvalid);
  }
  return fromJson(object);
}

nlohmann::ordered_json LocalData::toJson() const {
  // This JSON type keeps keys in the order they are added, so the assignments below set their
  // order in the text.
  nlohmann::ordered_json object;
  object["version"] = 1;
  object["dailyRefresh"] = dailyRefresh_;
  object["theme"] = themeName(theme_);
  object["minimum"] = minimum_;
  // Set explicitly so that an empty list is written as [] and not as null, which readProtected
  // would refuse. The same holds for history.
  object["protected"] = nlohmann::ordered_json::array();
  for (const auto& item : protected_) {
    object["protected"].push_back(item);
  }
  object["history"] = nlohmann::ordered_json::array();
  for (const auto& entry : history_) {
    nlohmann::ordered_json item;
    item["date"] = formatIsoTimestamp(entry.date);
    item["files"] = entry.files;
    item["bytes"] = entry.bytes ? nlohmann::ordered_json(*entry.bytes) : nlohmann::ordered_json(nullptr);
    object["history"].push_back(std::move(item));
  }
  nlohmann::ordered_json cleanup;
  cleanup["trashedBytes"] = cleanup_.trashedBytes();
  cleanup["trashedItems"] = cleanup_.trashedItems();
  cleanup["removedBytes"] = cleanup_.removedBytes();
  cleanup["removedItems"] = cleanup_.removedItems();
  cleanup["unknownSizeItems"] = cleanup_.unknownSizeItems();
  object["cleanup"] = std::move(cleanup);
  return object;
}

std::string LocalData::toJsonText() const {
  // Written on one line without indentation; dump throws if a text is not valid UTF-8.
  return toJson().dump();
}

// Fields without a change keep their present value, and this object stays as it is.
LocalData LocalData::copy(const LocalDataChanges& changes) const {
  LocalData next = *this;
  if (changes.cleanup) {
    next.cleanup_ = *changes.cleanup;
  }
  if (changes.dailyRefresh) {
    next.dailyRefresh_ = *changes.dailyRefresh;
  }
  if (changes.history) {
    next.history_ = *changes.history;
    if (next.history_.size() > kHistoryLimit) {
      // Cuts from the end, so the list must have its newest entries first.
      next.history_.resize(kHistoryLimit);
    }
  }
  if (changes.minimum) {
    // Taken without a check, so the caller must pass one of kAllowedMinimums for the saved record
    // to be readable again.
    next.minimum_ = *changes.minimum;
  }
  if (changes.protectedItems) {
    next.protected_ = distinct(*changes.protectedItems);
  }
  // Clearing wins when a new error is given as well. With neither, the old error stays.
  if (changes.clearError) {
    next.error_.reset();
  } else if (changes.error) {
    next.error_ = changes.error;
  }
  return next;
}

}  // namespace ondrel
