/*
 * Runs another program with pipes for its standard input, output and error, and checks whether a
 * program is on PATH. RunChild spawns the child with posix_spawnp and closes this process's copies
 * of the child's pipe ends. It then polls, writing input as the child accepts it and reading both
 * outputs until each one ends. SIGPIPE stays blocked meanwhile, so a child that stops reading
 * turns writes into errors. Finally it waits for the child and maps how it ended.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"

extern char** environ;

namespace et {
namespace {

// Both ends of a pipe, closed when the object dies.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    // O_CLOEXEC keeps these descriptors out of the child; only the dup2 copies on 0, 1 and 2 reach
    // it.
    if (pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string("pipe: ") + std::strerror(errno));
  }
  ~Pipe() {
    CloseEnd(0);
    CloseEnd(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseEnd(int end) {
    if (fds[end] >= 0) close(fds[end]);
    fds[end] = -1;
  }
};

// Keeps SIGPIPE of this thread blocked while it lives, and drops one raised
// meanwhile: a child that ends without reading its input makes the write
// fail with EPIPE instead of ending this process.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~SigpipeBlocked() {
    const timespec now{0, 0};
    // A zero timeout drains any SIGPIPE left pending. Restoring the old mask then does not deliver
    // it.
    while (sigtimedwait(&pipe_, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t pipe_;
  sigset_t before_;
};

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const std::string& input) {
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fds[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw Error(argv[0] + " non avviato: " + std::strerror(spawned));
  // Closing these ends lets each side see end of file or EPIPE once the other side closes.
  in.CloseEnd(0);
  out.CloseEnd(1);
  err.CloseEnd(1);

  // A child that stops reading must not stop this process: its input is
  // written as it reads, its outputs read as they come.
  ChildResult result;
  const SigpipeBlocked sigpipe_blocked;
  std::size_t written = 0;
  // With no input, the child reads end of file at once.
  if (input.empty()) in.CloseEnd(1);
  while (out.fds[0] >= 0 || err.fds[0] >= 0) {
    // poll ignores a descriptor of -1, so streams that have ended drop out of the set.
    pollfd fds[3] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}, {in.fds[1], POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      // Any other poll failure stops the exchange and goes on to wait for the child.
      break;
    }
    if (fds[2].revents != 0) {
      // POLLERR or POLLHUP without POLLOUT counts as a failed write (-1), which closes the input.
      const ssize_t n = fds[2].revents & POLLOUT
                            ? write(in.fds[1], input.data() + written, input.size() - written)
                            : -1;
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) in.CloseEnd(1);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      Pipe& pipe = i == 0 ? out : err;
      char buffer[4096];
      const ssize_t n = read(pipe.fds[0], buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        pipe.CloseEnd(0);
      }
    }
  }
  in.CloseEnd(1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool ProgramOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // Without PATH, the search tries /usr/bin and then /bin.
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The <= keeps a trailing empty entry. For "/bin:" the loop tries /bin, then start is 5, which
  // gives an empty entry and tries ".".
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace et
