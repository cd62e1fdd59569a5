/*
 * Starts one Firebird 4.0 server per test program inside a prepared chroot and gives tests the
 * names by which that server reaches database files there. Shared builds the server at most once
 * under a mutex and keeps either it or the reason it could not start. The constructor takes a file
 * lock on the chroot, writes the chosen port into the chroot's configuration, launches the server
 * through chroot as the firebird user and waits until the port accepts connections. The destructor
 * stops the process before dropping the lock, so a program waiting on the lock finds the port file
 * and databases free. DatabaseSetting appends a uniquely named entry to databases.conf and cuts
 * exactly that text out again when it dies.
 */
#include "support/firebird4_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/servers.h"

namespace et::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultRoot = "/var/lib/exporttotale-firebird4/root";
constexpr const char* kConfDir = "/etc/firebird/4.0";
constexpr const char* kDataDir = "/var/lib/firebird/4.0/data/exporttotale-tests";

// Makes one TCP connect to the loopback address and closes the socket either way; only a completed
// connection counts as listening.
bool Accepts(int port) {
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

// The stream is checked after close, so a failure while flushing is reported as well as one while
// opening or writing.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// One server at a time can use the chroot's databases (its security
// database among them), and it reads its port from one file of the chroot:
// test programs running at once take turns, each holding this lock for the
// life of its server (the lock goes with the process, however it ends).
class ChrootLock {
 public:
  // The lock file sits beside the chroot directory (root + ".lock"); flock waits until any other
  // holder lets go. O_CLOEXEC keeps the descriptor out of the server started later, so the lock
  // lasts only as long as this test program.
  explicit ChrootLock(const std::string& root) {
    fd_ = ::open((root + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
      throw std::runtime_error("cannot lock " + root + ".lock");
  }
  ~ChrootLock() { ::close(fd_); }
  ChrootLock(const ChrootLock&) = delete;
  ChrootLock& operator=(const ChrootLock&) = delete;

 private:
  int fd_ = -1;
};

std::string Firebird4Server::ChrootRoot() {
  const char* root = std::getenv("EXPORTTOTALE_FB4_ROOT");
  // An empty variable counts as unset.
  return root && *root ? root : kDefaultRoot;
}

Firebird4Server* Firebird4Server::Shared(std::string& why_not) {
  static std::mutex mutex;
  static std::unique_ptr<Firebird4Server> server;
  static std::string failure;
  const std::lock_guard lock(mutex);
  // Once a reason is recorded, the start is never tried again: every later call returns nullptr
  // with the same reason.
  if (!server && failure.empty()) {
    const std::string root = ChrootRoot();
    // Both the server binary and the marker file must be present; the marker alone or the binary
    // alone is treated as no chroot.
    if (!fs::exists(root + "/usr/sbin/firebird") || !fs::exists(root + "/.exporttotale-complete")) {
      failure = "no Firebird 4.0 chroot at " + root + " (scripts/firebird4-chroot makes it)";
    } else if (::geteuid() != 0) {
      failure = "starting the Firebird 4.0 server in its chroot needs root";
    } else {
      try {
        // Any exception from the constructor, such as a lock, write or listen failure, becomes the
        // reason returned in why_not.
        server.reset(new Firebird4Server(root, ClosedPort()));
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
  }
  why_not = failure;
  return server.get();
}

Firebird4Server::Firebird4Server(const std::string& root, int port)
    : root_(root), lock_(std::make_unique<ChrootLock>(root)), port_(port) {
  // Written before the process starts, because the server reads the port only at startup.
  WriteText(root_ + kConfDir + "/service-port.conf",
            "RemoteServicePort = " + std::to_string(port_) + "\n");
  process_ = std::make_unique<BackgroundProcess>(
      "/usr/bin/env",
      std::vector<std::string>{"-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "/usr/sbin/chroot",
                               "--userspec=firebird:firebird", root_, "/usr/sbin/firebird"});
  // The server reads the port when it starts: listening, it has read it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms and gives up after 30 s.
  while (!Accepts(port_)) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the Firebird 4.0 server did not listen on port " +
                               std::to_string(port_));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Firebird4Server::~Firebird4Server() {
  process_.reset();  // the server ends before the lock goes
  lock_.reset();
}

std::string Firebird4Server::Server() const { return "127.0.0.1/" + std::to_string(port_); }

std::string Firebird4Server::ServerPath(const std::string& host_path) const {
  // The prefix includes the slash, so with root "/r" the path "/r/data/x.fdb" gives "/data/x.fdb",
  // while "/rx/data" and "/r" itself are rejected.
  if (host_path.compare(0, root_.size() + 1, root_ + "/") != 0)
    throw std::runtime_error(host_path + " is not inside the chroot " + root_);
  return host_path.substr(root_.size());
}

std::string Firebird4Server::DatabaseName(const std::string& host_path) const {
  return Server() + ":" + ServerPath(host_path);
}

std::unique_ptr<TempDir> Firebird4Server::MakeDataDir() const {
  auto dir = std::make_unique<TempDir>(root_ + kDataDir);
  // Opened to everyone so the server, running as the firebird user rather than root, can create
  // files in it.
  fs::permissions(dir->Path(), fs::perms::all);
  return dir;
}

Firebird4Server::DatabaseSetting::DatabaseSetting(const Firebird4Server& server,
                                                  const std::string& host_path,
                                                  const std::string& setting)
    : root_(server.root_), file_(server.root_ + kConfDir + "/databases.conf") {
  // Pid and counter together give each entry a distinct alias, both across test programs sharing
  // the file and within one program.
  static int count = 0;
  entry_ = "exporttotale_" + std::to_string(::getpid()) + "_" + std::to_string(++count) + " = " +
           server.ServerPath(host_path) + "\n{\n\t" + setting + "\n}\n";
  // Appends by reading the whole file and writing it back with the entry added.
  WriteText(file_, ReadText(file_) + entry_);
}

Firebird4Server::DatabaseSetting::~DatabaseSetting() {
  // Removes only the first occurrence of the exact entry text; if it is no longer there the file
  // is left alone, and any error is swallowed so the destructor never throws.
  try {
    std::string text = ReadText(file_);
    const std::size_t at = text.find(entry_);
    if (at != std::string::npos) WriteText(file_, text.erase(at, entry_.size()));
  } catch (...) {
  }
}

}  // namespace et::test
