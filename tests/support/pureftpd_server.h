// pure-ftpd 1.0.50, run from its unpacked Debian package, started for one
// test on a free port of 127.0.0.1 with options of its own and stopped by
// the destructor. Its one user, UploadSite::kUser with its password, is a
// virtual user of a password database of the test, chrooted into the
// site's root; files go into UploadSite::kDirectory below it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/test_certificate.h"
#include "support/upload_site.h"

namespace et::test {

class PureFtpdServer : public UploadSite {
 public:
  // Ways of real hosts, each an option of pure-ftpd.
  struct Options {
    bool autorename = false;      // -r: a STOR onto an existing NAME stores NAME.1, NAME.2...
    bool keep_all_files = false;  // -K: DELE refused, and so is overwriting
    bool no_rename = false;       // -G: RNFR and RNTO refused
    bool deny_dot_files = false;  // -x: "553 Prohibited file name"
    int max_per_ip = 0;           // -C N (0: no limit)
    int tls = 0;                  // -Y N with a certificate made for the test (2: required)
  };

  PureFtpdServer() : PureFtpdServer(Options{}) {}
  explicit PureFtpdServer(const Options& options);
  ~PureFtpdServer();
  PureFtpdServer(const PureFtpdServer&) = delete;
  PureFtpdServer& operator=(const PureFtpdServer&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1:port".
  std::string HostAndPort() const;
  // The certificate (PEM) the server presents when TLS is on.
  const std::string& CertificateFile() const { return certificate_.certificate; }

  // The files the server stored, in order, as its transfer log names them
  // ("catalogo/ESTRAZQ.CSV.1"), with the bytes it received.
  struct Stored {
    std::string name;
    long bytes = 0;
  };
  std::vector<Stored> Uploads() const;

 private:
  std::string log_;
  TestCertificate certificate_;
  std::unique_ptr<BackgroundProcess> process_;
  int port_ = 0;
};

}  // namespace et::test
