#include "publish/sftp_connection.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/stop_signals.h"
#include "platform/strings.h"
#include "publish/curl_global.h"
#include "publish/errors.h"
#include "publish/remote_paths.h"
#include "publish/ssh_fingerprint.h"
#include "publish/transient_failures.h"

namespace et::detail {
namespace {

// Each step of the session is awaited at most this long; a transfer that
// moves no byte for this long is broken off.
constexpr std::chrono::seconds kWait(60);

template <typename Value>
void SetOption(CURL* handle, CURLoption option, Value value) {
  detail::SetOption<FtpError>(handle, option, value);
}

size_t DiscardListing(char*, size_t size, size_t count, void*) { return size * count; }

// The host key algorithms asked for in turn when the first key the server
// presents is not the pinned one (or nothing is pinned).
constexpr const char* kHostKeyTypes[] = {"ssh-ed25519", "ecdsa-sha2-nistp256",
                                         "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "ssh-rsa"};

}  // namespace

// libcurl asks libssh2 for one host key algorithm only when a known-hosts
// file names the host with a key of that type: this file does, for the
// connection's life. Its key is a placeholder, never compared: the host key
// callback decides (libcurl reads the file only for the type then).
class SftpConnection::KnownHostsFile {
 public:
  KnownHostsFile(const FtpEndpoint& endpoint, const std::string& type) {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base && *base ? base : "/tmp") + "/exporttotale-known-hosts-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) {
      path_.clear();
      throw FtpError("file temporaneo per la chiave host non creato: " +
                     std::string(std::strerror(errno)));
    }
    const std::string host = endpoint.port == kDefaultSftpPort
                                 ? endpoint.host
                                 : "[" + endpoint.host + "]:" + std::to_string(endpoint.port);
    // libssh2 reads a key shorter than 20 characters as no key at all.
    const std::string line = host + " " + type + " " + std::string(68, 'A') + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) throw FtpError("file temporaneo per la chiave host non scritto: " + path_);
  }
  ~KnownHostsFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  KnownHostsFile(const KnownHostsFile&) = delete;
  KnownHostsFile& operator=(const KnownHostsFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

SftpConnection::SftpConnection(const FtpSettings& settings, const UploadAddress& address,
                               std::string base_url, std::string host_key_type)
    : settings_(settings),
      address_(address),
      base_url_(std::move(base_url)),
      host_key_type_(std::move(host_key_type)) {}

SftpConnection::~SftpConnection() {
  // The handle goes before the file it may still read.
  handle_.reset();
}

std::pair<std::unique_ptr<SftpConnection>, CURLcode> SftpConnection::TryConnect(
    const FtpSettings& settings, const UploadAddress& address, const std::string& host_key_type) {
  std::unique_ptr<SftpConnection> connection(
      new SftpConnection(settings, address, BaseUrl(address.endpoint, "sftp"), host_key_type));
  connection->Open(/*abort_on_stop=*/true);
  // No transfer on the log-in directory: it connects and logs in.
  const CURLcode code = connection->RunCommands({});
  return {std::move(connection), code};
}

std::unique_ptr<SftpConnection> SftpConnection::Connect(const FtpSettings& settings,
                                                        const UploadAddress& address) {
  if (!settings.ssh_key.empty() && ::access(settings.ssh_key.c_str(), R_OK) != 0)
    throw FtpError("CAT_SFTP_CHIAVE " + settings.ssh_key +
                   ": file della chiave non leggibile: " + std::strerror(errno));
  EnsureCurlInitialized();
  auto [connection, code] = TryConnect(settings, address, "");
  if (code == CURLE_OK) return std::move(connection);
  // A key that is not the pinned one: the server may hold others, of other
  // types, which it presents only when asked for them.
  std::vector<std::string> presented;
  if (!connection->presented_fingerprint_.empty() &&
      !FingerprintMatches(settings.host_fingerprint, connection->presented_fingerprint_)) {
    presented.push_back(connection->PresentedKey());
    const std::string first_type = connection->presented_type_;
    for (const char* type : kHostKeyTypes) {
      if (type == first_type) continue;
      auto [other, other_code] = TryConnect(settings, address, type);
      // A type the server does not hold fails the key exchange: no key.
      if (other->presented_fingerprint_.empty()) continue;
      if (other_code == CURLE_OK) return std::move(other);
      if (FingerprintMatches(settings.host_fingerprint, other->presented_fingerprint_)) {
        // The pinned key, and then another failure: that one is the answer.
        connection = std::move(other);
        code = other_code;
        presented.clear();
        break;
      }
      // A server that holds no key of the type asked for may present its
      // first one again.
      const std::string key = other->PresentedKey();
      if (std::find(presented.begin(), presented.end(), key) == presented.end())
        presented.push_back(key);
    }
  }
  if (!presented.empty()) {
    std::string keys;
    for (const std::string& key : presented) keys += (keys.empty() ? "" : ", ") + key;
    const bool several = presented.size() > 1;
    if (settings.host_fingerprint.empty())
      throw FtpError(std::string("CAT_SFTP_IMPRONTA mancante: il server presenta ") +
                     (several ? "le chiavi host " : "la chiave host ") + keys +
                     " (confrontarla con quella del fornitore e scriverla in CAT_SFTP_IMPRONTA)");
    throw FtpError("chiave host diversa da CAT_SFTP_IMPRONTA " + settings.host_fingerprint +
                   ": il server presenta " + (several ? "le chiavi " : "la chiave ") + keys +
                   ", nessun dato inviato");
  }
  const std::string key_failure = connection->KeyFailure();
  if (code == CURLE_LOGIN_DENIED && !key_failure.empty())
    throw FtpError(connection->Describe(code) + " (" + key_failure + ")");
  throw FtpError(connection->Describe(code), connection->Transient(code));
}

std::string SftpConnection::PresentedKey() const {
  return (presented_type_.empty() ? "" : presented_type_ + " ") + presented_fingerprint_;
}

// The failures of a connection that may pass by themselves: the network's,
// and a session lost in the middle (a refusal leaves it open).
bool SftpConnection::Transient(CURLcode code) const {
  if (IsTransientNetworkFailure(code)) return true;
  if (code == CURLE_LOGIN_DENIED || code == CURLE_PEER_FAILED_VERIFICATION) return false;
  // The session was set up, and then dropped.
  return !presented_fingerprint_.empty() && !Alive() &&
         (code == CURLE_SSH || code == CURLE_UPLOAD_FAILED || code == CURLE_PARTIAL_FILE);
}

std::string SftpConnection::KeyFailure() const {
  if (settings_.ssh_key.empty() || key_auth_failure_.empty()) return {};
  const std::string text = AsciiLowered(key_auth_failure_);
  // libssh2: "Unable to extract public key from private key file: Wrong
  // passphrase or invalid/unrecognized private key file format".
  if (text.find("passphrase") != std::string::npos || text.find("private key") != std::string::npos)
    return "CAT_SFTP_CHIAVE " + settings_.ssh_key +
           ": la chiave non si apre con la passphrase di CAT_PWDFTP (CAT_PWDFTP contiene la "
           "passphrase di CAT_SFTP_CHIAVE, vuota per una chiave senza passphrase; oppure il file "
           "non è una chiave privata): " +
           key_auth_failure_;
  return "CAT_SFTP_CHIAVE " + settings_.ssh_key + ": chiave rifiutata dal server per l'utente " +
         settings_.user + ": " + key_auth_failure_;
}

int SftpConnection::OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* connection) {
  // libcurl tells why the key file did not log in only in its informational
  // text: "SSH public key authentication failed: REASON".
  constexpr std::string_view kKeyFailed = "SSH public key authentication failed: ";
  if (type != CURLINFO_TEXT) return 0;
  std::string_view text(data, size);
  if (!text.starts_with(kKeyFailed)) return 0;
  text.remove_prefix(kKeyFailed.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  static_cast<SftpConnection*>(connection)->key_auth_failure_ = std::string(text);
  return 0;
}

int SftpConnection::OnHostKey(void* data, int, const char* key, size_t key_length) {
  auto* connection = static_cast<SftpConnection*>(data);
  const std::string_view blob(key, key_length);
  connection->presented_fingerprint_ = SshFingerprint(blob);
  connection->presented_type_ = SshKeyType(blob);
  return FingerprintMatches(connection->settings_.host_fingerprint,
                            connection->presented_fingerprint_)
             ? CURLKHMATCH_OK
             : CURLKHMATCH_MISMATCH;
}

void SftpConnection::Open(bool abort_on_stop) {
  handle_.reset(curl_easy_init());
  if (!handle_) throw FtpError("Cannot create the SFTP client");
  CURL* h = handle_.get();
  SetOption(h, CURLOPT_PROTOCOLS_STR, "sftp");
  SetOption(h, CURLOPT_USERNAME, settings_.user.c_str());
  if (settings_.ssh_key.empty()) {
    SetOption(h, CURLOPT_PASSWORD, settings_.password.c_str());
    SetOption(h, CURLOPT_SSH_AUTH_TYPES,
              static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
  } else {
    SetOption(h, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
    SetOption(h, CURLOPT_SSH_PRIVATE_KEYFILE, settings_.ssh_key.c_str());
    // Empty: the public key is derived from the private one, not looked for
    // in the home directory.
    SetOption(h, CURLOPT_SSH_PUBLIC_KEYFILE, "");
    if (!settings_.password.empty()) SetOption(h, CURLOPT_KEYPASSWD, settings_.password.c_str());
  }
  // The host key decides before the log-in: no known_hosts file of the
  // user's is read.
  SetOption(h, CURLOPT_SSH_HOSTKEYFUNCTION, OnHostKey);
  SetOption(h, CURLOPT_SSH_HOSTKEYDATA, this);
  if (!host_key_type_.empty()) {
    known_hosts_ = std::make_unique<KnownHostsFile>(address_.endpoint, host_key_type_);
    SetOption(h, CURLOPT_SSH_KNOWNHOSTS, known_hosts_->Path().c_str());
  }
  // The debug callback only runs in verbose mode; it swallows the output.
  SetOption(h, CURLOPT_VERBOSE, 1L);
  SetOption(h, CURLOPT_DEBUGFUNCTION, OnDebug);
  SetOption(h, CURLOPT_DEBUGDATA, this);
  SetUploadLimits<FtpError>(h, kWait);
  SetOption(h, CURLOPT_ERRORBUFFER, error_buffer_);
  SetOption(h, CURLOPT_READFUNCTION, ReadUploadSource);
  SetOption(h, CURLOPT_WRITEFUNCTION, DiscardListing);
  if (abort_on_stop) AbortTransfersOnStop<FtpError>(h);
}

CURLcode SftpConnection::Perform(const std::string& url_path) {
  const std::string url = base_url_ + url_path;
  SetOption(handle_.get(), CURLOPT_URL, url.c_str());
  error_buffer_[0] = '\0';
  const CURLcode code = curl_easy_perform(handle_.get());
  if (code != CURLE_OK) ThrowIfStopRequested();
  return code;
}

CURLcode SftpConnection::RunCommands(const std::vector<std::string>& commands) {
  CURL* h = handle_.get();
  CurlSlist list = MakeCommandList(commands);
  SetOption(h, CURLOPT_NOBODY, 1L);
  SetOption(h, CURLOPT_UPLOAD, 0L);
  SetOption(h, CURLOPT_QUOTE, list.get());
  const CURLcode code = Perform("/~/");
  SetOption(h, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr));
  return code;
}

std::string SftpConnection::RemotePath(const std::string& name) const {
  return directory_.empty() ? name : directory_ + "/" + name;
}

std::string SftpConnection::UrlPath(const std::string& path) const {
  // Appended rather than "/" + ...: GCC 12 sees an overlap that is not
  // there (-Wrestrict) in the insert of a literal before a temporary.
  const bool absolute = !path.empty() && path.front() == '/';
  std::string url = absolute ? "/" : "/~/";
  url += EncodeUrlPath(absolute ? path.substr(1) : path);
  return url;
}

std::string SftpConnection::QuotedPath(const std::string& path) {
  // Inside double quotes libcurl takes the path as written, with '"' and '\'
  // escaped by a backslash.
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

void SftpConnection::ChangeDirectory(const std::string& dir) {
  const std::string target = JoinRemote(directory_, dir);
  CURL* h = handle_.get();
  SetOption(h, CURLOPT_NOBODY, 0L);
  SetOption(h, CURLOPT_UPLOAD, 0L);
  const CURLcode code = Perform(UrlPath(target + "/"));
  if (code != CURLE_OK) throw FtpError(Describe(code), Transient(code));
  directory_ = target;
}

RemoteOutcome SftpConnection::Store(UploadSource& source, const std::string& name,
                                    bool delete_first) {
  CURL* h = handle_.get();
  const std::string path = RemotePath(name);
  // '*': a refused removal is no failure of the store.
  CurlSlist before =
      MakeCommandList(delete_first ? std::vector<std::string>{"*rm " + QuotedPath(path)}
                                   : std::vector<std::string>{});
  source.Rewind();
  SetOption(h, CURLOPT_NOBODY, 0L);
  SetOption(h, CURLOPT_UPLOAD, 1L);
  SetOption(h, CURLOPT_READDATA, &source);
  SetOption(h, CURLOPT_INFILESIZE_LARGE, source.size);
  SetOption(h, CURLOPT_QUOTE, before.get());
  const CURLcode code = Perform(UrlPath(path));
  SetOption(h, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr));
  SetOption(h, CURLOPT_UPLOAD, 0L);
  if (code != CURLE_OK) {
    RemoteOutcome outcome = RemoteOutcome::Failed("put " + name + ": " + Describe(code));
    // The server would not open the file for writing: another name may do.
    outcome.name_refused = (code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_UPLOAD_FAILED) &&
                           source.sent == 0 && Alive();
    outcome.transient = Transient(code);
    return outcome;
  }
  curl_off_t uploaded = 0;
  GetInfo<FtpError>(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  if (uploaded != source.size || source.sent != source.size)
    return RemoteOutcome::Failed("put " + name + ": trasferiti " + std::to_string(uploaded) +
                                 " di " + std::to_string(source.size) +
                                 " byte: file incompleto sul server");
  return {};
}

RemoteOutcome SftpConnection::Rename(const std::string& from, const std::string& to) {
  const CURLcode code =
      RunCommands({"rename " + QuotedPath(RemotePath(from)) + " " + QuotedPath(RemotePath(to))});
  if (code == CURLE_OK) return {};
  RemoteOutcome outcome =
      RemoteOutcome::Failed("rename " + from + " " + to + ": " + Describe(code));
  // The SFTP rename of OpenSSH's servers never replaces a file, and its
  // refusal does not say why.
  outcome.target_may_exist = Alive();
  outcome.transient = Transient(code);
  return outcome;
}

RemoteOutcome SftpConnection::Delete(const std::string& name) {
  const CURLcode code = RunCommands({"rm " + QuotedPath(RemotePath(name))});
  if (code == CURLE_OK) return {};
  return RemoteOutcome::Failed("rm " + name + ": " + Describe(code));
}

std::string SftpConnection::Describe(CURLcode code) const {
  if (error_buffer_[0]) return error_buffer_;
  return curl_easy_strerror(code);
}

bool SftpConnection::Alive() const { return HasOpenConnection(handle_.get()); }

std::string SftpConnection::Protection() const {
  return presented_fingerprint_.empty() ? "" : "SSH, chiave host " + PresentedKey();
}

std::unique_ptr<RemoteConnection> SftpConnection::ForCleanup(
    std::chrono::milliseconds limit) const {
  // The same host key type: the pinned key is the one presented then.
  std::unique_ptr<SftpConnection> cleanup(
      new SftpConnection(settings_, address_, base_url_, host_key_type_));
  cleanup->Open(/*abort_on_stop=*/false);
  BoundEveryTransfer<FtpError>(cleanup->handle_.get(), limit);
  cleanup->directory_ = directory_;
  return cleanup;
}

}  // namespace et::detail
