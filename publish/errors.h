// Errors of the publishing layer. The type names appear in the diagnostic
// line of a failed trigger request ("EHTTPProtocolError: HTTP/1.1 404 Not
// Found").
#pragma once

#include <optional>
#include <string>

#include "platform/error.h"

namespace et {

// The FTP server refused a command (its reply is the message), or the
// uploader was used without a connection. A transient failure (a refused,
// dropped or timed-out connection, a 4xx reply of the transient kind) may
// pass by itself and is worth another try; any other will not.
class FtpError : public Error {
 public:
  explicit FtpError(std::string message, bool transient = false)
      : Error(std::move(message)), transient_(transient) {}
  std::string_view TypeName() const override { return "EFTPError"; }
  bool Transient() const { return transient_; }

 private:
  bool transient_;
};

// An HTTP reply with a status outside 2xx; the message is the reply's status
// line as received ("HTTP/1.1 404 Not Found").
class HttpError : public Error {
 public:
  // retry_after: the seconds of the reply's Retry-After header; nullopt
  // when it had none.
  explicit HttpError(std::string message, long status = 0,
                     std::optional<long> retry_after = std::nullopt)
      : Error(std::move(message)), status_(status), retry_after_(retry_after) {}
  std::string_view TypeName() const override { return "EHTTPProtocolError"; }
  long Status() const { return status_; }
  std::optional<long> RetryAfter() const { return retry_after_; }

 private:
  long status_;
  std::optional<long> retry_after_;
};

// A request that got no reply: an empty or malformed URL, a host that cannot
// be resolved or reached, a refused or broken connection, a failed TLS
// handshake. The message is the network library's description.
// nothing_sent: the request never reached the server (the host could not be
// resolved or the connection was refused or not made), so another try
// cannot run the script twice.
class NetworkError : public Error {
 public:
  explicit NetworkError(std::string message, bool nothing_sent = false)
      : Error(std::move(message)), nothing_sent_(nothing_sent) {}
  std::string_view TypeName() const override { return "ESocketError"; }
  bool NothingSent() const { return nothing_sent_; }

 private:
  bool nothing_sent_;
};

}  // namespace et
