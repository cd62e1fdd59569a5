/*
 * Writes the customers file. The export statement is executed inside a read-only use of a
 * transaction, then the file is created and filled with a header of column names and one line per
 * row. The transaction is rolled back at the end because nothing was written to the database.
 */
#include "exports/customers_export.h"

#include <filesystem>

#include "exports/cell_text.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "platform/stop_signals.h"
#include "platform/text_file.h"

namespace et {
namespace {

constexpr const char* kCustomersStatement =
    "SELECT\r\n"
    "  CODICE,\r\n"
    "  INFO1,\r\n"
    "  INFO2\r\n"
    "FROM\r\n"
    "  CLIENTI\r\n"
    "ORDER BY\r\n"
    "  CODICE\r\n";

// The web import splits on ";" alone: nothing is quoted or escaped.
template <typename Cell>
std::string JoinCells(std::size_t n, Cell text) {
  // For three cells a, b and c the line is a;b;c, and zero cells give an empty line.
  std::string line;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) line += ';';
    line += text(i);
  }
  return line;
}

}  // namespace

std::vector<ExportStatement> CustomersExportStatements(const std::string& file_name) {
  return {{file_name, kCustomersStatement, fb::ParamMode::kNone}};
}

std::string WriteCustomersFile(const std::string& path, fb::Attachment& attachment,
                               const RegionalSettings& rs) {
  fb::Transaction transaction(attachment, fb::TransactionOptions::ServerDefaults());
  {
    fb::Statement customers = PrepareExportStatement(
        attachment, transaction,
        CustomersExportStatements(std::filesystem::path(path).filename().string()).front());
    customers.Execute(transaction);

    TextFileWriter file(path, TextFileWriter::Mode::kCreate);
    const std::size_t columns = customers.ColumnCount();
    file.WriteLine(JoinCells(columns, [&](std::size_t i) { return customers.ColumnName(i); }));
    for (; customers.HasRow(); customers.Next()) {
      ThrowIfStopRequested();
      file.WriteLine(JoinCells(columns, [&](std::size_t i) {
        return WithoutLineBreaks(fb::ValueToText(customers.Field(i), rs));
      }));
    }
    // The cursor and the file are closed, and the statement is destroyed at the end of the block,
    // all before the rollback below.
    customers.Close();
    file.Close();
  }
  transaction.Rollback();
  return path;
}

}  // namespace et
