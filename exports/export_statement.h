// The statements of the exports as texts, for preparing them in a run and
// for checking them beforehand, and the preparation that names the export
// and the column when the database returns a type this program cannot read.
#pragma once

#include <string>
#include <vector>

#include "fb/attachment.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"

namespace et {

// One statement an export sends.
struct ExportStatement {
  std::string export_name;  // the file it writes, or the step it belongs to
  std::string sql;          // the text as sent
  fb::ParamMode mode = fb::ParamMode::kNone;
};

// A statement of an export refused for a type: the export named, and the
// column when known.
class ExportTypeError : public fb::DatabaseError {
 public:
  using fb::DatabaseError::DatabaseError;
};

// Prepares the statement on `attachment` within `transaction`. A column in
// a type this program cannot read, or one the client library does not know
// ("Data type unknown"), is raised as ExportTypeError naming the export and,
// when known, the column; every other error goes on as it is.
fb::Statement PrepareExportStatement(fb::Attachment& attachment, fb::Transaction& transaction,
                                     const ExportStatement& statement);

}  // namespace et
