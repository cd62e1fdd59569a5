#include "publish/publisher.h"

#include <algorithm>
#include <iostream>

#include "platform/paths.h"
#include "publish/errors.h"
#include "publish/ftp_uploader.h"
#include "publish/http_trigger.h"

namespace et {
namespace {

constexpr const char* kUploadOutcome = "Esito upload ftp = ";

// The longest Retry-After that a trigger request waits for.
constexpr long kLongestRetryAfterSeconds = 60;

void Say(const std::string& line) { std::cerr << line << std::endl; }

// "tentativo 1 di 3 non riuscito: REASON; nuovo tentativo tra 5 s"
std::string RetryLine(int failed, int attempts, const std::string& reason,
                      std::chrono::milliseconds pause) {
  return "tentativo " + std::to_string(failed) + " di " + std::to_string(attempts) +
         " non riuscito: " + reason + "; nuovo tentativo tra " + DescribePause(pause);
}

}  // namespace

Publisher::Publisher(FtpSettings ftp, const RunLog& log, int trigger_timeout_seconds,
                     std::optional<RetryPolicy> policy)
    : ftp_(std::move(ftp)),
      log_(log),
      trigger_timeout_seconds_(trigger_timeout_seconds),
      policy_(policy ? std::move(*policy) : RetryPolicy::WithAttempts(ftp_.attempts)) {}

Publisher::~Publisher() = default;

UploadResult Publisher::Finished(UploadResult result, std::vector<std::string> warnings) const {
  // What the last try left to check on the server: each a line of the run
  // log too.
  result.warnings = std::move(warnings);
  for (const std::string& warning : result.warnings) log_.Append("Upload FTP: " + warning);
  return result;
}

UploadResult Publisher::Upload(const std::string& path) {
  const std::string name = FileNamePart(path);
  for (int attempt = 1;; ++attempt) {
    // The fallbacks a server forces are no failure: one line each on
    // standard error, for whoever reads the output.
    FtpUploader uploader(ftp_, Say);
    std::string reason;
    bool transient = false;
    try {
      uploader.Connect();
    } catch (const FtpError& e) {
      reason = std::string("Connessione FTP non riuscita:") + "\r" + e.what();
      transient = e.Transient();
    }
    if (reason.empty()) {
      try {
        if (!ftp_.directory.empty()) uploader.ChangeDirectory(ftp_.directory);
      } catch (const FtpError& e) {
        // A refused directory is the caller's to judge; a lost connection
        // is tried again like any other transient failure.
        if (!e.Transient() || !policy_.AnotherTryAfter(attempt)) throw;
        reason = e.what();
        transient = true;
      }
    }
    if (reason.empty()) {
      try {
        uploader.Upload(path);
        // The uploader dies here: QUIT.
        return Finished({true, {}, attempt}, uploader.Warnings());
      } catch (const FtpError& e) {
        // The uploader has ended its connection already.
        reason = std::string("Upload FTP non riuscito:") + "\r" + e.what();
        transient = e.Transient();
      }
    }
    if (!transient || !policy_.AnotherTryAfter(attempt)) {
      log_.Append(kUploadOutcome + reason);
      return Finished({false, reason, attempt}, uploader.Warnings());
    }
    uploader.Disconnect();
    const std::chrono::milliseconds pause = policy_.PauseAfter(attempt);
    std::string shown = reason;
    std::replace(shown.begin(), shown.end(), '\r', ' ');
    Say("Upload FTP di " + name + ": " + RetryLine(attempt, policy_.attempts, shown, pause));
    if (policy_.wait) policy_.wait(pause);
  }
}

void Publisher::RequestTrigger(const std::string& url) const {
  for (int attempt = 1;; ++attempt) {
    std::chrono::milliseconds pause{};
    try {
      et::RequestTrigger(url, std::chrono::seconds(trigger_timeout_seconds_));
      return;
    } catch (const NetworkError& e) {
      // A request that reached the server may have run the script already.
      if (!e.NothingSent() || !policy_.AnotherTryAfter(attempt)) throw;
      pause = policy_.PauseAfter(attempt);
      Say("Richiesta dello script: " +
          RetryLine(attempt, policy_.attempts, std::string(e.TypeName()) + ": " + e.what(), pause));
    } catch (const HttpError& e) {
      // The server said when it will take the request.
      const bool busy = e.Status() == 503 || e.Status() == 429;
      if (!busy || !e.RetryAfter() || *e.RetryAfter() > kLongestRetryAfterSeconds ||
          !policy_.AnotherTryAfter(attempt))
        throw;
      pause = std::chrono::seconds(*e.RetryAfter());
      Say("Richiesta dello script: " +
          RetryLine(attempt, policy_.attempts, std::string(e.TypeName()) + ": " + e.what(), pause));
    }
    if (policy_.wait) policy_.wait(pause);
  }
}

}  // namespace et
