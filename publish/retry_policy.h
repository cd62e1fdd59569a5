// The one policy for failures that may pass by themselves (a refused or
// dropped connection, a time-out, a transient reply): how often a file's
// upload or a trigger request is tried in all, and the pauses between the
// tries, which grow.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace et {

// The variable that sets every pause to this many whole seconds (0: none),
// for a try again at once where the defaults would wait.
inline constexpr const char* kRetryPauseVariable = "EXPORTTOTALE_RETRY_PAUSE_SECONDS";

struct RetryPolicy {
  // Tries in all, the first included (CAT_FTP_TENTATIVI); 1 tries once.
  int attempts = 3;
  // The pauses after the first, second, ... failed try; the last repeats.
  std::vector<std::chrono::milliseconds> pauses = {
      std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::seconds(60)};
  // Waits the pause; raises StopRequestedError when a stop comes meanwhile.
  std::function<void(std::chrono::milliseconds)> wait;

  // The default pauses (or kRetryPauseVariable's), waited within the stop
  // signal's reach.
  static RetryPolicy WithAttempts(int attempts);

  // The pause after failed try number `failed` (from 1).
  std::chrono::milliseconds PauseAfter(int failed) const;
  // Whether another try follows failed try number `failed`.
  bool AnotherTryAfter(int failed) const { return failed < attempts; }
};

// "5 s", "1 min", "1 min 30 s", "0 s": a pause as the messages say it.
std::string DescribePause(std::chrono::milliseconds pause);

}  // namespace et
