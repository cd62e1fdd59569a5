/*
 * Sets up pure-ftpd for one test: creates a virtual user in a puredb password database, starts the
 * server on a chosen loopback port with flags taken from Options, and reads its W3C transfer log
 * to list what was stored. The database is built before the server starts because the server is
 * pointed at it with -l.
 */
#include "support/pureftpd_server.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/servers.h"

namespace et::test {

PureFtpdServer::PureFtpdServer(const Options& options) : log_(Dir().File("transfers.log")) {
  const std::string program = UnpackedProgram("usr/sbin/pure-ftpd");
  // The virtual user: a SHA-512 crypt of the password (quick to check, as
  // the tests log in often), mapped onto the account and chrooted ("/./")
  // into the site's root.
  const std::string passwd = Dir().File("pureftpd.passwd");
  const std::string pdb = Dir().File("pureftpd.pdb");
  // openssl passwd -6 reads the password from standard input and prints a SHA-512 crypt hash.
  std::string hash =
      RunSetupToolOrThrow("openssl", {"passwd", "-6", "-stdin"}, std::string(kPassword) + "\n").out;
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  // Fields are user, hash, uid, gid, an empty one, then the home with "/./" and the remaining
  // empty fields.
  WriteFile(passwd, std::string(kUser) + ":" + hash + ":" + std::to_string(Uid()) + ":" +
                        std::to_string(Gid()) + "::" + Root() + "/./::::::::::::\n");
  RunSetupToolOrThrow(UnpackedProgram("usr/bin/pure-pw"), {"mkdb", pdb, "-f", passwd});

  port_ = ClosedPort();
  std::vector<std::string> args = {"-S", "127.0.0.1," + std::to_string(port_),
                                   "-4", "-H",
                                   "-E", "-A",
                                   "-l", "puredb:" + pdb,
                                   "-g", Dir().File("pure-ftpd.pid"),
                                   "-O", "w3c:" + log_};
  if (options.autorename) args.push_back("-r");
  if (options.keep_all_files) args.push_back("-K");
  if (options.no_rename) args.push_back("-G");
  if (options.deny_dot_files) args.push_back("-x");
  // Zero or a negative value adds no limit.
  if (options.max_per_ip > 0) args.insert(args.end(), {"-C", std::to_string(options.max_per_ip)});
  // Any positive level makes a certificate; -2 takes the certificate and key files joined by a
  // comma.
  if (options.tls > 0) {
    certificate_ = TestCertificate::Make(Dir());
    args.insert(args.end(), {"-Y", std::to_string(options.tls), "-2",
                             certificate_.certificate + "," + certificate_.key});
  }
  RunOptions run;
  run.env = UnpackedServersEnvironment();
  process_ = std::make_unique<BackgroundProcess>(program, args, run);
  WaitForListener(port_, "pure-ftpd", *process_);
}

PureFtpdServer::~PureFtpdServer() = default;

std::string PureFtpdServer::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<PureFtpdServer::Stored> PureFtpdServer::Uploads() const {
  // 2026-12-11 14:15:58 127.0.0.1 []created /ROOT/catalogo/E.CSV 226 USER 4
  std::vector<Stored> stored;
  std::ifstream in(log_);
  const std::string prefix = Root() + "/";
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string date, time, address, method, path, status, user;
    long bytes = 0;
    // Lines with fewer than eight fields or a non-numeric byte count are skipped.
    if (!(fields >> date >> time >> address >> method >> path >> status >> user >> bytes)) continue;
    // Only "[]created" entries under the site's root are kept, with the root cut off: for root
    // "/ROOT", "/ROOT/catalogo/E.CSV" becomes "catalogo/E.CSV".
    if (method != "[]created" || path.rfind(prefix, 0) != 0) continue;
    stored.push_back({path.substr(prefix.size()), bytes});
  }
  return stored;
}

}  // namespace et::test
