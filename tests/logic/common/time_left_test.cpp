/*
 * Checks the wording of a remaining time and the estimate behind it. timeLeftText turns a number
 * of seconds into a rounded text, empty when five seconds or less remain or the number is not
 * finite. A TimeLeftEstimate is given start() first, then update() with the time, the amount done
 * and the total; text() answers from the recent pace. Times are offsets from a fixed point, so no
 * test has to wait.
 */
#include "logic/common/time_left.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace ondrel {
namespace {

using namespace std::chrono_literals;
using Clock = TimeLeftEstimate::Clock;

TEST(TimeLeft, TextOfTheSecondsLeft) {
  // Seconds are shown up to 90, minutes up to 90 minutes, then hours. 149 s is 2.48 minutes and
  // shows as 2, while 150 s is 2.5 and rounds up to 3.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {-1, ""},
      {0, ""},
      {5, ""},
      {5.2, " · about 6 s left"},
      {10, " · about 10 s left"},
      {12.4, " · about 15 s left"},  // rounded up to a second, then to the nearest 5
      {12, " · about 10 s left"},
      {40, " · about 40 s left"},
      {88, " · about 90 s left"},
      {90, " · about 90 s left"},
      {90.5, " · about 2 min left"},
      {149, " · about 2 min left"},
      {150, " · about 3 min left"},
      {90 * 60, " · about 90 min left"},
      {91 * 60, " · about 2 h left"},
      {10 * 3600, " · about 10 h left"},
      {std::numeric_limits<double>::infinity(), ""},
      {std::nan(""), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeLeftText(c.seconds), c.text) << c.seconds;
  }
}

// One run's figures at given times since its start; the text after the last one.
struct Step {
  Clock::duration at;
  std::int64_t done;
};

std::string estimate(std::initializer_list<Step> steps, std::int64_t total) {
  const Clock::time_point start{};
  TimeLeftEstimate estimate;
  estimate.start(start);
  for (const Step& step : steps) {
    estimate.update(start + step.at, step.done, total);
  }
  return estimate.text();
}

TEST(TimeLeft, EstimateFromTheRecentRate) {
  // In the faster case 40,000 are left at 1,000 per second, hence 40 s; the average of the whole
  // run, 7,000 in 16 s, would give about 91 s.
  const struct {
    const char* what;
    std::initializer_list<Step> steps;
    std::int64_t total;
    const char* text;
  } cases[] = {
      {"quiet for the first 2 s", {{1s, 100}, {1900ms, 190}}, 10000, ""},
      {"after 2 s at 100 per second", {{1s, 100}, {2s, 200}}, 10000, " · about 2 min left"},
      {"5 s or less left", {{1s, 100}, {2s, 200}, {3s, 300}}, 800, ""},
      {"unknown total", {{1s, 100}, {3s, 300}}, 0, ""},
      {"done past the total", {{1s, 100}, {3s, 300}}, 200, ""},
      {"standing still", {{1s, 100}, {2s, 200}, {9s, 200}}, 10000, ""},
      // 100 per second for 10 s, then 1,000 per second: the last 5 s decide.
      {"follows a faster pace", {{10s, 1000}, {15s, 6000}, {16s, 7000}}, 47000, " · about 40 s left"},
      {"follows a slower pace", {{10s, 10000}, {16s, 10600}}, 14600, " · about 40 s left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimate(c.steps, c.total), c.text) << c.what;
  }
}

TEST(TimeLeft, StartForgetsTheLastRun) {
  const Clock::time_point t0{};
  TimeLeftEstimate estimate;
  estimate.start(t0);
  estimate.update(t0 + 1s, 100, 10000);
  estimate.update(t0 + 3s, 300, 10000);
  ASSERT_FALSE(estimate.text().empty());
  // One second into the new run the text must be empty again; counted from t0, the run would
  // already be five seconds old.
  estimate.start(t0 + 4s);
  estimate.update(t0 + 5s, 100, 10000);
  EXPECT_EQ(estimate.text(), "");
}

}  // namespace
}  // namespace ondrel
