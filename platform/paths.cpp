/*
 * Splits database path texts at their last directory character, tells whether a database name
 * reaches a server, and finds the program's and the installation's directories. FileExists and
 * DirectoryExists share StatIs, which follows symbolic links through stat, while PathExists
 * accepts a path of any kind. InstallationDirectory prefers the environment variable and otherwise
 * falls back on ExecutableDirectory.
 */
#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/error.h"

namespace et {
namespace {

// Database paths of the configuration may be written the Windows way
// ("SRV:D:\Dati\a.fdb") or the POSIX way; any of these ends a directory.
constexpr std::string_view kDirectoryEnds = "/\\:";

// False when stat fails, as for a missing path or a dangling link; only the file-type bits of the
// mode are compared.
bool StatIs(const std::string& path, mode_t type) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  return path;
}

SplitPath SplitDatabasePath(std::string_view path) {
  // For "SRV:D:\Dati\a.fdb" the cut is the last '\', and the directory keeps that character.
  const std::size_t cut = path.find_last_of(kDirectoryEnds);
  if (cut == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, cut + 1)), std::string(path.substr(cut + 1))};
}

std::string FileNamePart(std::string_view path) { return SplitDatabasePath(path).file_name; }

bool NamesDatabaseServer(std::string_view database_name) {
  const std::size_t colon = database_name.find(':');
  // A leading colon, as in ":x", leaves no host before it.
  if (colon == 0 || colon == std::string_view::npos) return false;
  // "host/port:" carries a '/', a local path "/srv/d:x/a.fdb" starts with one.
  const char first = database_name.front();
  return first != '/' && first != '\\' && first != '.';
}

std::string ExecutableDirectory() {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath("/proc/self/exe", nullptr),
                                                   &std::free);
  if (!real) {
    throw IoError(std::string("Cannot find the program's own path. ") + std::strerror(errno));
  }
  const std::string path = real.get();
  // The real path is absolute, so a '/' is always found: "/opt/et/bin/prog" gives "/opt/et/bin/".
  return path.substr(0, path.rfind(kPathSeparator) + 1);
}

std::string InstallationDirectory() {
  const char* named = std::getenv(kInstallationDirectoryVariable);
  // A variable set to the empty text counts as unset.
  if (named != nullptr && *named != '\0') return WithTrailingSeparator(named);
  return ExecutableDirectory();
}

bool FileExists(const std::string& path) { return StatIs(path, S_IFREG); }

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) { return StatIs(path, S_IFDIR); }

}  // namespace et
