// Secrets given to the process outside the business database: the
// credentials systemd hands a service in $CREDENTIALS_DIRECTORY
// (LoadCredential=, LoadCredentialEncrypted=) and, for a program started by
// hand, the installation's credential store, the directory "credentials"
// beside its parameters file that the units load.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace et {

inline constexpr const char* kCredentialsDirectoryVariable = "CREDENTIALS_DIRECTORY";
// The ID under which the units load the store directory: systemd names each
// of its files "exporttotale_FILE".
inline constexpr const char* kStoreCredentialId = "exporttotale";
inline constexpr const char* kCredentialStoreName = "credentials";

// The ID of the store's file for the key `name` in a service,
// "exporttotale_NAME": also the name its encryption is bound to, which
// systemd checks when it decrypts the file.
std::string StoreCredentialId(std::string_view name);

// The credential store of the installation whose parameters file is
// `parameters_path`: "credentials" in the directory of the file it is
// (symbolic links followed, so the package's store is
// /etc/exporttotale/credentials), ending with the separator.
std::string CredentialStoreOf(const std::string& parameters_path);

// Where this process takes its credentials from: $CREDENTIALS_DIRECTORY
// when systemd set it; otherwise the store given here by the program's
// entry, once, before anything reads a credential.
void UseCredentialStore(std::string store_directory);

// The value of credential `name`: nullopt when there is none. The callers
// read each secret once per run. A store's file is decrypted with "systemd-creds
// decrypt" when the host has that tool (the way "exporttotale-admin
// credential" wrote it); a store this process may not look into is left
// out. One line break at the end is not part of the
// value. Raises Error naming the credential when it exists but cannot be
// read: a secret never silently falls back to another source.
std::optional<std::string> ReadCredential(std::string_view name);

// The store given, when this process may not look into it (a user other
// than root outside a service): its credentials are left out; nullopt
// otherwise.
std::optional<std::string> HiddenCredentialStore();

// "systemd-creds" on PATH: the host encrypts credentials.
bool HostEncryptsCredentials();
// `value` encrypted for the credential ID `name` with the host's key (base64 text,
// what LoadCredentialEncrypted= reads). Raises Error with the tool's reason.
std::string EncryptCredential(std::string_view name, const std::string& value);
// The file at `path` decrypted as the credential ID `name`. Raises Error
// naming the credential `key`.
std::string DecryptCredential(std::string_view key, std::string_view name, const std::string& path);

}  // namespace et
