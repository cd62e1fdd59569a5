// "exporttotale-admin check" prepares every statement of the run it checks
// on the business database, without executing any: a table or column the
// database lacks, or a column this program cannot read, fails the check
// with the export and the engine's words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/servers.h"
#include "support/subprocess.h"
#include "tests/e2e/e2e.h"

namespace et::test {
namespace {

// The line of the output that starts with `step`; empty when none does.
std::string LineOf(const std::string& out, const std::string& step) {
  // Reads the captured output line by line, so a step is matched only where its own line begins.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // rfind from position 0 is a prefix test: the step "istruzione 1 di clienti.csv" matches the
    // line "istruzione 1 di clienti.csv (preparata, non eseguita) ... ok", but not a line that
    // mentions it further in.
    if (line.rfind(step, 0) == 0) return line;
  }
  // The tests compare against this empty string, so a step that never printed fails their
  // ASSERT_NE or EXPECT_EQ.
  return {};
}

class CheckStatements : public ::testing::Test {
 protected:
  // The FTP directory must exist before any check runs, since Configure points CAT_DIRFTP at it.
  void SetUp() override { ftp_.MakeDirectory("catalogo"); }

  // Loads the sample data and writes TABX keys naming this fixture's FTP server, its user,
  // password and directory, and the four HTTP trigger scripts.
  void Configure(const Installation& install) {
    BusinessDb db = install.Business();
    AddSampleData(db);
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
    // Each key goes through SetTabX on the same connection that loaded the sample data.
    for (const auto& [key, value] : keys) db.SetTabX(key, value);
  }

  // Puts --senza-upload first, then the test's own arguments such as -p or -s.
  static ProcessResult Check(const Installation& install, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"check", "--senza-upload"};
    all.insert(all.end(), args.begin(), args.end());
    return RunInstalled(install, all);
  }

  FtpServer ftp_;
  HttpServer http_;
};

TEST_F(CheckStatements, RefusedStatementFailsTheCheckNamingTheExport) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> change;  // statements run on the business database
    std::string step;                 // the line that fails
    std::vector<std::string> words;   // what it says
  };
  // Each case breaks one statement of one export; the third drops INFO2 and adds it back as an
  // integer array, so the column still exists but has a type the program refuses.
  const Case cases[] = {
      {"stock table missing",
       {},
       {"DROP TABLE PROGMAG"},
       "istruzione 1 di ESTRAZQ.CSV (preparata, non eseguita) ... ERRORE: ",
       {"ESTRAZQ.CSV: ", "Table unknown", "PROGMAG"}},
      {"promo column missing",
       {"-s"},
       {"ALTER TABLE LOGPROMOSTOCK DROP STATUS"},
       "istruzione 3 di promostock.csv (preparata, non eseguita) ... ERRORE: ",
       {"promostock.csv: ", "Column unknown", "STATUS"}},
      {"customers column unreadable",
       {"-p"},
       {"ALTER TABLE CLIENTI DROP INFO2", "ALTER TABLE CLIENTI ADD INFO2 INTEGER[2]"},
       "istruzione 1 di clienti.csv (preparata, non eseguita) ... ERRORE: ",
       {"clienti.csv: column INFO2 has a type this program cannot read (array)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh installation for each case keeps one case's DROP or ALTER out of the next.
    Installation install(BuiltAdmin());
    Configure(install);
    {
      BusinessDb db = install.Business();
      for (const std::string& sql : c.change) db.Exec(sql);
    }
    const ProcessResult r = Check(install, c.args);
    SCOPED_TRACE(Describe(r));
    // A refused statement must make the check exit with status 1 and print the closing failure
    // message.
    EXPECT_EQ(r.exit_status, 1);
    const std::string line = LineOf(r.out, c.step);
    // Stops this case when the failing step never printed, rather than searching an empty line for
    // each word.
    ASSERT_NE(line, "");
    for (const std::string& word : c.words) EXPECT_NE(line.find(word), std::string::npos) << word;
    EXPECT_NE(r.out.find("Controllo non riuscito"), std::string::npos);
  }
}

TEST_F(CheckStatements, CompleteDatabasePreparesEveryStatement) {
  Installation install(BuiltAdmin());
  Configure(install);
  struct Kind {
    std::vector<std::string> args;
    std::vector<std::string> steps;
  };
  // No argument checks ESTRAZQ.CSV, -p the five consolidation statements plus listini.csv and
  // clienti.csv, -s the three of promostock.csv; every listed step must end exactly in
  // "(preparata, non eseguita) ... ok".
  const Kind kinds[] = {
      {{}, {"istruzione 1 di ESTRAZQ.CSV"}},
      {{"-p"},
       {"istruzione 1 di consolidamento ricarichi", "istruzione 2 di consolidamento ricarichi",
        "istruzione 3 di consolidamento ricarichi", "istruzione 4 di consolidamento ricarichi",
        "istruzione 5 di consolidamento ricarichi", "istruzione 1 di listini.csv",
        "istruzione 2 di listini.csv", "istruzione 3 di listini.csv",
        "istruzione 1 di clienti.csv"}},
      {{"-s"},
       {"istruzione 1 di promostock.csv", "istruzione 2 di promostock.csv",
        "istruzione 3 di promostock.csv"}},
  };
  // Counted before any check, so an equal count afterwards shows the consolidation's updates were
  // prepared without being executed.
  const std::string before =
      install.Business().QueryText("SELECT COUNT(*) FROM CLIENTI WHERE INFO1 IS NULL");
  for (const Kind& kind : kinds) {
    const ProcessResult r = Check(install, kind.args);
    SCOPED_TRACE(Describe(r));
    EXPECT_EQ(r.exit_status, 0);
    for (const std::string& step : kind.steps) {
      EXPECT_EQ(LineOf(r.out, step), step + " (preparata, non eseguita) ... ok");
    }
    // The business database line must also succeed and report a Firebird 3.0 engine.
    EXPECT_NE(LineOf(r.out, "database gestionale").find(" ... ok (Firebird 3.0."),
              std::string::npos);
  }
  // Prepared only: the consolidation's updates changed nothing.
  EXPECT_EQ(install.Business().QueryText("SELECT COUNT(*) FROM CLIENTI WHERE INFO1 IS NULL"),
            before);
}

}  // namespace
}  // namespace et::test
