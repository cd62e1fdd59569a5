// The price-list run "-p" of the built executable, run as a subprocess on a
// real installation (embedded business database) with real FTP and HTTP
// servers on the loopback interface, under Italian regional settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/servers.h"
#include "support/subprocess.h"
#include "tests/e2e/e2e.h"

namespace et::test {
namespace {

namespace fs = std::filesystem;

// Expected price-list file for band 3, with CRLF rows and decimal commas: 0.125 is written as
// 0,13. VT102's stored "Punta\r\nda 3 mm" comes out on one line as "Punta da 3 mm". PROMO is a
// quoted multi-line field built from list 17's tiers at quantities 1, 10 and 50. Each range ends
// one below the next tier, so the ranges are 1-9 and 10-49, and the last one ends at 999.
const std::string kExpectedPriceList =
    "ARTICOLO;DESCRIZIONE;COD. CATEGORIA SCONTO;CATEGORIA SCONTO;COD. CATEGORIA ARTICOLO;"
    "CATEGORIA ARTICOLO;PREZZO NETTO;SCONTO 1;SCONTO 2;SCONTO 3;PROMO\r\n"
    "VT100;Cacciavite d\xB4"
    "acciaio;S1;Sconto rivenditori;UT;Utensili;12,50;10,00;0,00;0,00;\"1-9 12,00\r\n"
    "10-49 11,50\r\n"
    "50-999 10,90\";\r\n"
    "VT102;Punta da 3 mm;S1;Sconto rivenditori;UT;Utensili;0,13;5,00;2,50;0,00;;\r\n";

// Expected customers file. Existing values are overwritten: C0002's "vecchio"/7 becomes 8,00 and
// empty, and C0004's "0"/2 becomes empty and 1. C0005's band 6 points at list 21, whose only
// discount expired yesterday.
const std::string kExpectedCustomers =
    "CODICE;INFO1;INFO2\r\n"
    "C0001;12,50;2\r\n"
    "C0002;8,00;\r\n"
    "C0003;0;\r\n"
    "C0004;;1\r\n"
    "C0005;;1\r\n";

using Rows = std::vector<std::vector<std::string>>;

// An installation with the price lists and customers of the examples, every
// setting of the price-list run and the servers' addresses.
class PriceListRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CAT_DIRFTP names this directory, so it must exist on the server before any upload.
    ftp_.MakeDirectory("import");
    BusinessDb db = install_.Business();

    db.AddClassification1({.descrizione = "S1", .descrizione1 = "Sconto rivenditori"});
    db.AddClassification2({.descrizione = "UT", .descrizione1 = "Utensili"});
    db.AddArticle({.codice = "VT100", .classificazione1 = "S1", .classificazione2 = "UT"});
    db.AddArticle({.codice = "VT102", .classificazione1 = "S1", .classificazione2 = "UT"});
    db.AddPreparedPrice({.fascia = 3,
                         .articolo = "VT100",
                         .descrizione = "Cacciavite d'acciaio",
                         .prezzonetto = 12.5,
                         .scontouno = 10,
                         .listino_app = 17});
    db.AddPreparedPrice({.fascia = 3,
                         .articolo = "VT102",
                         .descrizione = "Punta\r\nda 3 mm",
                         .prezzonetto = 0.125,
                         .scontouno = 5,
                         .scontodue = 2.5,
                         .listino_app = 17});
    // Band 4 is not the configured CAT_EXPPRVEN_FASCIA of 3, so ALTRA never reaches the expected
    // file.
    db.AddPreparedPrice({.fascia = 4, .articolo = "ALTRA", .prezzonetto = 1});
    db.AddPriceList({.id = 17, .tipo = "N"});
    // Without this link, band 3's prepared prices would have no net-price list for the PROMO
    // column.
    db.LinkBandToList(3, 17);
    db.AddNetPrice(
        {.idlistsc = 17, .codicearticolo = "VT100", .quantitascaglione = 1, .prezzo = 12});
    db.AddNetPrice(
        {.idlistsc = 17, .codicearticolo = "VT100", .quantitascaglione = 10, .prezzo = 11.5});
    // This row is valid from yesterday to tomorrow, so it is in force and yields the 50-999 range.
    db.AddNetPrice({.idlistsc = 17,
                    .codicearticolo = "VT100",
                    .quantitascaglione = 50,
                    .prezzo = 10.9,
                    .datainiziovalidita = Day::Today(-1),
                    .datafinevalidita = Day::Today(1)});
    // This row expired yesterday, so the 100 tier is absent and the 50 tier stretches to 999.
    db.AddNetPrice({.idlistsc = 17,
                    .codicearticolo = "VT100",
                    .quantitascaglione = 100,
                    .prezzo = 9,
                    .datafinevalidita = Day::Today(-1)});

    // Only bands 3, 5 and 6 carry a surcharge list; band 4 has none and C0004 is on it.
    db.AddPriceBand({.id = 3, .listinoricarico = 27});
    db.AddPriceBand({.id = 4});
    db.AddPriceBand({.id = 5, .listinoricarico = 20});
    db.AddPriceBand({.id = 6, .listinoricarico = 21});
    db.AddDiscount({.idlistsc = 27, .sconto1 = 12.5});
    db.AddDiscount({.idlistsc = 27, .sconto1 = 10});
    // Duplicate 12.5 discounts in list 27 keep repeated values in the data the consolidation
    // reads.
    db.AddDiscount({.idlistsc = 27, .sconto1 = 12.5});
    db.AddDiscount({.idlistsc = 20, .sconto1 = 8});
    db.AddDiscount({.idlistsc = 20, .sconto1 = 8});
    db.AddDiscount({.idlistsc = 21, .sconto1 = 9, .datafinevalidita = Day::Today(-1)});
    db.AddCustomer({.codice = "C0001", .tipoprezzo = 3});
    db.AddCustomer({.codice = "C0002", .tipoprezzo = 5, .info1 = "vecchio", .info2 = 7});
    // C0003 has no price type; FasciaDefault below is set to 5.
    db.AddCustomer({.codice = "C0003"});
    db.AddCustomer({.codice = "C0004", .tipoprezzo = 4, .info1 = "0", .info2 = 2});
    db.AddCustomer({.codice = "C0005", .tipoprezzo = 6});

    // Every setting the run reads goes into TABX. Both trigger URLs point at the loopback HTTP
    // server, so the tests can check which were requested and in what order.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"DIRCATINTERNET", install_.ExportDir()},
             {"CAT_HOSTFTP", ftp_.HostAndPort()},
             {"CAT_USERFTP", FtpServer::kUser},
             {"CAT_PWDFTP", FtpServer::kPassword},
             {"CAT_DIRFTP", "import"},
             {"CAT_EXPPRVEN_NOMEFILE", "listini.csv"},
             {"CAT_EXPPRVEN_SCRIPT", http_.BaseUrl() + "/import/listini.php?lotto=1"},
             {"CAT_EXPPRVEN_FASCIA", "3"},
             {"CAT_EXPPRVEN_NOMEFILE2", "clienti.csv"},
             {"CAT_EXPPRVEN_SCRIPT2", http_.BaseUrl() + "/import/clienti.php"},
             {"FasciaDefault", "5"},
         }) {
      db.SetTabX(key, value);
    }
  }

  // Writes through the installation rather than a held database handle, so tests can change one
  // setting just before a run.
  void Set(const std::string& key, const std::string& value) { install_.SetTabX(key, value); }

  // The business database must be closed while the program holds it.
  ProcessResult Run(bool close_stdout = false) {
    RunOptions options;
    // Italian regional settings, as described at the head of the file.
    options.env = {{"LC_ALL", "it_IT.UTF-8"}};
    // Only the unwritable-failure-line test asks for a closed standard output.
    options.close_stdout = close_stdout;
    return RunInstalled(install_, {"-p"}, options);
  }

  std::string Exported(const std::string& name) const {
    return ReadFile(install_.ExportDir() + name);
  }
  bool ExportedExists(const std::string& name) const {
    return fs::exists(install_.ExportDir() + name);
  }

  // Ordered by code, so a snapshot taken before a run compares row for row with one taken after.
  Rows Customers() const {
    return install_.Business().QueryRows(
        "SELECT CODICE, TIPOPREZZO, INFO1, INFO2 FROM CLIENTI ORDER BY CODICE");
  }

  // Paths come in the order the server received them, so the list also checks trigger order.
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const HttpRequest& r : http_.Requests()) paths.push_back(r.path);
    return paths;
  }

  FtpServer ftp_;
  HttpServer http_;
  // Built from the compiled program. It is declared after the servers, so it is constructed after
  // them and destroyed before them.
  Installation install_{BuiltProgram()};
};

TEST_F(PriceListRunTest, WritesUploadsAndTriggersBothFiles) {
  const ProcessResult r = Run();

  // ASSERT stops here, so the file checks below never run against a failed run.
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Exported("listini.csv"), kExpectedPriceList);
  EXPECT_EQ(Exported("clienti.csv"), kExpectedCustomers);
  EXPECT_EQ(ftp_.ReadReceived("import/listini.csv"), kExpectedPriceList);
  EXPECT_EQ(ftp_.ReadReceived("import/clienti.csv"), kExpectedCustomers);
  // The price-list trigger comes before the customers trigger.
  EXPECT_EQ(RequestedPaths(),
            (std::vector<std::string>{"/import/listini.php?lotto=1", "/import/clienti.php"}));
  // The consolidation is committed.
  EXPECT_EQ(Customers(), (Rows{{"C0001", "3", "12,50", "2"},
                               {"C0002", "5", "8,00", kNullText},
                               {"C0003", kNullText, "0", kNullText},
                               {"C0004", "4", kNullText, "1"},
                               {"C0005", "6", kNullText, "1"}}));
}

// A file name setting is a plain name: one that would reach outside the
// export directory (or into another line) stops the run before anything is
// written, uploaded or triggered.
TEST_F(PriceListRunTest, FileNamesOutsideTheExportDirectoryAreRefused) {
  // The process id makes the name unique, so the existence checks below cannot be satisfied by
  // another run's leftover file.
  const std::string escape = "et-escape-" + std::to_string(::getpid()) + ".csv";
  struct Case {
    std::string key;
    std::string value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"CAT_EXPPRVEN_NOMEFILE", "../../" + escape,
       "Nome file listini statici ../../" + escape + " non valido"},
      {"CAT_EXPPRVEN_NOMEFILE", "../" + escape, "Nome file listini statici ../" + escape},
      {"CAT_EXPPRVEN_NOMEFILE", "..", "Nome file listini statici .. non valido"},
      {"CAT_EXPPRVEN_NOMEFILE", "sub\\x.csv", "Nome file listini statici sub\\x.csv"},
      {"CAT_EXPPRVEN_NOMEFILE", "a\r\nb.csv", "Nome file listini statici a??b.csv non valido"},
      {"CAT_EXPPRVEN_NOMEFILE2", "/tmp/" + escape,
       "Nome file clienti e ricarichi /tmp/" + escape + " non valido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    // Both names are reset on every pass, so each case carries exactly one bad setting.
    Set("CAT_EXPPRVEN_NOMEFILE", "listini.csv");
    Set("CAT_EXPPRVEN_NOMEFILE2", "clienti.csv");
    Set(c.key, c.value);
    const ProcessResult r = Run();
    EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
    // Some expected messages are only a prefix without "non valido", so find rather than equality
    // is used.
    EXPECT_NE(r.out.find(c.message), std::string::npos) << Describe(r);
    // Exactly one line: the first newline is the last character.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    // These are the three places the escaping names could land: the installation root, its parent,
    // and /tmp.
    EXPECT_FALSE(fs::exists(install_.Root() + "/" + escape));
    EXPECT_FALSE(fs::exists(fs::path(install_.Root()).parent_path() / escape));
    EXPECT_FALSE(fs::exists("/tmp/" + escape));
    EXPECT_FALSE(ExportedExists("listini.csv"));
    EXPECT_TRUE(RequestedPaths().empty());
  }
  // Checked once after all cases, since an upload in any case would have left the file behind.
  EXPECT_FALSE(ftp_.HasFile("import/listini.csv"));
}

// Uploads that fail are logged and the run goes on to both triggers.
TEST_F(PriceListRunTest, FtpRefusingTheLoginStillCompletesTheRun) {
  // A wrong password makes the FTP login fail for both uploads.
  Set("CAT_PWDFTP", "sbagliata");

  const ProcessResult r = Run();

  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Exported("listini.csv"), kExpectedPriceList);
  EXPECT_EQ(Exported("clienti.csv"), kExpectedCustomers);
  EXPECT_FALSE(ftp_.HasFile("import/listini.csv"));
  EXPECT_FALSE(ftp_.HasFile("import/clienti.csv"));
  EXPECT_EQ(RequestedPaths(),
            (std::vector<std::string>{"/import/listini.php?lotto=1", "/import/clienti.php"}));
  // Upload failures are recorded in this log inside the export directory.
  const std::string log = Exported("logQuorvandelix.txt");
  std::size_t failures = 0;
  // Searching from p + 1 counts each occurrence once, including ones right next to each other.
  for (std::size_t p = log.find("Esito upload ftp"); p != std::string::npos;
       p = log.find("Esito upload ftp", p + 1)) {
    ++failures;
  }
  // Two failures, one per file, and the run still ends as completed.
  EXPECT_EQ(failures, 2u) << log;
}

// A refused remote directory is no refused upload: the run fails there,
// with the server's words, and requests no trigger.
TEST_F(PriceListRunTest, RefusedRemoteDirectoryFailsTheRun) {
  Set("CAT_DIRFTP", FtpServer::kDeniedDir);

  const ProcessResult r = Run();

  EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  // The server's reply is passed through verbatim as the single output line.
  EXPECT_EQ(r.out, "550 Not enough privileges.\r\n") << Describe(r);
  // The file is written locally before the upload step meets the refused directory.
  EXPECT_EQ(Exported("listini.csv"), kExpectedPriceList);
  EXPECT_FALSE(ftp_.HasFile("import/listini.csv"));
  EXPECT_FALSE(ftp_.HasFile("riservata/listini.csv"));
  EXPECT_TRUE(http_.Requests().empty());
  // The run status file records the failed outcome.
  EXPECT_NE(Exported("exporttotale_runs.jsonl").find("\"outcome\":\"failed\""), std::string::npos)
      << Exported("exporttotale_runs.jsonl");
}

TEST_F(PriceListRunTest, FailedFirstTriggerSkipsTheSecond) {
  Set("CAT_EXPPRVEN_SCRIPT", http_.BaseUrl() + "/status/500");

  const ProcessResult r = Run();

  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  // After the first trigger fails, the customers trigger is never requested.
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/status/500"}));
  // The run failure line: the error's message, one line.
  ASSERT_GE(r.out.size(), 2u);
  // A single line: the only CRLF is the final one.
  EXPECT_EQ(r.out.find("\r\n"), r.out.size() - 2) << r.out;
  EXPECT_NE(r.out.find("500"), std::string::npos) << r.out;
  // Both files were written and uploaded before.
  EXPECT_EQ(ftp_.ReadReceived("import/listini.csv"), kExpectedPriceList);
  EXPECT_EQ(ftp_.ReadReceived("import/clienti.csv"), kExpectedCustomers);
}

TEST_F(PriceListRunTest, FailedSecondTriggerFailsTheRun) {
  Set("CAT_EXPPRVEN_SCRIPT2", http_.BaseUrl() + "/status/404");

  const ProcessResult r = Run();

  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  // The first trigger succeeded, so the second was requested and its 404 is the reported error.
  EXPECT_EQ(RequestedPaths(),
            (std::vector<std::string>{"/import/listini.php?lotto=1", "/status/404"}));
  EXPECT_NE(r.out.find("404"), std::string::npos) << r.out;
}

// A failed check ends the run before anything changes.
TEST_F(PriceListRunTest, MissingExportDirectoryEndsTheRunBeforeAnyChange) {
  const std::string nodir = install_.Root() + "/nodir";
  // The directory is never created, so the existence check must fail.
  Set("DIRCATINTERNET", nodir);
  const Rows before = Customers();

  const ProcessResult r = Run();

  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  EXPECT_EQ(r.out, "Directory export \"" + nodir + "\" non trovata\r\n");
  EXPECT_EQ(Customers(), before);
  EXPECT_FALSE(ExportedExists("listini.csv"));
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(PriceListRunTest, InvalidBandIsReported) {
  // A non-numeric band is rejected, and the message quotes the raw value.
  Set("CAT_EXPPRVEN_FASCIA", "abc");
  const ProcessResult r = Run();
  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  EXPECT_EQ(r.out, "Fascia listino abc di riferimento non valida\r\n");
}

// A consolidation that fails leaves every customer as it was, writes no file
// and reports its prefix, a CR and the database's message.
TEST_F(PriceListRunTest, FailedConsolidationChangesNothing) {
  // This rejects '8,00', the very INFO1 value C0002 is given in the expected run, so the
  // consolidation fails partway.
  install_.Business().Exec("ALTER TABLE CLIENTI ADD CONSTRAINT SOLO_FASCE CHECK (INFO1 <> '8,00')");
  const Rows before = Customers();

  const ProcessResult r = Run();

  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  // rfind with position 0 only matches at the start, so this checks the prefix and its CR.
  EXPECT_EQ(r.out.rfind("Fallito aggiornamento Info1-Info2 clienti \r", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("SOLO_FASCE"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
  // The whole consolidation is undone, not just the rejected row.
  EXPECT_EQ(Customers(), before);
  // The consolidation happens before either file is written.
  EXPECT_FALSE(ExportedExists("listini.csv"));
  EXPECT_FALSE(ExportedExists("clienti.csv"));
  EXPECT_TRUE(http_.Requests().empty());
}

// Without a usable standard output the failure line cannot be written: the
// run still ends as failed, not halted, and its status keeps the line.
TEST_F(PriceListRunTest, UnwritableFailureLineLeavesTheOutcome) {
  // An empty file name fails the settings check, so the run tries to write its failure line.
  Set("CAT_EXPPRVEN_NOMEFILE", "");
  const ProcessResult r = Run(/*close_stdout=*/true);
  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  // No "[arresto]" marker on standard error, so the closed output did not halt the run.
  EXPECT_EQ(r.err.find("[arresto]"), std::string::npos) << Describe(r);
  // The status file still holds the message that could not be printed.
  EXPECT_NE(
      Exported("exporttotale_runs.jsonl").find("Nome file listini statici non parametrizzato"),
      std::string::npos);
}

}  // namespace
}  // namespace et::test
