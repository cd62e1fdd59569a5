// Publishing one exported file: its upload to the web side's FTP server and
// the request of the trigger script that imports it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "publish/ftp_settings.h"
#include "publish/retry_policy.h"
#include "publish/run_log.h"

namespace et {

// What became of one upload.
struct UploadResult {
  bool uploaded = false;
  std::string error;  // the run log's reason when not uploaded
  int attempts = 0;   // the tries made, the first included
  // What the upload left to check on the server (FtpUploader::Warnings),
  // each also a line of the run log.
  std::vector<std::string> warnings = {};
};

class Publisher {
 public:
  // `trigger_timeout_seconds` bounds each trigger request (0: no bound).
  // Without a policy: ftp.attempts tries, with the default pauses.
  Publisher(FtpSettings ftp, const RunLog& log, int trigger_timeout_seconds = 0,
            std::optional<RetryPolicy> policy = std::nullopt);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Uploads one file over a connection of its own, closed (QUIT) as soon as
  // the upload is over, failed or not. A transient failure (a refused or
  // dropped connection, a time-out, a transient reply) is tried again over
  // a fresh connection after the policy's pause, each time one line on
  // standard error. A failed connection or upload is written to the run
  // log, and the run goes on; each fallback that the server forced is one
  // line on standard error. A refused change of directory and a run log
  // that cannot be written raise; a stop during a pause raises
  // StopRequestedError.
  UploadResult Upload(const std::string& path);

  // Requests a trigger script. Raises HttpError or NetworkError. A request
  // is tried again only when it never reached the server (the connection
  // refused or not made) or when the server answered 503 or 429 with a
  // Retry-After of at most a minute, which is then the pause.
  void RequestTrigger(const std::string& url) const;

 private:
  // `result` with the warnings of the upload's last try, each logged.
  UploadResult Finished(UploadResult result, std::vector<std::string> warnings) const;
  FtpSettings ftp_;
  const RunLog& log_;
  int trigger_timeout_seconds_;
  RetryPolicy policy_;
};

}  // namespace et
