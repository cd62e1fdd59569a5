#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace et {
namespace {

std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_stop_reported{false};
std::atomic<bool> g_stop_handled{false};
// steady_clock ticks of the stop deadline; stored before g_stop_signal, so
// whoever sees the stop sees its deadline.
std::atomic<std::chrono::steady_clock::rep> g_stop_deadline{0};
// RequestStopForTesting's calls of ThrowIfStopRequested still to pass; -1
// when no test asked for a stop.
std::atomic<int> g_test_checks_left{-1};
std::atomic<int> g_test_signal{0};
// The StopCutBarrier objects alive.
std::atomic<int> g_barriers{0};
std::mutex g_last_words_mutex;
std::function<void()> g_last_words;
std::atomic<long long> g_grace_ms{0};

// How long a stopped process may still take to end once the last barrier
// past its grace time is released.
constexpr std::chrono::milliseconds kAfterBarrier(1000);

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "?";
  }
}

}  // namespace

bool StopRequested() { return g_stop_signal.load() != 0; }

std::string StopMessage() {
  if (!StopRequested()) return {};
  return std::string("Esecuzione interrotta dal segnale ") + SignalName(g_stop_signal.load());
}

void ThrowIfStopRequested() {
  if (g_test_checks_left.load(std::memory_order_relaxed) >= 0 &&
      g_test_checks_left.fetch_sub(1) == 0) {
    g_stop_signal.store(g_test_signal.load());
  }
  if (StopRequested()) throw StopRequestedError(StopMessage());
}

void PauseUnlessStopped(std::chrono::milliseconds pause) {
  // A stop is looked for this often during the pause.
  constexpr std::chrono::milliseconds kSlice(20);
  const auto end = std::chrono::steady_clock::now() + pause;
  ThrowIfStopRequested();
  for (auto now = std::chrono::steady_clock::now(); now < end;
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
    ThrowIfStopRequested();
  }
}

std::optional<std::chrono::steady_clock::time_point> StopDeadline() {
  const auto ticks = g_stop_deadline.load();
  // A stop that no signal brought (a test's) has no grace running out.
  if (!StopRequested() || ticks == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

void ReportStop() {
  if (g_stop_reported.exchange(true)) return;
  const std::string line = StopMessage() + "\n";
  // Standard error is unbuffered; a failed write leaves only the exit status.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void AwaitStopHandler() {
  if (!StopRequested()) return;
  g_stop_handled.wait(false);
}

StopCutBarrier::StopCutBarrier(bool hold) : held_(hold) {
  if (held_) g_barriers.fetch_add(1);
}

StopCutBarrier::~StopCutBarrier() { Release(); }

StopCutBarrier::StopCutBarrier(StopCutBarrier&& other) noexcept
    : held_(std::exchange(other.held_, false)) {}

StopCutBarrier& StopCutBarrier::operator=(StopCutBarrier&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void StopCutBarrier::Release() {
  if (!held_) return;
  held_ = false;
  g_barriers.fetch_sub(1);
  g_barriers.notify_all();
}

int StopCutBarriersHeld() { return g_barriers.load(); }

void SetLastWordsBeforeCut(std::function<void()> last_words) {
  const std::lock_guard lock(g_last_words_mutex);
  g_last_words = std::move(last_words);
}

std::string CutStopNote() {
  const long long ms = g_grace_ms.load();
  const std::string grace =
      ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return "chiusura non terminata entro " + grace +
         " dall'arresto: processo terminato senza attenderla";
}

void HandleStopSignals(std::function<void()> on_stop, std::chrono::milliseconds grace,
                       int exit_status) {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  g_grace_ms.store(grace.count());
  std::thread([set, on_stop = std::move(on_stop), grace, exit_status] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    g_stop_deadline.store((std::chrono::steady_clock::now() + grace).time_since_epoch().count());
    g_stop_signal.store(signal);
    if (on_stop) on_stop();
    g_stop_handled.store(true);
    g_stop_handled.notify_all();
    std::this_thread::sleep_for(grace);
    // A write of the engine in the process is never cut: what holds it
    // rolls back after the cancellation, and the process ends after that.
    for (;;) {
      bool waited = false;
      for (int held = g_barriers.load(); held != 0; held = g_barriers.load()) {
        waited = true;
        g_barriers.wait(held);
      }
      if (!waited) break;
      // What held the end back has just ended: the rest of the run's own
      // end (its status) gets a moment before the process is ended.
      std::this_thread::sleep_for(kAfterBarrier);
    }
    // Whatever else did not end in time (a wait that cannot be cut short)
    // ends with the process; a server rolls back what was not committed.
    {
      const std::lock_guard lock(g_last_words_mutex);
      // A process that has reported the stop and let go of its last words
      // has done all it must; only its exit outlasted the grace time.
      if (!g_last_words && g_stop_reported.load()) ::_exit(exit_status);
      if (g_last_words) g_last_words();
    }
    ReportStop();
    const std::string note = CutStopNote() + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note.data(), note.size());
    ::_exit(exit_status);
  }).detach();
}

void RequestStopForTesting(int signal, int passing_checks) {
  g_stop_signal.store(0);
  g_test_signal.store(signal);
  g_test_checks_left.store(passing_checks);
}

void ClearStopForTesting() {
  g_test_checks_left.store(-1);
  g_stop_signal.store(0);
}

}  // namespace et
