// proftpd 1.3.8, run from its unpacked Debian packages (proftpd-core and
// proftpd-mod-crypto for mod_tls and mod_sftp), started for one test on a
// free port of 127.0.0.1 with a configuration file and logs of its own and
// stopped by the destructor. Its one user is UploadSite::kUser with its
// password (the local account, mod_auth_unix), chrooted into the site's
// root; files go into UploadSite::kDirectory below it. The server speaks
// FTP (FTPS with mod_tls) or, with host keys, SFTP (mod_sftp) on its port.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/subprocess.h"
#include "support/test_certificate.h"
#include "support/upload_site.h"

namespace et::test {

class ProftpdServer : public UploadSite {
 public:
  struct Options {
    // Commands refused to everyone with a "<Limit ...> DenyAll" block
    // ({"RNFR", "RNTO", "DELE"}); empty: none.
    std::vector<std::string> denied_commands = {};
    // AllowOverwrite: off refuses a STOR onto an existing file.
    bool allow_overwrite = true;
    // mod_tls with a certificate made for the test when not empty: the
    // TLSProtocol line's versions ("TLSv1.3", "TLSv1.2 TLSv1.3").
    std::string tls_protocol = {};
    bool tls_required = true;   // TLSRequired on
    bool tls_implicit = false;  // TLSOptions UseImplicitSSL ("ftps://")
    // mod_sftp instead of FTP when not empty: one host key per entry, "rsa"
    // (PEM form, 3072 bits) or "ed25519", offered in this order.
    std::vector<std::string> sftp_host_keys = {};
  };

  ProftpdServer() : ProftpdServer(Options{}) {}
  explicit ProftpdServer(const Options& options);
  ~ProftpdServer();
  ProftpdServer(const ProftpdServer&) = delete;
  ProftpdServer& operator=(const ProftpdServer&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:port".
  std::string HostAndPort() const;
  // The certificate (PEM) the server presents when TLS is on.
  const std::string& CertificateFile() const { return certificate_.certificate; }
  // The fingerprint of the host key of a type ("rsa", "ed25519") as
  // ssh-keygen -l prints it ("SHA256:..."); raises when there is none.
  std::string Fingerprint(const std::string& key_type) const;

  // Every command the server received and its reply code, in order, as its
  // extended log shows them ({"STOR .ESTRAZQ.CSV.part", "226"}; "PASS
  // (hidden)" for the password). Over SFTP the requests ("OPEN", "RENAME").
  std::vector<std::pair<std::string, std::string>> CommandsAndReplies() const;
  // The commands alone.
  std::vector<std::string> Commands() const;

 private:
  std::string log_;
  TestCertificate certificate_;
  std::vector<std::pair<std::string, std::string>> fingerprints_;
  std::unique_ptr<BackgroundProcess> process_;
  int port_ = 0;
};

}  // namespace et::test
