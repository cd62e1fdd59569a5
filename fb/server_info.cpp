/*
 * Asks an attachment for its engine's version and its database's on-disk structure, and turns the
 * answer into a ServerInfo. QueryServerInfo walks the engine's info buffer item by item. It hands
 * the first version text to ParseEngineVersion and reads the ODS numbers with the little-endian
 * readers. BindNewTypesAsLegacy uses the resulting major to decide whether to run the legacy bind
 * statements.
 */
#include "fb/server_info.h"

#include <firebird/Interface.h>

#include <cctype>
#include <cstring>

#include "fb/client.h"
#include "fb/error.h"

namespace et::fb {
namespace {

using detail::Status;

// Two bytes, low byte first: 0x10 0x01 gives 272.
unsigned ReadLength(const unsigned char* at) {
  return static_cast<unsigned>(at[0]) | (static_cast<unsigned>(at[1]) << 8);
}

int ReadInteger(const unsigned char* at, unsigned length) {
  unsigned value = 0;
  // Little-endian, at most four bytes; further bytes are ignored, and a length of 0 yields 0.
  for (unsigned i = 0; i < length && i < 4; ++i) value |= static_cast<unsigned>(at[i]) << (8 * i);
  return static_cast<int>(value);
}

}  // namespace

std::string ServerInfo::Describe() const {
  std::string text = "Firebird " + (version.empty() ? std::string("?") : version);
  if (ods_major > 0) text += ", ODS " + std::to_string(ods_major) + "." + std::to_string(ods_minor);
  return text;
}

ServerInfo ParseEngineVersion(const std::string& text) {
  ServerInfo info;
  // "LI-V4.0.5.3140 Firebird 4.0": the digits after the platform's "-V"
  // (or "-T" for a test build), up to the build number.
  std::size_t at = text.find('-');
  if (at == std::string::npos || at + 2 >= text.size()) return info;
  at += 2;
  int parts = 0;
  std::string version;
  std::string number;
  for (; at <= text.size(); ++at) {
    // A space stands in past the end so that a trailing number is still recorded, as the last part
    // of "LI-V4.0".
    const char c = at < text.size() ? text[at] : ' ';
    if (std::isdigit(static_cast<unsigned char>(c))) {
      number += c;
      continue;
    }
    if (number.empty()) break;
    if (parts == 0) info.major = std::stoi(number);
    version += (parts == 0 ? "" : ".") + number;
    number.clear();
    // For "LI-V4.0.5.3140" the parts 4, 0 and 5 are taken and 3140 is never read; "LI-V4 x" stops
    // at the space with "4".
    if (++parts == 3 || c != '.') break;
  }
  if (parts == 0) return ServerInfo{};
  info.version = version;
  return info;
}

namespace detail {

ServerInfo QueryServerInfo(Firebird::IAttachment* attachment) {
  const unsigned char items[] = {isc_info_firebird_version, isc_info_ods_version,
                                 isc_info_ods_minor_version, isc_info_end};
  unsigned char buffer[1024] = {};
  Status status;
  attachment->getInfo(status.get(), sizeof items, items, sizeof buffer, buffer);
  status.Check();
  ServerInfo info;
  int ods_major = 0, ods_minor = 0;
  // Each item is one tag byte, a two-byte length, then its data.
  for (const unsigned char* at = buffer; at + 3 <= buffer + sizeof buffer;) {
    const unsigned char item = *at;
    if (item == isc_info_end || item == isc_info_truncated) break;
    const unsigned length = ReadLength(at + 1);
    const unsigned char* data = at + 3;
    if (data + length > buffer + sizeof buffer) break;
    if (item == isc_info_firebird_version && length > 2) {
      // A count, then texts each preceded by its length; the first is the
      // engine's own, the others the network layers'.
      const unsigned first = data[1];
      if (2 + first <= length) {
        // This replaces info wholly, so the ODS numbers are kept aside and stored after the loop.
        info = ParseEngineVersion(std::string(reinterpret_cast<const char*>(data + 2), first));
      }
    } else if (item == isc_info_ods_version) {
      ods_major = ReadInteger(data, length);
    } else if (item == isc_info_ods_minor_version) {
      ods_minor = ReadInteger(data, length);
    }
    at = data + length;
  }
  info.ods_major = ods_major;
  info.ods_minor = ods_minor;
  return info;
}

void BindNewTypesAsLegacy(Firebird::IAttachment* attachment, const ServerInfo& server) {
  if (server.major < 4) return;
  for (const char* sql : kLegacyBindStatements) {
    Status status;
    // The 3 is the SQL dialect; the first failing statement throws, and the rest are not run.
    attachment->execute(status.get(), nullptr, static_cast<unsigned>(std::strlen(sql)), sql, 3,
                        nullptr, nullptr, nullptr, nullptr);
    status.Check();
  }
}

}  // namespace detail
}  // namespace et::fb
