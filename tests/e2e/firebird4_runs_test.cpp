// The three runs and "exporttotale-admin check" against a Firebird 4.0
// server (Debian 13's, from its chroot) through this machine's Firebird 3.0
// client library: with the server's default settings, with
// "DataTypeCompatibility = 3.0" for the business database, and with
// NUMERIC(38,4) columns, every file holds the same bytes as the same run
// writes on Firebird 3.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/firebird4_server.h"
#include "support/servers.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "tests/e2e/e2e.h"

namespace et::test {
namespace {

namespace fs = std::filesystem;

// Each kind gives a label for failure messages, the program's arguments, and the files that run
// writes in the export directory, which are read back afterwards.
struct RunKind {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> files;
};

// Built once on first use. The three kinds write four files in all (-p writes two), which is why
// the reference run checks for four entries.
const std::vector<RunKind>& RunKinds() {
  static const std::vector<RunKind> kinds = {
      {"stock", {}, {"ESTRAZQ.CSV"}},
      {"price lists", {"-p"}, {"listini.csv", "clienti.csv"}},
      {"promo at stock", {"-s"}, {"promostock.csv"}},
  };
  return kinds;
}

// The written files of every run, by name.
using Written = std::map<std::string, std::string>;

class Firebird4Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    // When no Firebird 4.0 server is available, `Shared` leaves `server_` null and fills
    // `why_not`, and the test is skipped with that reason.
    server_ = Firebird4Server::Shared(why_not);
    if (!server_) GTEST_SKIP() << why_not;
    // Both installations upload into "catalogo" (CAT_DIRFTP), so the directory is made once per
    // test on the shared FTP server.
    ftp_.MakeDirectory("catalogo");
  }

  // An installation whose two databases are on the Firebird 4.0 server,
  // with the sample data and every key of the three runs.
  std::unique_ptr<Installation> OnFirebird4() {
    // The data directory is kept in `dirs_`, so it lives as long as the fixture and outlasts every
    // installation made on it.
    dirs_.push_back(server_->MakeDataDir());
    auto install = std::make_unique<Installation>(
        InstallationOptions{.executable = BuiltProgram(),
                            .root = dirs_.back()->Path(),
                            .server = server_->Server(),
                            .server_root = Firebird4Server::ChrootRoot()});
    Configure(*install);
    return install;
  }

  // The same installation on the Firebird 3 engine.
  std::unique_ptr<Installation> OnFirebird3() {
    auto install = std::make_unique<Installation>(BuiltProgram());
    Configure(*install);
    return install;
  }

  void Configure(const Installation& install) {
    BusinessDb db = install.Business();
    AddSampleData(db);
    // Every trigger script name is appended to this base, so all four triggers point at the same
    // test HTTP server.
    const std::string trigger = http_.BaseUrl() + "/import/";
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"CAT_HOSTFTP", ftp_.HostAndPort()},
        {"CAT_USERFTP", FtpServer::kUser},
        {"CAT_PWDFTP", FtpServer::kPassword},
        {"CAT_DIRFTP", "catalogo"},
        {"CAT_SCRIPTGIACENZE", trigger + "giacenze.php"},
        {"CAT_EXPPRVEN_SCRIPT", trigger + "listini.php"},
        {"CAT_EXPPRVEN_SCRIPT2", trigger + "clienti.php"},
        {"CAT_EXPPROMOSTOCK_SCRIPT", trigger + "promo.php"},
    };
    // Both engines get the same keys and sample data, so the only difference between their runs is
    // the server.
    for (const auto& [key, value] : keys) db.SetTabX(key, value);
  }

  // Runs the three runs, each expected to complete, and gives their files.
  static Written RunAll(const Installation& install) {
    Written written;
    for (const RunKind& kind : RunKinds()) {
      RunOptions options;
      // The same Italian locale is used for every run on both engines. A difference in bytes
      // therefore comes from the engine, not from number or date formatting.
      options.env = {{"LC_ALL", "it_IT.UTF-8"}};
      const ProcessResult r = RunInstalled(install, kind.args, options);
      EXPECT_EQ(r.exit_status, kStatusCompleted) << kind.label << "\n" << Describe(r);
      // Any text on standard error fails the run, even when its status is completed.
      EXPECT_EQ(r.err, "") << kind.label;
      for (const std::string& file : kind.files) {
        // Files are keyed by name alone. The kinds write distinct names, so no run overwrites
        // another's entry.
        written[file] = ReadFile(install.ExportDir() + file);
        EXPECT_NE(written[file], "") << kind.label << ": " << file;
      }
    }
    return written;
  }

  // "exporttotale-admin check" with `args` in the installation.
  static ProcessResult Check(const Installation& install, const std::vector<std::string>& args) {
    // The admin program runs from the installation's bin directory. It is copied there on first
    // use and reused by later checks.
    const std::string admin = install.BinDir() + "exporttotale-admin";
    if (!fs::exists(admin)) fs::copy_file(BuiltAdmin(), admin);
    std::vector<std::string> all = {"check"};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = install.Root();
    // This calls `RunProcess` directly, not `RunInstalled`, so no retry-pause variable is added to
    // the environment.
    return RunProcess(admin, all, options);
  }

  Firebird4Server* server_ = nullptr;
  std::vector<std::unique_ptr<TempDir>> dirs_;
  FtpServer ftp_;
  HttpServer http_;
};

TEST_F(Firebird4Runs, WriteTheSameBytesAsOnFirebird3) {
  const Written expected = RunAll(*OnFirebird3());
  ASSERT_EQ(expected.size(), 4u);
  struct Setting {
    const char* label;
    std::optional<std::string> setting;
  };
  // `nullopt` leaves the server's defaults. The second case adds the compatibility setting for the
  // business database file only.
  const Setting settings[] = {{"server defaults", std::nullopt},
                              {"DataTypeCompatibility = 3.0", "DataTypeCompatibility = 3.0"}};
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.label);
    const std::unique_ptr<Installation> install = OnFirebird4();
    std::optional<Firebird4Server::DatabaseSetting> entry;
    // `entry` is declared outside the `if`, so it stays in scope while the runs below use the
    // database.
    if (s.setting) entry.emplace(*server_, install->BusinessDbFile(), *s.setting);
    const Written written = RunAll(*install);
    // `at` never throws here, because `RunAll` stores every file of every kind, even an empty one.
    for (const auto& [file, bytes] : expected) EXPECT_EQ(written.at(file), bytes) << file;
  }
}

// Quantities declared with 38 digits are 128-bit integers in Firebird 4;
// bound as legacy they read as the same numbers.
TEST_F(Firebird4Runs, Numeric38ColumnsWriteTheSameBytes) {
  const Written expected = RunAll(*OnFirebird3());
  const std::unique_ptr<Installation> install = OnFirebird4();
  {
    BusinessDb db = install->Business();
    // 128-bit integer columns are used in all three tables the runs read quantities from.
    for (const char* column : {"QUANTITAPRESENTE", "ORDINICLI", "QPRECARICATA"}) {
      db.Exec(std::string("ALTER TABLE PROGMAG ALTER COLUMN ") + column + " TYPE NUMERIC(38,4)");
    }
    db.Exec("ALTER TABLE LISTSCDTNET ALTER COLUMN QUANTITASCAGLIONE TYPE NUMERIC(38,4)");
    db.Exec("ALTER TABLE LOGPROMOSTOCK ALTER COLUMN QUANTITAORDINE TYPE NUMERIC(38,4)");
    // Reading the precision back from the system tables shows that the ALTER took effect before
    // the runs.
    EXPECT_EQ(db.QueryText("SELECT RDB$FIELD_PRECISION FROM RDB$RELATION_FIELDS R JOIN "
                           "RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE WHERE "
                           "R.RDB$RELATION_NAME = 'PROGMAG' AND "
                           "R.RDB$FIELD_NAME = 'QUANTITAPRESENTE'"),
              "38");
  }
  // The inner block above ends `db` first, so the runs start with no test connection still open.
  const Written written = RunAll(*install);
  for (const auto& [file, bytes] : expected) EXPECT_EQ(written.at(file), bytes) << file;
}

TEST_F(Firebird4Runs, CheckPreparesEveryStatementAndSaysTheServer) {
  const std::unique_ptr<Installation> install = OnFirebird4();
  struct Kind {
    std::vector<std::string> args;
    std::vector<std::string> statements;
  };
  const Kind kinds[] = {
      {{}, {"istruzione 1 di ESTRAZQ.CSV"}},
      {{"-p"},
       {"istruzione 5 di consolidamento ricarichi", "istruzione 3 di listini.csv",
        "istruzione 1 di clienti.csv"}},
      {{"-s"}, {"istruzione 3 di promostock.csv"}},
  };
  // Each argument set makes `check` prepare that run's statements, named by their number within
  // the file they feed.
  for (const Kind& kind : kinds) {
    const ProcessResult r = Check(*install, kind.args);
    SCOPED_TRACE(Describe(r));
    EXPECT_EQ(r.exit_status, 0);
    // Both databases must report the server's version and on-disk structure, 4.0.5 and ODS 13.0.
    EXPECT_NE(r.out.find("database utenti " + install->UserDbName() +
                         " ... ok (Firebird 4.0.5, ODS 13.0)"),
              std::string::npos);
    EXPECT_NE(r.out.find("database gestionale " + install->BusinessDbName() +
                         " ... ok (Firebird 4.0.5, ODS 13.0)"),
              std::string::npos);
    for (const std::string& statement : kind.statements) {
      EXPECT_NE(r.out.find(statement + " (preparata, non eseguita) ... ok"), std::string::npos)
          << statement;
    }
  }
}

}  // namespace
}  // namespace et::test
