// What the FTP servers run from their unpacked Debian packages (pure-ftpd,
// proftpd) have in common: the folder they were unpacked into, the local
// account they serve (VsftpdServer's), and a fresh site for one test whose
// root belongs to root and whose folder kDirectory, where the files go,
// belongs to the account.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace et::test {

// Where scripts/install-deps unpacked the servers' packages:
// $EXPORTTOTALE_TEST_SERVERS_DIR, by default /var/lib/exporttotale-test-servers.
std::string UnpackedServersRoot();
// The environment their programs need (LD_LIBRARY_PATH into that folder).
std::map<std::string, std::string> UnpackedServersEnvironment();
// A program of that folder ("usr/sbin/proftpd"); raises std::runtime_error
// naming scripts/install-deps when it is missing.
std::string UnpackedProgram(const std::string& relative_path);

// Waits until something accepts connections on the port of 127.0.0.1;
// raises std::runtime_error naming the server when it does not within 10 s
// or when the process ended.
void WaitForListener(int port, const std::string& server, BackgroundProcess& process);

class UploadSite {
 public:
  static constexpr const char* kUser = "exporttotale-ftp";
  static constexpr const char* kPassword = "Vsftpd-Prova1";
  static constexpr const char* kDirectory = "catalogo";

  // Makes the account when missing and the site in a fresh folder.
  UploadSite();
  // Virtual: a test may hold a server as its site, and the server's own
  // destructor is what stops it.
  virtual ~UploadSite() = default;

  // The test's own folder, for configuration files and logs.
  const TempDir& Dir() const { return dir_; }
  // The site's root, where the server chroots the account.
  const std::string& Root() const { return root_; }

  // A file in kDirectory, as bytes; empty when it does not exist.
  std::string ReadReceived(const std::string& name) const;
  bool HasFile(const std::string& name) const;
  // Places a file in kDirectory, owned by the account as an upload would be.
  void PutFile(const std::string& name, const std::string& bytes) const;
  // Makes a folder in kDirectory, owned by the account.
  void MakeDirectory(const std::string& name) const;
  // The names in kDirectory, sorted.
  std::vector<std::string> Files() const;

  // The account's user and group ids.
  static unsigned Uid();
  static unsigned Gid();

 private:
  TempDir dir_;
  std::string root_;
};

}  // namespace et::test
