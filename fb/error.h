// The error this layer raises.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace et::fb {

// An error of the database engine or client, carrying the engine's message
// as IUtil::formatStatus gives it, and, when the engine raised it, its first
// error code and its SQLSTATE.
class DatabaseError : public Error {
 public:
  // An error of this layer with no engine error code behind it.
  explicit DatabaseError(const std::string& message) : Error(message) {}
  // An error the engine raised: its text, the ISC error codes of its status
  // in order, and its SQLSTATE.
  // `system_errors`: the operating system's error numbers (errno) it names.
  DatabaseError(const std::string& message, std::vector<int> codes, std::string sql_state,
                std::vector<int> system_errors = {})
      : Error(message),
        codes_(std::move(codes)),
        sql_state_(std::move(sql_state)),
        system_errors_(std::move(system_errors)) {}

  // Name of the kind of error, as printed in diagnostic lines.
  std::string_view TypeName() const override { return "EDatabaseError"; }
  // The first ISC error code of the engine's status (isc_deadlock,
  // isc_lock_conflict, ...); 0 when the error did not come from the engine.
  int Code() const { return codes_.empty() ? 0 : codes_.front(); }
  // The five-character SQLSTATE of the engine's status; empty when the error
  // did not come from the engine.
  std::string SqlState() const { return sql_state_; }
  // True when a record or table was locked by another transaction: a
  // deadlock, a lock conflict or an update conflict.
  bool IsLockConflict() const;
  // True when a lock conflict is on a table, not on a record: another
  // transaction has reserved the table, and this one does not wait.
  bool IsTableReservedElsewhere() const;
  // True when an attach was refused because the engine of another process
  // holds the database file: an embedded database is open in one process at
  // a time, and the file is there.
  bool IsDatabaseHeldByAnotherProcess() const;
  // True when an attach failed because no file is at the database's path
  // (an I/O error of the open, "No such file or directory"), and for no
  // other reason: a file of another structure, no database, no permission.
  bool IsMissingDatabaseFile() const;
  // True when a statement was refused because it returns or takes a value
  // in a type the client library does not know ("Data type unknown"): a
  // newer engine's type reaching an older client library.
  bool IsUnknownDataType() const;

 private:
  std::vector<int> codes_;
  std::string sql_state_;
  std::vector<int> system_errors_;
};

// A statement's column in a type this program cannot read, raised when the
// statement is prepared: its name and the name of the type.
class UnreadableColumnError : public DatabaseError {
 public:
  UnreadableColumnError(std::string column, std::string type)
      : DatabaseError("Column " + column + " has a type this program cannot read (" + type + ")"),
        column_(std::move(column)),
        type_(std::move(type)) {}

  // The column's name (its alias when given).
  const std::string& Column() const { return column_; }
  // The type, as "array" or "unknown (sqltype 32760)".
  const std::string& Type() const { return type_; }

 private:
  std::string column_;
  std::string type_;
};

}  // namespace et::fb
