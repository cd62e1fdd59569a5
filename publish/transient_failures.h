// Which failures of a connection to the file server may pass by themselves,
// and so are worth another try under the retry policy.
#pragma once

#include <curl/curl.h>

namespace et::detail {

// The transient negative replies of FTP (RFC 959): the service is closing
// the connection (421), the data connection could not be opened (425) or
// was closed (426), the file is busy (450), a local error (451), no room
// for now (452). A 5xx reply is permanent.
inline bool IsTransientReply(int code) {
  return code == 421 || code == 425 || code == 426 || code == 450 || code == 451 || code == 452;
}

// A connection refused, dropped or timed out, a host name not resolved: the
// network's failures, not the server's refusals.
inline bool IsTransientNetworkFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
      return true;
    default:
      return false;
  }
}

}  // namespace et::detail
