#include "platform/credentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/child_process.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace et {
namespace {

constexpr const char* kSystemdCreds = "systemd-creds";

std::string& StoreDirectory() {
  static std::string store;
  return store;
}

std::string WithoutFinalLineBreak(std::string value) {
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

// A tool's reason on one line.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

Error Unreadable(std::string_view name, const std::string& path, const std::string& reason) {
  return Error("Credenziale " + std::string(name) + " non leggibile (" + path +
               "): " + OneLine(reason));
}

// True when a file is at `path`; false when nothing is. Raises Error for
// anything else there, or a path that cannot be looked at.
bool Exists(std::string_view name, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    throw Unreadable(name, path, std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw Unreadable(name, path, "non è un file");
  return true;
}

std::string ReadWhole(std::string_view name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Unreadable(name, path, std::strerror(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Unreadable(name, path, std::strerror(errno));
  return data;
}

}  // namespace

std::string CredentialStoreOf(const std::string& parameters_path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(parameters_path, ec);
  if (ec) real = std::filesystem::absolute(parameters_path, ec);
  return WithTrailingSeparator((real.parent_path() / kCredentialStoreName).string());
}

void UseCredentialStore(std::string store_directory) {
  StoreDirectory() = std::move(store_directory);
}

std::optional<std::string> ReadCredential(std::string_view name) {
  const char* service = std::getenv(kCredentialsDirectoryVariable);
  if (service && *service) {
    // The key's own name (a unit's or a drop-in's LoadCredential=KEY:...),
    // then the name the units' load of the store gives it.
    const std::string directory = WithTrailingSeparator(service);
    for (const std::string& file : {std::string(name), StoreCredentialId(name)}) {
      const std::string path = directory + file;
      if (Exists(name, path)) return WithoutFinalLineBreak(ReadWhole(name, path));
    }
    return std::nullopt;
  }
  // The service's user does not see into the store (root's own, mode 0700):
  // its credentials come only from systemd.
  if (StoreDirectory().empty() || access(StoreDirectory().c_str(), X_OK) != 0) return std::nullopt;
  const std::string path = StoreDirectory() + std::string(name);
  if (!Exists(name, path)) return std::nullopt;
  if (!HostEncryptsCredentials()) return WithoutFinalLineBreak(ReadWhole(name, path));
  // Only root reads the store and the host's key: a check that an
  // ordinary user runs stops here with the reason.
  ReadWhole(name, path);
  return WithoutFinalLineBreak(DecryptCredential(name, StoreCredentialId(name), path));
}

std::string StoreCredentialId(std::string_view name) {
  return std::string(kStoreCredentialId) + "_" + std::string(name);
}

std::optional<std::string> HiddenCredentialStore() {
  const char* service = std::getenv(kCredentialsDirectoryVariable);
  if ((service && *service) || StoreDirectory().empty()) return std::nullopt;
  if (!DirectoryExists(StoreDirectory()) || access(StoreDirectory().c_str(), X_OK) == 0) {
    return std::nullopt;
  }
  return StoreDirectory();
}

bool HostEncryptsCredentials() { return ProgramOnPath(kSystemdCreds); }

std::string EncryptCredential(std::string_view name, const std::string& value) {
  const ChildResult r =
      RunChild({kSystemdCreds, "encrypt", "--name=" + std::string(name), "-", "-"}, value);
  if (r.exit_status != 0 || r.out.empty()) {
    throw Error("Cifratura della credenziale " + std::string(name) + " non riuscita: " +
                OneLine(r.err.empty()
                            ? "systemd-creds terminato con stato " + std::to_string(r.exit_status)
                            : r.err));
  }
  return r.out;
}

std::string DecryptCredential(std::string_view key, std::string_view name,
                              const std::string& path) {
  const ChildResult r =
      RunChild({kSystemdCreds, "decrypt", "--name=" + std::string(name), path, "-"}, "");
  if (r.exit_status != 0) {
    throw Unreadable(key, path,
                     r.err.empty()
                         ? "systemd-creds terminato con stato " + std::to_string(r.exit_status)
                         : r.err);
  }
  return r.out;
}

}  // namespace et
