#include "runs/settings_declaration.h"

#include <stdexcept>
#include <utility>

#include "platform/credentials.h"

namespace et {

SettingValues SettingValues::Read(SettingsTable& table, const SettingKeys& keys) {
  std::vector<std::string_view> names;
  names.reserve(keys.size());
  for (const SettingKey& key : keys) names.push_back(key.name);
  SettingValues values(keys, table.ReadAll(names));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!MayHoldSecret(keys[i])) continue;
    if (std::optional<std::string> credential = ReadCredential(keys[i].name)) {
      values.values_[i] = std::move(*credential);
      values.from_credential_[i] = true;
    }
  }
  return values;
}

bool MayHoldSecret(const SettingKey& key) {
  return key.secret || key.kind == SettingKind::kServer || key.kind == SettingKind::kUrl;
}

SettingValues::SettingValues(SettingKeys keys, std::vector<std::string> values)
    : keys_(std::move(keys)), values_(std::move(values)), from_credential_(keys_.size(), false) {
  if (keys_.size() != values_.size()) {
    throw std::logic_error("SettingValues: one value per declared key");
  }
}

std::size_t SettingValues::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].name == name) return i;
  }
  throw std::logic_error("Settings key not declared by the run: " + std::string(name));
}

const std::string& SettingValues::Of(std::string_view name) const { return values_[IndexOf(name)]; }

bool SettingValues::FromCredential(std::string_view name) const {
  return from_credential_[IndexOf(name)];
}

void Append(SettingKeys& keys, const SettingKeys& more) {
  keys.insert(keys.end(), more.begin(), more.end());
}

}  // namespace et
