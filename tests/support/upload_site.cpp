/*
 * Sets up what the FTP test servers share: the local account, made on demand, the folder of
 * unpacked server programs and its library path, a wait for a server's listener, and a site for
 * one test. UploadSite's constructor makes the account before building its folders, because
 * ChownToAccount looks the account up and throws without it. The file helpers then build each path
 * as root_/kDirectory/name.
 */
#include "support/upload_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace et::test {
namespace {

namespace fs = std::filesystem;

// The account's home: the servers change into it before their chroot.
constexpr const char* kHome = "/var/lib/exporttotale-ftp";

// Test programs running at the same time change /etc/passwd and /etc/shadow
// too: a lock refused, or the account made by another meanwhile, is tried
// again.
void EnsureAccount() {
  fs::create_directories(kHome);
  // Up to 10 rounds, 300 ms apart. useradd runs only while the account is missing. getpwnam is
  // asked again afterwards, so an account another program made meanwhile still goes on to
  // chpasswd, whose result then decides the round.
  for (int attempt = 1;; ++attempt) {
    std::string error;
    if (::getpwnam(UploadSite::kUser) == nullptr)
      error = RunSetupTool("useradd", {"--no-create-home", "--home-dir", kHome, "--shell",
                                       "/bin/sh", UploadSite::kUser})
                  .err;
    if (::getpwnam(UploadSite::kUser) != nullptr) {
      const ProcessResult r = RunSetupTool(
          "chpasswd", {}, std::string(UploadSite::kUser) + ":" + UploadSite::kPassword + "\n");
      if (r.exit_status == 0) return;
      error = r.err;
    }
    // error holds the last round's stderr: chpasswd's when the account existed, otherwise
    // useradd's.
    if (attempt == 10) throw std::runtime_error("cannot make the account: " + error);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

// The reference points into getpwnam's static storage, which the next lookup overwrites, so
// callers read the field they need at once.
const passwd& Account() {
  const passwd* account = ::getpwnam(UploadSite::kUser);
  if (account == nullptr) throw std::runtime_error(std::string("no account ") + UploadSite::kUser);
  return *account;
}

void ChownToAccount(const std::string& path) {
  if (::chown(path.c_str(), Account().pw_uid, Account().pw_gid) != 0)
    throw std::runtime_error("cannot give " + path + " to " + UploadSite::kUser);
}

bool Accepts(int port) {
  // Each probe uses a fresh socket and closes it. A failed socket() counts as not accepting, so
  // the caller simply polls again.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

// Without reaping it: the process's owner does that.
bool Running(pid_t pid) {
  // WNOWAIT leaves an exited child waitable for its owner. With WNOHANG, si_pid keeps its zero
  // while the child still runs. A failed waitid counts as not running.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

}  // namespace

std::string UnpackedServersRoot() {
  const char* dir = std::getenv("EXPORTTOTALE_TEST_SERVERS_DIR");
  // An empty variable counts as unset.
  return dir != nullptr && *dir != '\0' ? dir : "/var/lib/exporttotale-test-servers";
}

std::map<std::string, std::string> UnpackedServersEnvironment() {
  return {{"LD_LIBRARY_PATH", UnpackedServersRoot() + "/usr/lib/x86_64-linux-gnu"}};
}

std::string UnpackedProgram(const std::string& relative_path) {
  const std::string path = UnpackedServersRoot() + "/" + relative_path;
  if (!fs::exists(path)) throw std::runtime_error(path + " is missing (scripts/install-deps)");
  return path;
}

void WaitForListener(int port, const std::string& server, BackgroundProcess& process) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 20 ms. Running is checked each round, so a server that died at its start fails at
  // once instead of at the 10 s deadline.
  while (!Accepts(port)) {
    if (!Running(process.Pid())) throw std::runtime_error(server + " ended at its start");
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error(server + " did not listen on port " + std::to_string(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

UploadSite::UploadSite() : root_(dir_.File("root")) {
  EnsureAccount();
  // The account must reach its chroot; the chroot itself must not be
  // writable by it.
  fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  // Made as root, so root_ stays root's and only kDirectory is handed to the account.
  fs::create_directories(root_ + "/" + kDirectory);
  ChownToAccount(root_ + "/" + kDirectory);
}

std::string UploadSite::ReadReceived(const std::string& name) const {
  return ReadFile(root_ + "/" + kDirectory + "/" + name);
}

bool UploadSite::HasFile(const std::string& name) const {
  // A folder made by MakeDirectory is not a regular file, so this returns false for it.
  return fs::is_regular_file(root_ + "/" + kDirectory + "/" + name);
}

void UploadSite::PutFile(const std::string& name, const std::string& bytes) const {
  const std::string path = root_ + "/" + kDirectory + "/" + name;
  WriteFile(path, bytes);
  ChownToAccount(path);
}

void UploadSite::MakeDirectory(const std::string& name) const {
  const std::string path = root_ + "/" + kDirectory + "/" + name;
  fs::create_directory(path);
  ChownToAccount(path);
}

std::vector<std::string> UploadSite::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ + "/" + kDirectory))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no order. Folders are listed too.
  std::sort(names.begin(), names.end());
  return names;
}

// Both throw std::runtime_error when the account does not exist.
unsigned UploadSite::Uid() { return Account().pw_uid; }
unsigned UploadSite::Gid() { return Account().pw_gid; }

}  // namespace et::test
