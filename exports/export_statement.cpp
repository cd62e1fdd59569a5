/*
 * Turns type failures met while preparing an export statement into ExportTypeError, prefixed with
 * the export's name. Other database errors are left unchanged.
 */
#include "exports/export_statement.h"

#include "fb/error.h"

namespace et {

namespace {

std::string UnknownTypeReason(const fb::DatabaseError& error) {
  // An UnreadableColumnError names the column and its type. Any other error only carries the
  // library's message.
  if (const auto* column = dynamic_cast<const fb::UnreadableColumnError*>(&error)) {
    return "column " + column->Column() + " has a type this program cannot read (" +
           column->Type() + ")";
  }
  return std::string("a column has a type the client library does not know (") + error.what() + ")";
}

}  // namespace

fb::Statement PrepareExportStatement(fb::Attachment& attachment, fb::Transaction& transaction,
                                     const ExportStatement& statement) {
  try {
    return fb::Statement(attachment, transaction, statement.sql, statement.mode);
  } catch (const fb::UnreadableColumnError& e) {
    throw ExportTypeError(statement.export_name + ": " + UnknownTypeReason(e));
  } catch (const fb::DatabaseError& e) {
    // Only an unknown-data-type error is rewritten. Every other error is rethrown as it is.
    if (!e.IsUnknownDataType()) throw;
    throw ExportTypeError(statement.export_name + ": " + UnknownTypeReason(e));
  }
}

}  // namespace et
