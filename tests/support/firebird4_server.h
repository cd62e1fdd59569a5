// A Firebird 4.0 server, Debian 13's, run from the chroot that
// scripts/firebird4-chroot makes: started once per test program on a free
// port of 127.0.0.1, as the chroot's firebird user, with the server's default
// settings, and stopped when the program ends. One test program at a time
// runs it: another waits until the first has ended. Its databases live
// inside the chroot, so the server names a file by its path there.
#pragma once

#include <memory>
#include <string>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace et::test {

class ChrootLock;

class Firebird4Server {
 public:
  // The chroot: EXPORTTOTALE_FB4_ROOT when set, else the place
  // scripts/firebird4-chroot makes it in.
  static std::string ChrootRoot();

  // The server of this test program, started on first use; nullptr when it
  // cannot start on this machine, with the reason in `why_not` (the caller
  // skips its case with it).
  static Firebird4Server* Shared(std::string& why_not);

  ~Firebird4Server();
  Firebird4Server(const Firebird4Server&) = delete;
  Firebird4Server& operator=(const Firebird4Server&) = delete;

  int Port() const { return port_; }
  // The server part of a database name: "127.0.0.1/PORT".
  std::string Server() const;
  // The path the server sees for a file of this machine inside the chroot.
  std::string ServerPath(const std::string& host_path) const;
  // The database name of such a file: "127.0.0.1/PORT:/path/in/chroot".
  std::string DatabaseName(const std::string& host_path) const;

  // A fresh directory inside the chroot that the server may create files
  // in, removed with the object.
  std::unique_ptr<TempDir> MakeDataDir() const;

  // Gives the database at `host_path` a setting of its own (for example
  // "DataTypeCompatibility = 3.0") through an entry of the server's
  // databases.conf, which the server reads again when it changes; the entry
  // goes when the object dies.
  class DatabaseSetting {
   public:
    DatabaseSetting(const Firebird4Server& server, const std::string& host_path,
                    const std::string& setting);
    ~DatabaseSetting();
    DatabaseSetting(const DatabaseSetting&) = delete;
    DatabaseSetting& operator=(const DatabaseSetting&) = delete;

   private:
    std::string root_;
    std::string file_;
    std::string entry_;
  };

 private:
  Firebird4Server(const std::string& root, int port);

  std::string root_;
  std::unique_ptr<ChrootLock> lock_;  // held while the server runs
  int port_ = 0;
  std::unique_ptr<BackgroundProcess> process_;
};

}  // namespace et::test
