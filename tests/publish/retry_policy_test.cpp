#include "publish/retry_policy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace et {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryPolicy, PausesGrowAndTheLastRepeats) {
  ::unsetenv(kRetryPauseVariable);
  const RetryPolicy policy = RetryPolicy::WithAttempts(5);
  std::vector<milliseconds> pauses;
  for (int failed = 1; failed <= 5; ++failed) pauses.push_back(policy.PauseAfter(failed));
  EXPECT_EQ(pauses, (std::vector<milliseconds>{seconds(5), seconds(30), seconds(60), seconds(60),
                                               seconds(60)}));
  EXPECT_TRUE(policy.AnotherTryAfter(4));
  EXPECT_FALSE(policy.AnotherTryAfter(5));
  EXPECT_FALSE(RetryPolicy::WithAttempts(1).AnotherTryAfter(1));
}

TEST(RetryPolicy, TheVariableSetsEveryPause) {
  struct Case {
    const char* value;
    std::vector<milliseconds> pauses;
  };
  const Case cases[] = {
      {"0", {seconds(0), seconds(0), seconds(0)}},
      {"2", {seconds(2), seconds(2), seconds(2)}},
      // Not a number of seconds: the defaults.
      {"-1", {seconds(5), seconds(30), seconds(60)}},
      {"presto", {seconds(5), seconds(30), seconds(60)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv(kRetryPauseVariable, c.value, 1);
    const RetryPolicy policy = RetryPolicy::WithAttempts(4);
    ::unsetenv(kRetryPauseVariable);
    EXPECT_EQ(policy.attempts, 4);
    std::vector<milliseconds> pauses;
    for (int failed = 1; failed <= 3; ++failed) pauses.push_back(policy.PauseAfter(failed));
    EXPECT_EQ(pauses, c.pauses);
  }
}

TEST(RetryPolicy, PausesAsTheMessagesSayThem) {
  EXPECT_EQ(DescribePause(milliseconds(0)), "0 s");
  EXPECT_EQ(DescribePause(milliseconds(200)), "1 s");
  EXPECT_EQ(DescribePause(seconds(30)), "30 s");
  EXPECT_EQ(DescribePause(seconds(60)), "1 min");
  EXPECT_EQ(DescribePause(seconds(90)), "1 min 30 s");
}

}  // namespace
}  // namespace et
