#include "fb/error.h"

#include <ibase.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace et::fb {

bool DatabaseError::IsLockConflict() const {
  const int code = Code();
  return code == isc_deadlock || code == isc_lock_conflict || code == isc_update_conflict;
}

bool DatabaseError::IsTableReservedElsewhere() const {
  // A record's conflict starts with isc_deadlock; the lock manager's refusal
  // of a table lock to a transaction that does not wait with this code.
  return Code() == isc_lock_conflict;
}

bool DatabaseError::IsDatabaseHeldByAnotherProcess() const {
  // The engine words it as an I/O error of the "lock" operation, followed by
  // the reason.
  return std::find(codes_.begin(), codes_.end(), isc_already_opened) != codes_.end();
}

bool DatabaseError::IsMissingDatabaseFile() const {
  if (std::find(codes_.begin(), codes_.end(), isc_io_error) == codes_.end()) return false;
  if (std::find(system_errors_.begin(), system_errors_.end(), ENOENT) != system_errors_.end()) {
    return true;
  }
  // A server may pass the reason on as its text alone.
  return system_errors_.empty() &&
         std::string_view(what()).find("No such file or directory") != std::string_view::npos;
}

bool DatabaseError::IsUnknownDataType() const {
  return std::find(codes_.begin(), codes_.end(), isc_dsql_datatype_err) != codes_.end();
}

}  // namespace et::fb
