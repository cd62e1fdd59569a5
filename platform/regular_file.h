// Reading a configuration file that only a person writes: it must be a
// regular file of reasonable size. A FIFO would block the reader forever, a
// device such as /dev/zero would fill the memory, so neither is read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace et {

// Far above any real parameters or location file.
inline constexpr std::size_t kConfigurationFileLimit = 1024 * 1024;

// The bytes of the file at `path`, or nullopt when nothing is there.
// Opened without blocking; raises IoError naming the file and what it is
// when it is no regular file (a FIFO, a device, a directory, a socket) or
// holds more than `limit` bytes (found while reading, whatever its size
// says), and when it cannot be read.
std::optional<std::string> ReadRegularFile(const std::string& path,
                                           std::size_t limit = kConfigurationFileLimit);

// What a file of the mode (st_mode) is, in the words of the messages: "una
// FIFO", "un dispositivo", "una directory", "un socket", "un file regolare".
std::string FileKindName(unsigned mode);

}  // namespace et
