// What the programs meet around them and must never be harmed by: a FIFO, a
// device, a directory or a huge file where a configuration file belongs
// (refused at once, naming the file and what it is); a standard error that
// is a broken pipe or a standard output that is full (the outcome stays);
// a stop signal to exporttotale-admin while it waits on a server that never
// answers (it ends promptly with the stop line and status 1).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/servers.h"
#include "support/temp_dir.h"
#include "tests/e2e/e2e.h"

namespace et {
namespace {

namespace fs = std::filesystem;
using test::Describe;
using test::Installation;
using test::InstallationOptions;
using test::ProcessResult;
using test::RunOptions;

struct Misplaced {
  const char* name;
  // The file, given the installation.
  std::function<std::string(const Installation&)> path;
  // Puts something else there.
  std::function<void(const std::string&)> make;
  const char* what;
};

std::string ParametersFile(const Installation& install) { return install.ParametersFile(); }
// dati.ini beside the business database, which its opening reads.
std::string LocationFile(const Installation& install) {
  return fs::path(install.BusinessDbFile()).parent_path().string() + "/dati.ini";
}

void MakeFifo(const std::string& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

const std::vector<Misplaced>& MisplacedFiles() {
  static const std::vector<Misplaced> cases = {
      {"FIFO as the parameters file", ParametersFile, MakeFifo, "è una FIFO"},
      {"directory as the parameters file", ParametersFile,
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "è una directory"},
      {"2 MiB parameters file", ParametersFile,
       [](const std::string& p) {
         test::WriteFile(p, test::ReadFile(p) + std::string(2 * 1024 * 1024, ';') + "\r\n");
       },
       "è troppo grande (oltre 1 MiB)"},
      {"FIFO as dati.ini", LocationFile, MakeFifo, "è una FIFO"},
      {"dati.ini linked to /dev/zero", LocationFile,
       [](const std::string& p) {
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
       },
       "è un dispositivo"},
  };
  return cases;
}

std::string Refusal(const std::string& path, const char* what) {
  return "Il file \"" + path + "\" non viene letto: " + what;
}

TEST(MisplacedConfigurationFile, RunHaltsAtOnceNamingTheFile) {
  for (const Misplaced& c : MisplacedFiles()) {
    SCOPED_TRACE(c.name);
    Installation install(test::BuiltProgram());
    const std::string path = c.path(install);
    c.make(path);
    RunOptions options;
    options.timeout = std::chrono::seconds(30);
    const ProcessResult r = test::RunInstalled(install, {}, options);
    EXPECT_FALSE(r.timed_out) << Describe(r);
    EXPECT_EQ(r.exit_status, test::kStatusNotCompleted) << Describe(r);
    // The halt, with the reason after what it means for the run when the
    // file was met on the way to the business database.
    EXPECT_EQ(r.err.rfind("[arresto] ", 0), 0u) << Describe(r);
    EXPECT_NE(r.err.find(Refusal(path, c.what)), std::string::npos) << Describe(r);
  }
}

TEST(MisplacedConfigurationFile, AdminCommandsFailAtOnceNamingTheFile) {
  for (const Misplaced& c : MisplacedFiles()) {
    SCOPED_TRACE(c.name);
    Installation install(InstallationOptions{.executable = test::BuiltAdmin()});
    const std::string path = c.path(install);
    c.make(path);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"get", "DIRCATINTERNET"}, std::vector<std::string>{"check"}}) {
      SCOPED_TRACE(args.front());
      RunOptions options;
      options.timeout = std::chrono::seconds(30);
      const ProcessResult r = test::RunInstalled(install, args, options);
      EXPECT_FALSE(r.timed_out) << Describe(r);
      EXPECT_EQ(r.exit_status, 1) << Describe(r);
      EXPECT_NE((r.out + r.err).find(Refusal(path, c.what)), std::string::npos) << Describe(r);
    }
  }
}

// Runs `command` under Debian's Python with standard error a pipe whose
// reading end is closed (`broken_stderr`), or standard output /dev/full;
// SIGPIPE as a shell leaves it (the default action). Its output is the
// child's return code (negative: the signal that ended it).
ProcessResult RunWithBrokenStream(const std::vector<std::string>& command, bool broken_stderr,
                                  const std::map<std::string, std::string>& env) {
  static const char* kScript =
      "import os, subprocess, sys\n"
      "r, w = os.pipe()\n"
      "os.close(r)\n"
      "full = open('/dev/full', 'w')\n"
      "if sys.argv[1] == 'stderr':\n"
      "    p = subprocess.run(sys.argv[2:], stdin=subprocess.DEVNULL,\n"
      "                       stdout=subprocess.DEVNULL, stderr=w)\n"
      "else:\n"
      "    p = subprocess.run(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=full)\n"
      "print(p.returncode)\n";
  std::vector<std::string> args = {"-c", kScript, broken_stderr ? "stderr" : "stdout"};
  args.insert(args.end(), command.begin(), command.end());
  RunOptions options;
  options.env = env;
  return test::RunProcess("/usr/bin/python3", args, options);
}

// A broken pipe at standard error: the first line written there no longer
// ends the run; it halts as it would (DIRCATINTERNET missing), with its
// status written and no lock left.
TEST(BrokenStandardStream, ABrokenStandardErrorChangesNothing) {
  Installation install(test::BuiltProgram());
  install.Business().RemoveTabX("DIRCATINTERNET");
  test::TempDir status;
  const ProcessResult r = RunWithBrokenStream(
      {install.Program()}, true,
      {{"EXPORTTOTALE_DIR", install.BinDir()}, {"EXPORTTOTALE_STATUS_DIR", status.Path()}});
  EXPECT_EQ(r.out, "233\n") << Describe(r);
  const std::string history = test::ReadFile(status.File("exporttotale_runs.jsonl"));
  const nlohmann::json line = nlohmann::json::parse(history);
  EXPECT_EQ(line.value("outcome", ""), "halted") << history;
  EXPECT_EQ(line.value("message", ""), "DIRCATINTERNET mancante") << history;

  // The administration command too: the reason is lost, the status stays.
  const ProcessResult admin = RunWithBrokenStream(
      {test::BuiltAdmin(), "--dir", install.BinDir(), "set", "", "x"}, true, {});
  EXPECT_EQ(admin.out, "2\n") << Describe(admin);
}

// A full standard output: the trigger's failure line cannot be written, and
// the stock run still completes (its file was uploaded), the failure kept
// in its status.
TEST(BrokenStandardStream, AFullStandardOutputKeepsTheOutcome) {
  test::FtpServer ftp;
  test::HttpServer http;
  Installation install(test::BuiltProgram());
  {
    test::BusinessDb db = install.Business();
    test::SetStockRunSettings(db, ftp, http);
    db.SetTabX("CAT_SCRIPTGIACENZE", http.BaseUrl() + "/status/500");
  }
  const ProcessResult r =
      RunWithBrokenStream({install.Program()}, false, {{"EXPORTTOTALE_DIR", install.BinDir()}});
  EXPECT_EQ(r.out, "232\n") << Describe(r);
  EXPECT_TRUE(ftp.HasFile("catalogo/ESTRAZQ.CSV"));
  const std::string history = test::ReadFile(install.ExportDir() + "exporttotale_runs.jsonl");
  EXPECT_NE(history.find("HTTP/1.1 500"), std::string::npos) << history;
}

// A TCP port that takes connections and never says a word: the kernel
// completes them, nobody answers.
class SilentServer {
 public:
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() {
    for (int c : connections_) ::close(c);
    ::close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // True once a client has connected.
  bool Connected() {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) connections_.push_back(c);
    return !connections_.empty();
  }

 private:
  int fd_;
  int port_ = 0;
  std::vector<int> connections_;
};

// SIGTERM and SIGINT to `check` while it waits for the greeting of an FTP
// server that never answers: it ends at once, with the stop line and
// status 1, not when its FTP time limit runs out.
TEST(AdminStop, SignalEndsACheckWaitingOnASilentServer) {
  for (const auto& [signal, name] :
       std::vector<std::pair<int, std::string>>{{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    SilentServer silent;
    Installation install(InstallationOptions{.executable = test::BuiltAdmin()});
    {
      test::BusinessDb db = install.Business();
      db.SetTabX("CAT_HOSTFTP", silent.HostAndPort());
      db.SetTabX("CAT_USERFTP", "catalogo");
      db.SetTabX("CAT_PWDFTP", "segreta");
    }
    bool signalled = false;
    std::chrono::steady_clock::time_point sent;
    RunOptions options;
    options.timeout = std::chrono::seconds(50);
    options.while_running = [&](pid_t pid) {
      if (!silent.Connected()) return false;
      sent = std::chrono::steady_clock::now();
      signalled = ::kill(pid, signal) == 0;
      return true;
    };
    const ProcessResult r = test::RunInstalled(install, {"check"}, options);
    const auto after = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(signalled) << Describe(r);
    EXPECT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exit_status, 1) << Describe(r);
    EXPECT_NE(r.err.find("Esecuzione interrotta dal segnale " + name), std::string::npos)
        << Describe(r);
    // Ended by the cancelled transfer, not by the safety net after its
    // grace time.
    EXPECT_EQ(r.err.find("senza attenderla"), std::string::npos) << Describe(r);
    EXPECT_LT(after, std::chrono::seconds(10)) << Describe(r);
  }
}

}  // namespace
}  // namespace et
