// Every export that fails part-way: the error reaches the caller, the file
// of the previous run stays whole (none when there was none), and nothing
// is left beside it, whether the failure comes from a statement the engine
// refuses or from a line after others were written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "exports/customers_export.h"
#include "exports/price_list_export.h"
#include "exports/promo_stock_export.h"
#include "exports/stock_export.h"
#include "fb/attachment.h"
#include "fb/error.h"
#include "fb/transaction.h"
#include "fixture/fixture.h"
#include "platform/error.h"
#include "platform/regional.h"
#include "support/temp_dir.h"

namespace et {
namespace {

namespace fs = std::filesystem;

// A fresh business database at `path`: a copy of one created for the whole
// program, since creating a database costs about a second.
void NewBusinessDatabase(const std::string& path) {
  static const test::TempDir template_dir;
  static const std::string template_path = [] {
    const std::string p = template_dir.File("modello.fdb");
    test::CreateBusinessDatabase(p);
    return p;
  }();
  fs::copy_file(template_path, path);
}

struct FailedExportCase {
  const char* name;
  const char* file;
  // Rows and a change of the schema that make the export fail.
  std::function<void(test::BusinessDb&)> fault;
  // Writes the file at the path, through the attachment.
  std::function<void(const std::string&, fb::Attachment&)> write;
  // True for the error the export must raise.
  std::function<bool(const std::exception&)> expected_error;
};

void PrintTo(const FailedExportCase& c, std::ostream* os) { *os << c.name; }

bool IsDatabaseError(const std::exception& e) {
  return dynamic_cast<const fb::DatabaseError*>(&e) != nullptr;
}
bool IsConvertError(const std::exception& e) {
  return dynamic_cast<const ConvertError*>(&e) != nullptr;
}

const FailedExportCase kCases[] = {
    {"Stock", "ESTRAZQ.CSV",
     [](test::BusinessDb& db) {
       db.AddStock({.magazzino = 1, .codice = "A1", .idapertura = 3, .quantitapresente = 5});
       db.Exec("DROP TABLE PROGMAG");
     },
     [](const std::string& path, fb::Attachment& att) {
       fb::Transaction transaction(att, fb::TransactionOptions::ServerDefaults());
       WriteStockFile(path, att, transaction, true, RegionalSettings::Italian());
     },
     IsDatabaseError},
    {"PriceList", "listini.csv",
     [](test::BusinessDb& db) {
       db.AddPreparedPrice({.fascia = 3,
                            .articolo = "A1",
                            .descrizione = "Articolo",
                            .prezzonetto = 1,
                            .listino_app = 17});
       db.Exec("ALTER TABLE CLASSIFICAZIONE1 DROP DESCRIZIONE1");  // read by statement A
     },
     [](const std::string& path, fb::Attachment& att) {
       WritePriceListFile(path, att, 3, RegionalSettings::Italian());
     },
     IsDatabaseError},
    {"Customers", "clienti.csv",
     [](test::BusinessDb& db) {
       db.AddCustomer({.codice = "C1"});
       db.Exec("ALTER TABLE CLIENTI DROP INFO2");
     },
     [](const std::string& path, fb::Attachment& att) {
       WriteCustomersFile(path, att, RegionalSettings::Italian());
     },
     IsDatabaseError},
    // A quantity beyond 32 bits cannot be taken as an integer; the groups
    // come sorted by article, so "A" is written before "Z" fails.
    {"PromoStockErrorOnALine", "promostock.csv",
     [](test::BusinessDb& db) {
       db.AddNetPrice({.idlistsc = 7, .codicearticolo = "A", .quantitascaglione = 4, .prezzo = 1});
       db.AddNetPrice(
           {.idlistsc = 7, .codicearticolo = "Z", .quantitascaglione = 3000000000.0, .prezzo = 1});
     },
     [](const std::string& path, fb::Attachment& att) {
       WritePromoStockFile(path, att, 7, RegionalSettings::Italian());
     },
     IsConvertError},
};

class FailedExport : public ::testing::TestWithParam<FailedExportCase> {
 protected:
  FailedExport() {
    NewBusinessDatabase(db_path_);
    test::BusinessDb db(db_path_);
    GetParam().fault(db);
  }

  // Runs the export, which must fail with the case's error.
  void ExportFails() {
    fb::Attachment att =
        fb::Attachment::Attach(db_path_, test::kFixtureUser, test::kFixturePassword);
    try {
      GetParam().write(out_path_, att);
      ADD_FAILURE() << "the export succeeded";
    } catch (const std::exception& e) {
      EXPECT_TRUE(GetParam().expected_error(e)) << e.what();
    }
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  std::string db_path_ = dir_.File("archivio.fdb");
  std::string out_path_ = dir_.File(GetParam().file);
};

INSTANTIATE_TEST_SUITE_P(Exports, FailedExport, ::testing::ValuesIn(kCases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_P(FailedExport, KeepsThePreviousFileWholeAndNothingBesideIt) {
  const std::string previous = "file;dell'esecuzione;precedente\r\nseconda;riga\r\n";
  test::WriteFile(out_path_, previous);
  ExportFails();
  EXPECT_EQ(test::ReadFile(out_path_), previous);
  std::vector<std::string> expected = {"archivio.fdb", GetParam().file};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
}

TEST_P(FailedExport, WithoutAPreviousFileLeavesNone) {
  ExportFails();
  EXPECT_EQ(Names(), std::vector<std::string>{"archivio.fdb"});
}

}  // namespace
}  // namespace et
