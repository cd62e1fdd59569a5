// The settings keys a run reads from the settings table, declared once per
// run kind: the run reads all of them in one go and parses the values into
// its typed settings, and "exporttotale-admin check" walks the same list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbconfig/settings_table.h"

namespace et {

// What a key holds, as the check shows and tries it.
enum class SettingKind {
  kText,
  kWholeNumber,
  kServer,         // a server's address, which may carry a user and password
  kUrl,            // a trigger URL: the check parses it and resolves its host
  kPlainFileName,  // a file of the export directory: no path, no control character
  kFlag,           // "1" switches it on; anything else leaves it off
};

struct SettingKey {
  std::string_view name;
  bool required;  // an empty or missing value stops the run
  SettingKind kind;
  bool secret = false;  // never shown: the check prints "***"
};

using SettingKeys = std::vector<SettingKey>;

// Whether a key's value may be a secret, and so may come from a credential
// of the same name instead of the settings table: a password, and a server
// or URL, whose "user:password@" is one.
bool MayHoldSecret(const SettingKey& key);

// The values of a run's keys, as the settings table holds them: the shared
// row of each key, "" when it is missing or NULL.
class SettingValues {
 public:
  // Reads every key in one transaction; a credential named after a key that
  // may hold a secret (ReadCredential) takes the place of the table's value.
  // Raises fb::DatabaseError, and Error for a credential that cannot be
  // read.
  static SettingValues Read(SettingsTable& table, const SettingKeys& keys);
  // Values given directly, in the order of `keys`, for parsing without a
  // database.
  SettingValues(SettingKeys keys, std::vector<std::string> values);

  // The value of a declared key. A key the run did not declare is a
  // programming error (std::logic_error).
  const std::string& Of(std::string_view name) const;

  // Whether the value of a declared key came from a credential.
  bool FromCredential(std::string_view name) const;

  const SettingKeys& Keys() const { return keys_; }

 private:
  std::size_t IndexOf(std::string_view name) const;

  SettingKeys keys_;
  std::vector<std::string> values_;
  std::vector<bool> from_credential_;
};

// Appends the keys of `more` to `keys`.
void Append(SettingKeys& keys, const SettingKeys& more);

}  // namespace et
