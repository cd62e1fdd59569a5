/*
 * Builds retry policies, picks the pause after each failed try, and writes pauses in minutes and
 * seconds for the messages.
 */
#include "publish/retry_policy.h"

#include <cstdint>
#include <cstdlib>

#include "platform/regional.h"
#include "platform/stop_signals.h"

namespace et {

RetryPolicy RetryPolicy::WithAttempts(int attempts) {
  RetryPolicy policy;
  policy.attempts = attempts;
  policy.wait = PauseUnlessStopped;
  std::int32_t seconds = 0;
  const char* text = std::getenv(kRetryPauseVariable);
  // A negative or unparsable value keeps the default pauses; a valid one becomes the only pause,
  // repeated after every failure.
  if (text && TryParseInt32(text, seconds) && seconds >= 0)
    policy.pauses = {std::chrono::seconds(seconds)};
  return policy;
}

std::chrono::milliseconds RetryPolicy::PauseAfter(int failed) const {
  if (pauses.empty() || failed < 1) return std::chrono::milliseconds::zero();
  const size_t index = static_cast<size_t>(failed - 1);
  // The last pause repeats: with 5, 30 and 60 s, failed try 5 clamps to index 2, so 60 s.
  return pauses[index < pauses.size() ? index : pauses.size() - 1];
}

std::string DescribePause(std::chrono::milliseconds pause) {
  // Rounds up to whole seconds: 1500 ms gives 2 s, and 90000 ms shows as 1 min 30 s.
  const long long seconds = (pause.count() + 999) / 1000;
  std::string text;
  if (seconds >= 60) text = std::to_string(seconds / 60) + " min";
  if (seconds >= 60 && seconds % 60 != 0) text += ' ';
  if (seconds < 60 || seconds % 60 != 0) text += std::to_string(seconds % 60) + " s";
  return text;
}

}  // namespace et
