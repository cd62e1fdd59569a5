/*
 * Builds a proftpd configuration for one test, runs proftpd on a chosen loopback port, and reads
 * its extended log back as commands and reply codes. The constructor writes the base settings,
 * then adds TLS, SFTP host keys (recording each key's fingerprint as it is made) and a Limit block
 * as the options ask, writes the file and waits until the port listens. CommandsAndReplies parses
 * the log line by line, and Commands keeps only the command half of each pair.
 */
#include "support/proftpd_server.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/servers.h"

namespace et::test {
namespace {

// The fingerprint ssh-keygen -l prints for a key file.
std::string FingerprintOf(const std::string& public_key) {
  // ssh-keygen -l prints the bit count first and the fingerprint second, so the second field is
  // taken.
  const ProcessResult r = RunSetupToolOrThrow("ssh-keygen", {"-lf", public_key});
  std::istringstream fields(r.out);
  std::string bits, fingerprint;
  fields >> bits >> fingerprint;
  return fingerprint;
}

}  // namespace

ProftpdServer::ProftpdServer(const Options& options) : log_(Dir().File("commands.log")) {
  const std::string program = UnpackedProgram("usr/sbin/proftpd");
  port_ = ClosedPort();
  // Pid file, scoreboard, delay table and logs all go in the test's own directory, so two servers
  // never share them.
  std::string conf =
      "ServerName \"exporttotale\"\nServerType standalone\nDefaultServer on\n"
      "DefaultAddress 127.0.0.1\nUseIPv6 off\nPort " +
      std::to_string(port_) + "\nUser nobody\nGroup nogroup\nModulePath " + UnpackedServersRoot() +
      "/usr/lib/proftpd\nPidFile " + Dir().File("proftpd.pid") + "\nScoreboardFile " +
      Dir().File("proftpd.scoreboard") + "\nDelayTable " + Dir().File("proftpd.delay") +
      "\nAuthOrder mod_auth_unix.c\nRequireValidShell off\nDefaultRoot " + Root() +
      "\nWtmpLog off\nUseReverseDNS off\nUmask 022\nAllowOverwrite " +
      (options.allow_overwrite ? "on" : "off") + "\nSystemLog " + Dir().File("system.log") +
      "\nExtendedLog " + log_ + " ALL\n";
  if (!options.tls_protocol.empty()) {
    certificate_ = TestCertificate::Make(Dir());
    conf += "LoadModule mod_tls.c\nTLSEngine on\nTLSProtocol " + options.tls_protocol +
            "\nTLSRequired " + (options.tls_required ? "on" : "off") + "\nTLSRSACertificateFile " +
            certificate_.certificate + "\nTLSRSACertificateKeyFile " + certificate_.key +
            "\nTLSLog " + Dir().File("tls.log") + "\n";
    // Implicit TLS is added only inside the TLS branch; without tls_protocol, tls_implicit has no
    // effect.
    if (options.tls_implicit) conf += "TLSOptions UseImplicitSSL\n";
  }
  if (!options.sftp_host_keys.empty()) {
    conf += "LoadModule mod_sftp.c\nSFTPEngine on\nSFTPAuthMethods password\nSFTPLog " +
            Dir().File("sftp.log") + "\n";
    for (const std::string& type : options.sftp_host_keys) {
      const std::string key = Dir().File("host_key_" + type);
      // An empty passphrase (-N "") lets the server load the key without prompting.
      if (type == "rsa")
        RunSetupToolOrThrow("ssh-keygen",
                            {"-q", "-t", "rsa", "-b", "3072", "-m", "PEM", "-N", "", "-f", key});
      else if (type == "ed25519")
        RunSetupToolOrThrow("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", key});
      else
        throw std::runtime_error("no host key of type " + type);
      // Fingerprints are stored in the order of options.sftp_host_keys, which Fingerprint searches
      // by type.
      fingerprints_.emplace_back(type, FingerprintOf(key + ".pub"));
      conf += "SFTPHostKey " + key + "\n";
    }
  }
  if (!options.denied_commands.empty()) {
    // For {"RNFR", "DELE"} this writes "<Limit RNFR DELE>", an indented DenyAll and "</Limit>".
    conf += "<Limit";
    for (const std::string& command : options.denied_commands) conf += " " + command;
    conf += ">\n  DenyAll\n</Limit>\n";
  }
  const std::string conf_path = Dir().File("proftpd.conf");
  WriteFile(conf_path, conf);
  RunOptions run;
  run.env = UnpackedServersEnvironment();
  // -n keeps proftpd in the foreground so the started process is the server itself.
  process_ = std::make_unique<BackgroundProcess>(
      program, std::vector<std::string>{"-n", "-q", "-c", conf_path}, run);
  WaitForListener(port_, "proftpd", *process_);
}

// The process that the pid file names may have left the process group of the
// one started: it goes too.
ProftpdServer::~ProftpdServer() {
  // The pid is read before the process is stopped; empty or unreadable contents give 0 from atol,
  // and ids of 1 or less are never signalled.
  const std::string pid = ReadFile(Dir().File("proftpd.pid"));
  process_.reset();
  if (const long id = std::atol(pid.c_str()); id > 1) ::kill(static_cast<pid_t>(id), SIGKILL);
}

std::string ProftpdServer::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string ProftpdServer::Fingerprint(const std::string& key_type) const {
  for (const auto& [type, fingerprint] : fingerprints_)
    if (type == key_type) return fingerprint;
  throw std::runtime_error("the server has no " + key_type + " host key");
}

std::vector<std::pair<std::string, std::string>> ProftpdServer::CommandsAndReplies() const {
  // 127.0.0.1 UNKNOWN USER [11/Dec/2026:14:16:21 +0000] "STOR E.CSV" 226 5
  std::vector<std::pair<std::string, std::string>> commands;
  std::ifstream in(log_, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // The command lies between the first `] "` and the last `" `, and the reply is the first word
    // after it: the sample line above gives {"STOR E.CSV", "226"}. Lines missing either marker, or
    // where they overlap, are skipped.
    const size_t open = line.find("] \"");
    const size_t close = line.rfind("\" ");
    if (open == std::string::npos || close == std::string::npos || close < open + 3) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string reply;
    rest >> reply;
    commands.emplace_back(line.substr(open + 3, close - open - 3), reply);
  }
  return commands;
}

std::vector<std::string> ProftpdServer::Commands() const {
  std::vector<std::string> commands;
  for (const auto& [command, reply] : CommandsAndReplies()) commands.push_back(command);
  return commands;
}

}  // namespace et::test
