/*
 * Reads a file only after checking, both by name and again on the opened descriptor, that it is a
 * regular file, and it caps what is read at a byte limit. ThrowRefused builds every IoError with
 * the path. FileKindName supplies the kind word used in refusals, and LimitText prints the limit
 * for messages.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace et {
namespace {

[[noreturn]] void ThrowRefused(const std::string& path, const std::string& why) {
  throw IoError("Il file \"" + path + "\" non viene letto: " + why);
}

void RefuseUnlessRegular(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) ThrowRefused(path, "è " + FileKindName(st.st_mode));
}

std::string LimitText(std::size_t limit) {
  // 1048576 gives "1 MiB"; 1000 gives "1000 byte".
  if (limit % (1024 * 1024) == 0) return std::to_string(limit / (1024 * 1024)) + " MiB";
  return std::to_string(limit) + " byte";
}

}  // namespace

std::string FileKindName(unsigned mode) {
  if (S_ISREG(mode)) return "un file regolare";
  if (S_ISFIFO(mode)) return "una FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "un dispositivo";
  if (S_ISDIR(mode)) return "una directory";
  if (S_ISSOCK(mode)) return "un socket";
  return "un file di tipo sconosciuto";
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing path counts as absent; any other failure, such as EACCES, raises.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    ThrowRefused(path, std::strerror(errno));
  }
  // Told before opening: opening a device may already do something.
  RefuseUnlessRegular(path, st);
  // O_NONBLOCK keeps the open from waiting when a FIFO has replaced the file since stat; O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A file removed between stat and open is still absent.
    if (errno == ENOENT) return std::nullopt;
    ThrowRefused(path, std::strerror(errno));
  }
  // Closes the descriptor on every way out, throws included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // What was opened may have replaced what was looked at.
  if (::fstat(fd, &st) != 0) ThrowRefused(path, std::strerror(errno));
  RefuseUnlessRegular(path, st);
  // A declared size over the limit is refused before any byte is read.
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    ThrowRefused(path, "è troppo grande (oltre " + LimitText(limit) + ")");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read cut short by a signal is retried.
      if (errno == EINTR) continue;
      ThrowRefused(path, std::strerror(errno));
    }
    if (n == 0) break;
    // Checked again while reading because the file may grow: with a limit of 1 MiB and 1,040,000
    // bytes read, a further 65,536 is refused.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      ThrowRefused(path, "è troppo grande (oltre " + LimitText(limit) + ")");
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace et
