// The stock availability file against a real embedded business database.
#include "exports/stock_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fb/attachment.h"
#include "fb/error.h"
#include "fb/transaction.h"
#include "fixture/fixture.h"
#include "platform/regional.h"
#include "support/crlf_lines.h"
#include "support/temp_dir.h"

namespace et {
namespace {

// Returns the path only after the database exists, so the constructor's initializer list can open
// db_ on it.
std::string NewBusinessDatabase(const std::string& path) {
  test::CreateBusinessDatabase(path);
  return path;
}

class StockExportTest : public ::testing::Test {
 protected:
  // Members initialize in declaration order: dir_ comes before the files placed in it, and the
  // database before db_.
  StockExportTest()
      : db_path_(NewBusinessDatabase(dir_.File("archivio.fdb"))),
        out_path_(dir_.File("ESTRAZQ.CSV")),
        db_(db_path_) {}

  // Attaches anew on each call, so rows added through db_ are seen; the tests expect the returned
  // path to be out_path_.
  std::string Export(const RegionalSettings& rs = RegionalSettings::Italian(),
                     bool with_quantities = true) {
    fb::Attachment att =
        fb::Attachment::Attach(db_path_, test::kFixtureUser, test::kFixturePassword);
    fb::Transaction transaction(att, fb::TransactionOptions::ServerDefaults());
    return WriteStockFile(out_path_, att, transaction, with_quantities, rs);
  }

  std::string Written() const { return test::ReadFile(out_path_); }

  test::TempDir dir_;
  std::string db_path_;
  std::string out_path_;
  test::BusinessDb db_;
};

// The totals agree with quantitapresente plus qprecaricata minus ordinicli over a code's rows,
// e.g. A2: 10 + 0.5 + 2.25 − 0.25 = 12.5. A5, whose only row has idapertura 0, gets no line.
TEST_F(StockExportTest, QuantitiesWithTheRegionalSeparator) {
  db_.AddStock(std::vector<test::StockRow>{
      {.magazzino = 1, .codice = "A1", .idapertura = 3, .quantitapresente = 5},
      {.magazzino = 2, .codice = "A1", .idapertura = 0, .quantitapresente = 3, .ordinicli = 1},
      {.magazzino = 1,
       .codice = "A2",
       .idapertura = 3,
       .quantitapresente = 10,
       .qprecaricata = 0.5},
      {.magazzino = 3,
       .codice = "A2",
       .idapertura = 0,
       .quantitapresente = 2.25,
       .ordinicli = 0.25},
      {.magazzino = 1, .codice = "A3", .idapertura = 3, .quantitapresente = 0.005},
      {.magazzino = 1, .codice = "A4  ", .idapertura = 3, .quantitapresente = 1000},
      {.magazzino = 1, .codice = std::nullopt, .idapertura = 3, .quantitapresente = 2},
      {.magazzino = 1, .codice = "A5", .idapertura = 0, .quantitapresente = 9},  // left out
  });

  EXPECT_EQ(Export(), out_path_);
  // Lines start with 1 whatever the warehouse; the Italian settings give a decimal comma and no
  // thousands separator.
  EXPECT_EQ(
      test::CrLfLines(Written()),
      (std::multiset<std::string>{"1;A1;7", "1;A2;12,5", "1;A3;0,005", "1;A4  ;1000", "1;;2"}));
  // Default settings give a decimal point.
  Export(RegionalSettings{});
  EXPECT_EQ(
      test::CrLfLines(Written()),
      (std::multiset<std::string>{"1;A1;7", "1;A2;12.5", "1;A3;0.005", "1;A4  ;1000", "1;;2"}));
}

// An article code holding a line break would forge a line of its own: every
// CR, LF and NUL becomes a blank, every other byte stays.
TEST_F(StockExportTest, LineBreaksInCodesBecomeBlanks) {
  struct Case {
    std::string code;
    std::string line;  // as written, without its CR LF (Windows-1252)
  };
  // The CR and LF in B1 become two blanks and keep it to one line; the semicolon in B5 stays and
  // adds a field; the bytes C3 A8 come out as the single byte E8.
  const std::vector<Case> cases = {
      {"B1\r\n1;FORGED;99", "1;B1  1;FORGED;99;1"},
      {"B2\rX", "1;B2 X;1"},
      {"B3\nX", "1;B3 X;1"},
      {std::string("B4\0X", 4), "1;B4 X;1"},
      {"B5;X", "1;B5;X;1"},
      {"caff\xC3\xA8\r\n", "1;caff\xE8  ;1"},
  };
  std::multiset<std::string> expected;
  for (const Case& c : cases) {
    db_.AddStock({.magazzino = 1, .codice = c.code, .idapertura = 3, .quantitapresente = 1});
    expected.insert(c.line);
  }
  Export();
  EXPECT_EQ(test::CrLfLines(Written()), expected);
}

TEST_F(StockExportTest, WithoutQuantitiesTheFileIsEmpty) {
  // Stale content, to show that the export truncates the file even though a stock row exists.
  test::WriteFile(out_path_, "1;OLD;1\r\n");
  db_.AddStock({.magazzino = 1, .codice = "A1", .idapertura = 3, .quantitapresente = 5});
  Export(RegionalSettings::Italian(), false);
  EXPECT_TRUE(std::filesystem::exists(out_path_));
  EXPECT_EQ(Written(), "");
}

}  // namespace
}  // namespace et
