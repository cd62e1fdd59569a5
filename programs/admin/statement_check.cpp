/*
 * Checks a run's export statements against the business database by preparing each one without
 * executing it. StatementsOf parses the run's settings and gathers its statements in the run's
 * order, and CheckRunStatements prepares them all inside one read-only, no-wait, read-committed
 * transaction that it rolls back at the end. Each outcome goes to the caller's callback.
 * SettingHint adds server advice to type errors.
 */
#include "programs/admin/statement_check.h"

#include <exception>
#include <optional>
#include <vector>

#include "exports/customers_export.h"
#include "exports/export_statement.h"
#include "exports/markup_consolidation.h"
#include "exports/price_list_export.h"
#include "exports/promo_stock_export.h"
#include "exports/stock_export.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "runs/price_list_run.h"
#include "runs/promo_stock_run.h"
#include "runs/stock_run.h"

namespace et {
namespace {

// The statements a run would prepare with these settings, in the run's
// order; none when the run would stop at its settings.
std::vector<ExportStatement> StatementsOf(RunKind kind, const SettingValues& values) {
  std::vector<ExportStatement> all;
  // Moves each statement of a group onto the end of `all`, so the groups keep the order they are
  // added in.
  const auto add = [&](std::vector<ExportStatement> more) {
    for (ExportStatement& s : more) all.push_back(std::move(s));
  };
  try {
    switch (kind) {
      case RunKind::kStock:
        add(StockExportStatements(StockRunSettings::Parse(values).export_quantities));
        break;
      case RunKind::kPriceList: {
        const PriceListRunSettings s = PriceListRunSettings::Parse(values);
        add(MarkupConsolidationStatements(s.default_band));
        add(PriceListExportStatements(s.price_list_file, s.price_band));
        add(CustomersExportStatements(s.customers_file));
        break;
      }
      case RunKind::kPromoStock: {
        const PromoStockRunSettings s = PromoStockRunSettings::Parse(values);
        add(PromoStockExportStatements(s.file_name, s.price_list));
        break;
      }
    }
  } catch (const std::exception&) {
    // A throw from any step, even after some groups were added, discards them all.
    return {};  // the settings' own step says why
  }
  return all;
}

// What to change on the server when a newer engine describes a type this
// program's client library does not read.
std::string SettingHint(const fb::ServerInfo& server) {
  // Below major version 4 the hint is empty, so nothing is appended to the failure.
  if (server.major < 4) return {};
  return " (" + server.Describe() +
         ": DataTypeCompatibility = 3.0 in firebird.conf, or in the database's entry of "
         "databases.conf, makes the server send the types of Firebird 3.0)";
}

}  // namespace

void CheckRunStatements(RunKind kind, const SettingValues& values, fb::Attachment& business,
                        const std::function<void(const StatementCheck&)>& report) {
  const std::vector<ExportStatement> statements = StatementsOf(kind, values);
  // With no statements, no transaction is started.
  if (statements.empty()) return;
  fb::TransactionOptions options = fb::TransactionOptions::ReadCommitted();
  options.access = fb::AccessMode::kReadOnly;
  options.lock = fb::LockResolution::kNoWait;
  fb::Transaction transaction(business, options);
  int number = 0;
  std::string previous;
  for (const ExportStatement& statement : statements) {
    // Numbering restarts at 1 whenever the export name changes: exports A, A, B give 1, 2, 1.
    number = statement.export_name == previous ? number + 1 : 1;
    previous = statement.export_name;
    StatementCheck check{"istruzione " + std::to_string(number) + " di " + statement.export_name +
                             " (preparata, non eseguita)",
                         {}};
    try {
      PrepareExportStatement(business, transaction, statement);
    } catch (const ExportTypeError& e) {
      check.failure = e.what() + SettingHint(business.Server());
    } catch (const fb::DatabaseError& e) {
      check.failure = statement.export_name + ": " + e.what();
    }
    // Called once per statement, with an empty `failure` when it prepared.
    report(check);
  }
  transaction.Rollback();
}

}  // namespace et
