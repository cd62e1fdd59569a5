// The stock availability run from end to end: the built program against a
// real embedded business database, a real FTP server and real HTTP and HTTPS
// trigger servers on the loopback interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "publish/http_trigger.h"
#include "support/crlf_lines.h"
#include "support/requirements.h"
#include "support/servers.h"
#include "tests/e2e/e2e.h"

namespace et {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;
using test::HttpServer;
using test::Installation;
using test::kStatusCompleted;
using test::kStatusNotCompleted;
using test::RunInstalled;

class StockRun : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = std::make_unique<Installation>(test::BuiltProgram());
    auto db = install_->Business();
    test::SetStockRunSettings(db, ftp_, http_);
    // A1: 5 in warehouse 1 (opening 3) and 2 in warehouse 2 (opening 0).
    // A2: 12.5 over warehouses 1 and 3, a negative row of warehouse 2 left out.
    // A3: rows that do not count (wrong opening, warehouse 4, nothing available).
    db.AddStock(std::vector<test::StockRow>{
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
        {.magazzino = 2, .codice = "A2", .idapertura = 0, .quantitapresente = 0, .ordinicli = 3},
        {.magazzino = 1, .codice = "A3", .idapertura = 0, .quantitapresente = 9},
        {.magazzino = 2, .codice = "A3", .idapertura = 3, .quantitapresente = 9},
        {.magazzino = 4, .codice = "A3", .idapertura = 0, .quantitapresente = 9},
        {.magazzino = 3, .codice = "A3", .idapertura = 0, .quantitapresente = 1, .ordinicli = 1},
    });
  }

  std::string Log() const { return test::ReadFile(install_->ExportDir() + "logQuorvandelix.txt"); }
  std::string Csv() const { return test::ReadFile(install_->ExportDir() + "ESTRAZQ.CSV"); }

  FtpServer ftp_;
  HttpServer http_;
  std::unique_ptr<Installation> install_;
};

TEST_F(StockRun, WritesUploadsAndTriggersUnderTheCLocale) {
  const auto result = RunInstalled(*install_);

  EXPECT_EQ(result.exit_status, kStatusCompleted) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(test::CrLfLines(Csv()), (std::multiset<std::string>{"1;A1;7", "1;A2;12.5"}));
  EXPECT_EQ(ftp_.ReadReceived("catalogo/ESTRAZQ.CSV"), Csv());
  const auto requests = http_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/import/giacenze.php?ditta=1");
  EXPECT_EQ(requests[0].user_agent, kTriggerUserAgent);
  EXPECT_FALSE(fs::exists(install_->ExportDir() + "logQuorvandelix.txt"));
  const auto commands = ftp_.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "TYPE A"), commands.end());
  // Stored under a temporary name, then renamed over the previous file: the
  // web side never sees a file cut short under the real name.
  const auto store = std::find(commands.begin(), commands.end(), "STOR .ESTRAZQ.CSV.part");
  ASSERT_NE(store, commands.end());
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "STOR ESTRAZQ.CSV"), commands.end());
  const auto rename_from = std::find(store, commands.end(), "RNFR .ESTRAZQ.CSV.part");
  ASSERT_NE(rename_from, commands.end());
  ASSERT_NE(std::next(rename_from), commands.end());
  EXPECT_EQ(*std::next(rename_from), "RNTO ESTRAZQ.CSV");
  EXPECT_EQ(commands.back(), "QUIT");
}

TEST_F(StockRun, ItalianDecimalSeparator) {
  ET_REQUIRE_LOCALE("it_IT.UTF-8");
  const auto result = RunInstalled(*install_, {}, "it_IT.UTF-8");
  EXPECT_EQ(result.exit_status, kStatusCompleted) << result.err;
  EXPECT_EQ(test::CrLfLines(Csv()), (std::multiset<std::string>{"1;A1;7", "1;A2;12,5"}));
}

// Ways of naming the directories, and a previous local file: each run writes
// the whole file locally and uploads it where the settings say.
TEST_F(StockRun, EachWayToNameTheDirectoriesWritesAndUploadsTheWholeFile) {
  std::string without_separator = install_->ExportDir();
  without_separator.pop_back();
  struct Case {
    const char* label;
    std::string export_directory;  // DIRCATINTERNET
    std::string remote_directory;  // CAT_DIRFTP
    std::string previous_local;    // the local file before the run; empty: none
    std::string remote_path;       // where the file arrives
  };
  const Case cases[] = {
      {"export directory without its final separator", without_separator, "catalogo", "",
       "catalogo/ESTRAZQ.CSV"},
      {"a longer previous file is replaced", install_->ExportDir(), "catalogo",
       "vecchio contenuto molto lungo\r\n", "catalogo/ESTRAZQ.CSV"},
      {"empty remote directory: the log-in directory", install_->ExportDir(), "", "",
       "ESTRAZQ.CSV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    install_->SetTabX("DIRCATINTERNET", c.export_directory);
    install_->SetTabX("CAT_DIRFTP", c.remote_directory);
    fs::remove(install_->ExportDir() + "ESTRAZQ.CSV");
    if (!c.previous_local.empty())
      test::WriteFile(install_->ExportDir() + "ESTRAZQ.CSV", c.previous_local);
    const auto result = RunInstalled(*install_);
    EXPECT_EQ(result.exit_status, kStatusCompleted) << result.err;
    EXPECT_EQ(test::CrLfLines(Csv()), (std::multiset<std::string>{"1;A1;7", "1;A2;12.5"}));
    EXPECT_EQ(ftp_.ReadReceived(c.remote_path), Csv());
    fs::remove(ftp_.Root() + "/" + c.remote_path);
  }
}

TEST_F(StockRun, OtherExportTypesWriteAnEmptyFileStillUploadedAndAnnounced) {
  for (const std::optional<std::string>& tipo :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"0"}, std::optional<std::string>{"2"},
        std::optional<std::string>{" 1"}, std::optional<std::string>{"01"}}) {
    ftp_.PutFile("catalogo/ESTRAZQ.CSV", "remote from before\r\n");
    if (tipo)
      install_->SetTabX("CAT_TIPOEXPPERGIACENZE", *tipo);
    else
      install_->Business().RemoveTabX("CAT_TIPOEXPPERGIACENZE");
    const auto result = RunInstalled(*install_);
    EXPECT_EQ(result.exit_status, kStatusCompleted) << result.err;
    EXPECT_TRUE(fs::exists(install_->ExportDir() + "ESTRAZQ.CSV"));
    EXPECT_EQ(Csv(), "");
    EXPECT_TRUE(ftp_.HasFile("catalogo/ESTRAZQ.CSV"));
    EXPECT_EQ(ftp_.ReadReceived("catalogo/ESTRAZQ.CSV"), "");
  }
  EXPECT_EQ(http_.Requests().size(), 6u);
}

// FTP failures: one line in the run log that says what failed, nothing on
// the server, and the run still completes with its trigger.
TEST_F(StockRun, FtpFailuresAreLogged) {
  const std::string closed = "127.0.0.1:" + std::to_string(test::ClosedPort());
  struct Case {
    std::string host, user, password;
    std::string result;  // the line's text after "Esito upload ftp = "
    bool whole;          // the whole of it, line end aside; else its start
  } cases[] = {
      {"", "", "", "Connessione FTP non riuscita:\rServer mancante", true},
      {ftp_.HostAndPort(), "", "", "Connessione FTP non riuscita:\rPassword mancante", true},
      {ftp_.HostAndPort(), "", "x", "Connessione FTP non riuscita:\rUsername mancante", true},
      {"", "u", "", "Connessione FTP non riuscita:\rServer mancante", true},
      // A refused log-in with the server's reply.
      {ftp_.HostAndPort(), FtpServer::kUser, "sbagliata", "Connessione FTP non riuscita:\r530",
       false},
      {closed, FtpServer::kUser, FtpServer::kPassword, "Connessione FTP non riuscita:\r", false},
      // The line names the refused command: the last of the fallbacks.
      {ftp_.HostAndPort(), FtpServer::kReadOnlyUser, FtpServer::kReadOnlyPassword,
       "Upload FTP non riuscito:\rSTOR ESTRAZQ.CSV: 550", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.user + " " + c.password);
    fs::remove(install_->ExportDir() + "logQuorvandelix.txt");
    {
      auto db = install_->Business();
      db.SetTabX("CAT_HOSTFTP", c.host);
      db.SetTabX("CAT_USERFTP", c.user);
      db.SetTabX("CAT_PWDFTP", c.password);
    }
    const std::size_t triggers_before = http_.Requests().size();
    const auto result = RunInstalled(*install_);
    EXPECT_EQ(result.exit_status, kStatusCompleted) << result.err;
    const std::string log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    const std::string lead = "  Esito upload ftp = ";
    const std::size_t at = log.find(lead);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string text = log.substr(at + lead.size());
    if (c.whole) {
      EXPECT_EQ(text, c.result + "\r\n") << log;
    } else {
      EXPECT_EQ(text.rfind(c.result, 0), 0u) << log;
      EXPECT_GT(text.size(), c.result.size() + 2) << log;  // and says more
    }
    EXPECT_FALSE(ftp_.HasFile("catalogo/ESTRAZQ.CSV"));
    EXPECT_EQ(http_.Requests().size(), triggers_before + 1);  // the trigger is still requested
  }
}

TEST_F(StockRun, UploadCutShortBehindAReportOfSuccessIsLoggedAndNeverRenamed) {
  FtpServer liar(FtpServer::Options{.keep_only = 5});
  liar.MakeDirectory("catalogo");
  liar.PutFile("catalogo/ESTRAZQ.CSV", "previous;file\r\n");
  install_->Business().SetTabX("CAT_HOSTFTP", liar.HostAndPort());

  const auto result = RunInstalled(*install_);

  EXPECT_EQ(result.exit_status, kStatusCompleted) << result.err;
  const std::string size = std::to_string(Csv().size());
  EXPECT_NE(
      Log().find("  Esito upload ftp = Upload FTP non riuscito:\rSIZE .ESTRAZQ.CSV.part: 213 5 "
                 "(inviati " +
                 size + " di " + size + " byte: file incompleto sul server)\r\n"),
      std::string::npos)
      << Log();
  EXPECT_EQ(liar.ReadReceived("catalogo/ESTRAZQ.CSV"), "previous;file\r\n");
  EXPECT_FALSE(liar.HasFile("catalogo/.ESTRAZQ.CSV.part"));
  for (const std::string& command : liar.Commands()) EXPECT_NE(command.rfind("RNFR", 0), 0u);
}

TEST_F(StockRun, RefusedDirectoryHaltsTheRun) {
  install_->SetTabX("CAT_DIRFTP", FtpServer::kDeniedDir);
  const auto result = RunInstalled(*install_);
  EXPECT_EQ(result.exit_status, kStatusNotCompleted);
  EXPECT_NE(result.err.find("[arresto]"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(install_->ExportDir() + "logQuorvandelix.txt"));
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(StockRun, RunLogThatCannotBeWrittenHaltsTheRun) {
  install_->SetTabX("CAT_PWDFTP", "");
  fs::create_directory(install_->ExportDir() + "logQuorvandelix.txt");  // not a file
  const auto result = RunInstalled(*install_);
  EXPECT_EQ(result.exit_status, kStatusNotCompleted);
  EXPECT_NE(result.err.find("logQuorvandelix.txt"), std::string::npos) << result.err;
}

// Trigger failures: one line on standard output, and the run still completes.
TEST_F(StockRun, TriggerFailuresPrintOneLine) {
  struct Case {
    std::optional<std::string> url;  // none: the setting is missing
    std::string line_starts;         // of the standard-output line
  } cases[] = {
      {http_.BaseUrl() + "/status/404", "EHTTPProtocolError: HTTP/1.1 404 "},
      {http_.BaseUrl() + "/status/500", "EHTTPProtocolError: HTTP/1.1 500 "},
      {http_.BaseUrl() + "/status/302", "EHTTPProtocolError: HTTP/1.1 302 "},
      {"", "ESocketError: URL using bad/illegal format or missing URL"},
      {std::nullopt, "ESocketError: URL using bad/illegal format or missing URL"},
      {"http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x", "ESocketError: "},
      // A TLS handshake with a server that speaks plain HTTP fails.
      {"https://127.0.0.1:" + std::to_string(http_.Port()) + "/x", "ESocketError: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(missing)"));
    if (c.url) {
      install_->SetTabX("CAT_SCRIPTGIACENZE", *c.url);
    } else {
      install_->Business().RemoveTabX("CAT_SCRIPTGIACENZE");
    }
    const auto result = RunInstalled(*install_);
    EXPECT_EQ(result.exit_status, kStatusCompleted) << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    ASSERT_GE(result.out.size(), c.line_starts.size() + 2) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - 2), "\r\n");
    EXPECT_EQ(result.out.rfind(c.line_starts, 0), 0u) << result.out;
  }
  for (const auto& r : http_.Requests()) EXPECT_NE(r.path, "/redirected");
}

// The trigger-failure line cannot be written: the run ends as it would with
// the line written (its file was uploaded), and its status keeps the
// failure.
TEST_F(StockRun, TriggerFailureWithoutAUsableStandardOutputKeepsTheOutcome) {
  install_->SetTabX("CAT_SCRIPTGIACENZE", http_.BaseUrl() + "/status/500");
  test::RunOptions options;
  options.env = {{"LANG", "C"}};
  options.close_stdout = true;
  const auto result = RunInstalled(*install_, {}, options);
  EXPECT_EQ(result.exit_status, kStatusCompleted) << test::Describe(result);
  EXPECT_EQ(result.err.find("[arresto]"), std::string::npos) << result.err;
  EXPECT_TRUE(ftp_.HasFile("catalogo/ESTRAZQ.CSV"));
  const std::string history = test::ReadFile(install_->ExportDir() + "exporttotale_runs.jsonl");
  EXPECT_NE(history.find("HTTP/1.1 500"), std::string::npos) << history;
}

TEST_F(StockRun, HttpsTriggerWithASelfSignedCertificate) {
  HttpServer https(HttpServer::Scheme::kHttps);
  install_->SetTabX("CAT_SCRIPTGIACENZE", https.BaseUrl() + "/giacenze");
  const auto result = RunInstalled(*install_);
  EXPECT_EQ(result.exit_status, kStatusCompleted);
  EXPECT_EQ(result.out, "");
  const auto requests = https.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].user_agent, kTriggerUserAgent);
}

}  // namespace
}  // namespace et
