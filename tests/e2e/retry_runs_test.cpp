// Transient failures tried again by a whole run: the built stock run against
// an FTP server that fails the first tries (a 421, a connection dropped in
// the middle of the transfer) and a trigger script that is busy, with the
// file on the server byte for byte, the run log, the status, standard error
// and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/prometheus_file.h"
#include "support/servers.h"
#include "tests/e2e/e2e.h"

namespace et {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;
using test::HttpServer;
using test::Installation;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(RetryRuns, TransientFailuresAreTriedAgainUpToCatFtpTentativi) {
  struct Case {
    const char* label;
    FtpServer::Options options;
    std::string attempts;  // CAT_FTP_TENTATIVI
    bool uploaded;
    int tries;
    std::string logged;  // part of the run log; empty: no log at all
  };
  const std::vector<Case> cases = {
      {"421 twice, default tries", {.failures = {"STOR:421:2"}}, "", true, 3, ""},
      {"dropped in the middle of the transfer once",
       {.drop_connection_once_after = 100},
       "",
       true,
       2,
       ""},
      {"421 twice, one try",
       {.failures = {"USER:421:2"}},
       "1",
       false,
       1,
       "Esito upload ftp = Connessione FTP non riuscita:\r421 Service not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FtpServer ftp(c.options);
    HttpServer http;
    Installation install(test::BuiltProgram());
    test::TempDir status;
    {
      auto db = install.Business();
      test::SetStockRunSettings(db, ftp, http);
      db.SetTabX("CAT_FTP_TENTATIVI", c.attempts);
      // About 300 bytes: the drop comes in the middle of the transfer.
      std::vector<test::StockRow> rows;
      for (int i = 0; i < 30; ++i)
        rows.push_back({.magazzino = 1,
                        .codice = "A" + std::to_string(i),
                        .idapertura = 3,
                        .quantitapresente = 1.0 + i});
      db.AddStock(rows);
    }
    test::RunOptions options;
    options.env = {{"LANG", "C"}, {"EXPORTTOTALE_STATUS_DIR", status.Path()}};
    const test::ProcessResult r = test::RunInstalled(install, {}, options);
    SCOPED_TRACE(test::Describe(r));
    const std::string csv = test::ReadFile(install.ExportDir() + "ESTRAZQ.CSV");
    const std::string log_path = install.ExportDir() + "logQuorvandelix.txt";
    const std::string log = fs::exists(log_path) ? test::ReadFile(log_path) : "";
    EXPECT_EQ(r.exit_status, test::kStatusCompleted);
    EXPECT_EQ(ftp.ReadReceived("catalogo/ESTRAZQ.CSV"), c.uploaded ? csv : "");
    EXPECT_FALSE(ftp.HasFile("catalogo/.ESTRAZQ.CSV.part"));
    EXPECT_EQ(CountOf(r.err, "Upload FTP di ESTRAZQ.CSV: tentativo "),
              static_cast<size_t>(c.tries - 1));
    if (c.logged.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(CountOf(log, "Esito upload ftp"), 1u) << log;
    }
    const auto prom = test::ParsePrometheusFile(status.File("exporttotale_giacenze.prom"));
    ASSERT_TRUE(prom);
    const std::map<std::string, std::string> file{{"run", "giacenze"}, {"file", "ESTRAZQ.CSV"}};
    EXPECT_EQ(prom->Value("exporttotale_file_uploaded", file), c.uploaded ? 1 : 0);
    EXPECT_EQ(prom->Value("exporttotale_file_upload_attempts", file), c.tries);
    // The trigger is requested once in every case.
    EXPECT_EQ(http.Requests().size(), 1u);
  }
}

TEST(RetryRuns, BusyTriggerScriptIsRequestedAgainAfterItsRetryAfter) {
  FtpServer ftp;
  HttpServer http;
  Installation install(test::BuiltProgram());
  {
    auto db = install.Business();
    test::SetStockRunSettings(db, ftp, http);
    db.SetTabX("CAT_SCRIPTGIACENZE", http.BaseUrl() + "/busy/503/2/0/giacenze.php");
  }
  const test::ProcessResult r = test::RunInstalled(install);
  SCOPED_TRACE(test::Describe(r));
  EXPECT_EQ(r.exit_status, test::kStatusCompleted);
  EXPECT_EQ(http.Requests().size(), 3u);
  EXPECT_EQ(CountOf(r.err, "Richiesta dello script: tentativo "), 2u);
  EXPECT_NE(r.err.find("Richiesta dello script: tentativo 1 di 3 non riuscito: "
                       "EHTTPProtocolError: HTTP/1.1 503 Service Unavailable; nuovo tentativo "
                       "tra 0 s"),
            std::string::npos);
}

}  // namespace
}  // namespace et
