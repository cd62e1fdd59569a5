// What answers behind an attachment: the engine's version and the on-disk
// structure of the database, and the session rules that let this program
// read what newer engines describe.
#pragma once

#include <string>

namespace Firebird {
class IAttachment;
}

namespace et::fb {

// The engine behind an attachment and its database's on-disk structure.
struct ServerInfo {
  std::string version;  // "4.0.5": the engine's major, minor and release
  int major = 0;        // 4 for Firebird 4.0.5
  int ods_major = 0;    // 13 for an ODS 13.0 database
  int ods_minor = 0;    // 0 for an ODS 13.0 database

  // "Firebird 4.0.5, ODS 13.0".
  std::string Describe() const;
};

// The version of the first "LI-V4.0.5.3140 Firebird 4.0" text the engine
// reports: "4.0.5", major 4. An empty version and major 0 when the text has
// no such number.
ServerInfo ParseEngineVersion(const std::string& text);

// The statements that bind, for the session, every type newer than Firebird
// 3.0 knows (128-bit integers and the numerics above 18 digits they carry,
// decimal floating point, times with a time zone) to the type a Firebird 3.0
// client reads; a value that does not fit is the engine's overflow error.
inline constexpr const char* kLegacyBindStatements[] = {
    "SET BIND OF INT128 TO LEGACY",
    "SET BIND OF DECFLOAT TO LEGACY",
    "SET BIND OF TIME ZONE TO LEGACY",
};

namespace detail {

// Asks the engine behind the attachment for its version and the database's
// on-disk structure. Raises DatabaseError.
ServerInfo QueryServerInfo(Firebird::IAttachment* attachment);

// On an engine of version 4 or later, runs kLegacyBindStatements on the
// attachment; nothing on an older one. Raises DatabaseError.
void BindNewTypesAsLegacy(Firebird::IAttachment* attachment, const ServerInfo& server);

}  // namespace detail
}  // namespace et::fb
