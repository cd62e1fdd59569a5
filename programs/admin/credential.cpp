// "credential KEY": a secret moved out of the business database into the
// installation's credential store, which the units hand the runs as
// systemd credentials.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/credentials.h"
#include "platform/error.h"
#include "platform/file_handle.h"
#include "programs/admin/command.h"
#include "runs/run.h"

namespace et::admin {
namespace {

// The keys a credential may stand for: those of every run that may hold a
// secret, and the database password.
std::vector<std::string> SecretKeyNames() {
  std::vector<std::string> names;
  for (const RunKind kind : {RunKind::kStock, RunKind::kPriceList, RunKind::kPromoStock}) {
    for (const SettingKey& key : SettingKeysOf(kind)) {
      const std::string name(key.name);
      if (MayHoldSecret(key) && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  names.emplace_back(kDatabasePasswordName);
  return names;
}

IoError WriteFailure(const std::string& path) {
  return IoError("Credenziale " + path + " non scritta: " + std::strerror(errno));
}

// Writes `data` as the file `path`, readable by its owner only: first under
// a dot name beside it (the units do not load dot names), then renamed.
void WritePrivateFile(const std::string& path, const std::string& data) {
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) throw WriteFailure(directory);
  std::string temporary = directory + ".credenziale-XXXXXX";
  const int fd = mkstemp(temporary.data());  // mode 0600
  if (fd < 0) throw WriteFailure(temporary);
  bool written = true;
  for (std::size_t done = 0; written && done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = written && fsync(fd) == 0;
  const int saved = errno;
  written = close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    if (written) errno = saved;
    const IoError failure = WriteFailure(path);
    unlink(temporary.c_str());
    throw failure;
  }
}

std::string ReadPlainFile(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) throw IoError("Credenziale " + path + " non riletta: " + std::strerror(errno));
  std::string data;
  char buffer[4096];
  for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    data.append(buffer, n);
  }
  return data;
}

}  // namespace

int Credential(Context& c) {
  const std::string& key = c.arguments[0];
  const std::vector<std::string> secret_keys = SecretKeyNames();
  if (std::find(secret_keys.begin(), secret_keys.end(), key) == secret_keys.end()) {
    std::string list;
    for (const std::string& name : secret_keys) list += (list.empty() ? "" : ", ") + name;
    throw UsageError(key + " non è una chiave segreta; lo sono: " + list, "credential");
  }
  const bool in_settings_table = key != kDatabasePasswordName;
  std::string value = c.arguments[1];  // standard input
  const std::string table_value = in_settings_table ? c.opened.Business().Read(key) : "";
  if (value.empty()) value = table_value;
  if (value.empty()) {
    throw Error("Nessun valore per " + key + ": standard input vuoto" +
                (in_settings_table ? " e chiave vuota in TABX" : ""));
  }

  const std::string path = CredentialStoreOf(c.parameters_path) + key;
  const bool encrypted = HostEncryptsCredentials();
  // Bound to the name the units load it under.
  const std::string id = StoreCredentialId(key);
  WritePrivateFile(path, encrypted ? EncryptCredential(id, value) : value);
  // The table keeps the secret until the file is known to give it back.
  const std::string read_back = encrypted ? DecryptCredential(key, id, path) : ReadPlainFile(path);
  if (read_back != value) {
    throw Error("Credenziale " + path + " riletta con un valore diverso: " + key +
                " resta in TABX");
  }
  std::string done =
      "Credenziale " + key + " scritta in " + path +
      (encrypted ? " (cifrata con systemd-creds)" : " (in chiaro: systemd-creds non disponibile)");
  if (in_settings_table && !table_value.empty()) {
    c.opened.Business().Write(key, "");
    done += "; " + key + " svuotata in TABX";
  } else if (in_settings_table) {
    done += "; " + key + " già vuota in TABX";
  }
  std::cout << done << '\n';
  return kExitSuccess;
}

}  // namespace et::admin
