// The status every run leaves, whatever its end, as monitoring reads it: the
// Prometheus file of its kind parsed by a real parser of the format, the
// history and `exporttotale-admin stato`, and the pings a monitoring
// service receives, with the real FTP and HTTP servers of the suite.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/prometheus_file.h"
#include "support/servers.h"
#include "support/temp_dir.h"
#include "tests/e2e/e2e.h"

namespace et {
namespace {

namespace fs = std::filesystem;
using test::Describe;
using test::FtpServer;
using test::HttpServer;
using test::Installation;
using test::kStatusCompleted;
using test::kStatusNotCompleted;
using test::ProcessResult;
using test::PrometheusFile;
using test::RunOptions;

constexpr const char* kPingPath = "/hc/3f1c9a";

// Data lines of an export file: its CR LF lines less the header.
long long DataLines(const std::string& path, int header_lines) {
  const std::string text = test::ReadFile(path);
  long long lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  return lines - header_lines;
}

struct RunKindCase {
  const char* name;  // the label and the history's name
  std::vector<std::string> args;
  std::vector<std::pair<std::string, int>> files;  // name and header lines
  std::vector<std::string> triggers;               // their settings keys, in order
};

void PrintTo(const RunKindCase& c, std::ostream* os) { *os << c.name; }

const RunKindCase kKinds[] = {
    {"giacenze", {}, {{"ESTRAZQ.CSV", 0}}, {"CAT_SCRIPTGIACENZE"}},
    {"listini",
     {"-p"},
     {{"listini.csv", 1}, {"clienti.csv", 1}},
     {"CAT_EXPPRVEN_SCRIPT", "CAT_EXPPRVEN_SCRIPT2"}},
    {"promo", {"-s"}, {{"promostock.csv", 1}}, {"CAT_EXPPROMOSTOCK_SCRIPT"}},
};

// An installation with the sample data and every run's settings, the
// triggers on the HTTP server, the pings on kPingPath, and a status
// directory of its own.
class RunStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    test::BusinessDb db = install_.Business();
    test::AddSampleData(db);
    test::SetStockRunSettings(db, ftp_, http_);
    db.SetTabX("CAT_SCRIPTGIACENZE", http_.BaseUrl() + "/import/giacenze.php");
    db.SetTabX("CAT_EXPPRVEN_SCRIPT", http_.BaseUrl() + "/import/listini.php");
    db.SetTabX("CAT_EXPPRVEN_SCRIPT2", http_.BaseUrl() + "/import/clienti.php");
    db.SetTabX("CAT_EXPPROMOSTOCK_SCRIPT", http_.BaseUrl() + "/import/promo.php");
    db.SetTabX("CAT_URL_MONITORAGGIO", http_.BaseUrl() + kPingPath);
  }

  // Runs the program; `status_dir` false leaves EXPORTTOTALE_STATUS_DIR
  // unset. `while_running` as in RunOptions.
  ProcessResult Run(const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {}, bool status_dir = true,
                    std::function<bool(pid_t)> while_running = {}) {
    RunOptions options;
    options.env = std::move(env);
    options.env["LANG"] = "C";
    options.unset_env = {"LC_ALL", "LC_NUMERIC", "LC_TIME", kPublishAnyway};
    if (status_dir) {
      options.env["EXPORTTOTALE_STATUS_DIR"] = status_.Path();
    } else {
      options.unset_env.push_back("EXPORTTOTALE_STATUS_DIR");
    }
    options.while_running = std::move(while_running);
    const std::size_t before = http_.Requests().size();
    ProcessResult r = test::RunInstalled(install_, args, std::move(options));
    last_requests_.clear();
    const auto requests = http_.Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
      last_requests_.push_back(requests[i].path);
    return r;
  }

  // A run stopped with SIGTERM once the HTTP server has seen a request for
  // `path` (which never answers).
  ProcessResult RunStopped(const std::vector<std::string>& args, const std::string& path) {
    bool sent = false;
    ProcessResult r = Run(args, {}, true, [&](pid_t pid) {
      const auto requests = http_.Requests();
      if (std::none_of(requests.begin(), requests.end(),
                       [&](const test::HttpRequest& q) { return q.path == path; })) {
        return false;
      }
      sent = ::kill(pid, SIGTERM) == 0;
      return true;
    });
    EXPECT_TRUE(sent);
    return r;
  }

  // Runs the kind to completion first; the time of its end, which later
  // runs keep as their last success.
  double CompletedRun(const RunKindCase& kind) {
    const ProcessResult r = Run(kind.args);
    EXPECT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
    const std::optional<PrometheusFile> prom = Prom(status_.Path(), kind.name);
    EXPECT_TRUE(prom);
    if (!prom) return 0;
    return prom->Value("exporttotale_last_run_timestamp_seconds", {{"run", kind.name}}).value_or(0);
  }

  // Makes the next run of the kind fail: for the stock run a collapsed file
  // (the stock run completes through failed triggers), for the others its
  // last trigger's error. Returns what the failure says.
  std::string MakeTheRunFail(const RunKindCase& kind) {
    if (std::string(kind.name) == "giacenze") {
      install_.SetTabX("CAT_CALO_MASSIMO", "10");
      install_.Business().Exec("DELETE FROM PROGMAG");
      return "File ESTRAZQ.CSV non pubblicato";
    }
    install_.SetTabX(kind.triggers.back(), http_.BaseUrl() + "/status/500");
    return "HTTP/1.1 500 Internal Server Error";
  }

  // Undoes MakeTheRunFail.
  void MakeTheRunComplete(const RunKindCase& kind) {
    if (std::string(kind.name) == "giacenze") {
      install_.Business().RemoveTabX("CAT_CALO_MASSIMO");
    } else {
      install_.SetTabX(kind.triggers.back(), http_.BaseUrl() + "/import/ultimo.php");
    }
  }

  // The paths the last run requested of the HTTP server, pings and triggers.
  const std::vector<std::string>& LastRequests() const { return last_requests_; }
  std::vector<std::string> LastPings() const {
    std::vector<std::string> pings;
    for (const std::string& p : last_requests_) {
      if (p.rfind(kPingPath, 0) == 0) pings.push_back(p.substr(std::string(kPingPath).size()));
    }
    return pings;
  }

  std::optional<PrometheusFile> Prom(const std::string& dir, const std::string& kind) const {
    return test::ParsePrometheusFile(dir + "/exporttotale_" + kind + ".prom");
  }

  std::vector<nlohmann::json> History(const std::string& dir) const {
    std::vector<nlohmann::json> runs;
    const std::string text = test::ReadFile(dir + "/exporttotale_runs.jsonl");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      runs.push_back(nlohmann::json::parse(text.substr(at, end - at)));
      at = end + 1;
    }
    return runs;
  }

  ProcessResult Stato(const std::vector<std::string>& args = {}) const {
    RunOptions options;
    options.env = {{"EXPORTTOTALE_STATUS_DIR", status_.Path()}};
    std::vector<std::string> all = {"stato"};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProcess(test::BuiltAdmin(), all, options);
  }

  static constexpr const char* kPublishAnyway = "EXPORTTOTALE_PUBBLICA_COMUNQUE";

  FtpServer ftp_;
  HttpServer http_;
  Installation install_{test::BuiltProgram()};
  test::TempDir status_;
  std::vector<std::string> last_requests_;
};

// The series every run's file holds, whatever its end.
void ExpectRunSeries(const PrometheusFile& prom, const std::string& kind, int exit_status,
                     double last_success) {
  const std::map<std::string, std::string> run{{"run", kind}};
  for (const test::PrometheusSample& s : prom.samples) EXPECT_EQ(s.labels.at("run"), kind);
  for (const test::PrometheusFamily& f : prom.families) {
    EXPECT_EQ(f.type, "gauge") << f.name;
    EXPECT_FALSE(f.help.empty()) << f.name;
  }
  EXPECT_EQ(prom.Value("exporttotale_last_run_exit_status", run), exit_status);
  EXPECT_EQ(prom.Value("exporttotale_last_run_completed", run), exit_status == 232 ? 1 : 0);
  EXPECT_EQ(prom.Value("exporttotale_last_success_timestamp_seconds", run), last_success);
  const auto ended = prom.Value("exporttotale_last_run_timestamp_seconds", run);
  ASSERT_TRUE(ended);
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(now - *ended, 120);
  EXPECT_GE(now - *ended, 0);
  const auto duration = prom.Value("exporttotale_last_run_duration_seconds", run);
  ASSERT_TRUE(duration);
  EXPECT_GE(*duration, 0);
  EXPECT_LT(*duration, 60);
}

class EachRunKind : public RunStatus, public ::testing::WithParamInterface<RunKindCase> {};

INSTANTIATE_TEST_SUITE_P(RunStatus, EachRunKind, ::testing::ValuesIn(kKinds),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A completed run: every file's lines, bytes and upload, every trigger, and
// the start and success pings, the start first and the success after the
// last trigger.
TEST_P(EachRunKind, ACompletedRunLeavesItsFilesTriggersAndPings) {
  const RunKindCase& kind = GetParam();
  const ProcessResult r = Run(kind.args);
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(LastPings(), (std::vector<std::string>{"/start", ""}));
  EXPECT_EQ(LastRequests().front(), std::string(kPingPath) + "/start");
  EXPECT_EQ(LastRequests().back(), kPingPath);
  const std::optional<PrometheusFile> prom = Prom(status_.Path(), kind.name);
  ASSERT_TRUE(prom);
  const double ended =
      *prom->Value("exporttotale_last_run_timestamp_seconds", {{"run", kind.name}});
  ExpectRunSeries(*prom, kind.name, 232, ended);
  for (const auto& [file, header] : kind.files) {
    const std::map<std::string, std::string> labels{{"run", kind.name}, {"file", file}};
    const std::string path = install_.ExportDir() + file;
    EXPECT_EQ(prom->Value("exporttotale_file_lines", labels), DataLines(path, header)) << file;
    EXPECT_EQ(prom->Value("exporttotale_file_bytes", labels),
              static_cast<double>(fs::file_size(path)))
        << file;
    EXPECT_EQ(prom->Value("exporttotale_file_uploaded", labels), 1) << file;
  }
  for (const std::string& key : kind.triggers) {
    EXPECT_EQ(prom->Value("exporttotale_trigger_ok", {{"run", kind.name}, {"trigger", key}}), 1)
        << key;
  }
  EXPECT_EQ(prom->Value("exporttotale_ping_ok", {{"run", kind.name}, {"ping", "start"}}), 1);
  EXPECT_EQ(prom->Value("exporttotale_ping_ok", {{"run", kind.name}, {"ping", "success"}}), 1);
  // Nothing of the status in the export directory when it has its own.
  EXPECT_FALSE(fs::exists(install_.ExportDir() + "exporttotale_runs.jsonl"));
  const std::vector<nlohmann::json> history = History(status_.Path());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].at("outcome"), "completed");
  EXPECT_EQ(history[0].at("message"), "");
  EXPECT_EQ(history[0].at("files").size(), kind.files.size());
  EXPECT_EQ(history[0].at("triggers").size(), kind.triggers.size());
}

// A failed run after a completed one: for the stock run a collapsed file
// held back (the stock run completes through failed triggers), for the
// others a trigger's error; the last success is kept.
TEST_P(EachRunKind, AFailedRunKeepsTheLastSuccessAndSendsTheFailPing) {
  const RunKindCase& kind = GetParam();
  const double success = CompletedRun(kind);
  const std::string failure = MakeTheRunFail(kind);
  const ProcessResult r = Run(kind.args);
  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  EXPECT_EQ(LastPings(), (std::vector<std::string>{"/start", "/fail"}));
  const std::optional<PrometheusFile> prom = Prom(status_.Path(), kind.name);
  ASSERT_TRUE(prom);
  ExpectRunSeries(*prom, kind.name, 233, success);
  if (std::string(kind.name) == "giacenze") {
    // Held back: not uploaded, and its trigger not requested.
    EXPECT_EQ(
        prom->Value("exporttotale_file_uploaded", {{"run", kind.name}, {"file", "ESTRAZQ.CSV"}}),
        0);
    EXPECT_TRUE(prom->Samples("exporttotale_trigger_ok").empty());
  } else {
    EXPECT_EQ(prom->Value("exporttotale_trigger_ok",
                          {{"run", kind.name}, {"trigger", kind.triggers.back()}}),
              0);
  }
  EXPECT_EQ(prom->Value("exporttotale_ping_ok", {{"run", kind.name}, {"ping", "fail"}}), 1);
  const std::vector<nlohmann::json> history = History(status_.Path());
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].at("outcome"), "failed");
  EXPECT_NE(history[1].at("message").get<std::string>().find(failure), std::string::npos)
      << history[1];
}

// Halted before the export directory is known: only the status directory
// can have it, and no ping goes out (its URL is not read yet).
TEST_P(EachRunKind, ARunHaltedBeforeItsExportDirectoryIsKnownSendsNoPing) {
  const RunKindCase& kind = GetParam();
  const double success = CompletedRun(kind);
  install_.Business().RemoveTabX("DIRCATINTERNET");
  const ProcessResult r = Run(kind.args);
  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  EXPECT_TRUE(LastPings().empty());
  const std::optional<PrometheusFile> prom = Prom(status_.Path(), kind.name);
  ASSERT_TRUE(prom);
  ExpectRunSeries(*prom, kind.name, 233, success);
  EXPECT_TRUE(prom->Samples("exporttotale_file_lines").empty());
  const std::vector<nlohmann::json> history = History(status_.Path());
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].at("outcome"), "halted");
  EXPECT_EQ(history[1].at("message"), "DIRCATINTERNET mancante");
}

// Stopped by a signal while the first trigger waits: the fail ping goes out
// after the stop, within its grace.
TEST_P(EachRunKind, ARunStoppedWhileATriggerWaitsSendsTheFailPingLast) {
  const RunKindCase& kind = GetParam();
  const double success = CompletedRun(kind);
  install_.SetTabX(kind.triggers.front(), http_.BaseUrl() + "/silent");
  const ProcessResult r = RunStopped(kind.args, "/silent");
  ASSERT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  EXPECT_EQ(LastPings(), (std::vector<std::string>{"/start", "/fail"}));
  EXPECT_EQ(LastRequests().back(), std::string(kPingPath) + "/fail");
  const std::optional<PrometheusFile> prom = Prom(status_.Path(), kind.name);
  ASSERT_TRUE(prom);
  ExpectRunSeries(*prom, kind.name, 233, success);
  EXPECT_EQ(prom->Value("exporttotale_ping_ok", {{"run", kind.name}, {"ping", "fail"}}), 1);
  const std::vector<nlohmann::json> history = History(status_.Path());
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].at("outcome"), "stopped");
  EXPECT_EQ(history[1].at("message"), "Esecuzione interrotta dal segnale SIGTERM");
}

// The history keeps every end, oldest first, and stato shows them newest
// first with its exit status from the newest; a completed run mends it.
TEST_P(EachRunKind, HistoryAndStatoShowEveryEndInOrder) {
  const RunKindCase& kind = GetParam();
  const double success = CompletedRun(kind);
  const std::string failure = MakeTheRunFail(kind);
  ASSERT_EQ(Run(kind.args).exit_status, kStatusNotCompleted);
  MakeTheRunComplete(kind);
  install_.Business().RemoveTabX("DIRCATINTERNET");
  ASSERT_EQ(Run(kind.args).exit_status, kStatusNotCompleted);
  install_.SetTabX("DIRCATINTERNET", install_.ExportDir());
  install_.SetTabX(kind.triggers.front(), http_.BaseUrl() + "/silent");
  ASSERT_EQ(RunStopped(kind.args, "/silent").exit_status, kStatusNotCompleted);

  const std::vector<nlohmann::json> history = History(status_.Path());
  ASSERT_EQ(history.size(), 4u);
  const char* outcomes[] = {"completed", "failed", "halted", "stopped"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(history[i].at("run"), kind.name);
    EXPECT_EQ(history[i].at("outcome"), outcomes[i]);
    EXPECT_EQ(history[i].at("exit_status"), i == 0 ? 232 : 233);
    const std::string start = history[i].at("start");
    const std::string end = history[i].at("end");
    EXPECT_EQ(start.size(), 25u) << start;  // 2026-12-10T02:00:03+01:00
    EXPECT_LE(start, end);
  }

  ProcessResult stato = Stato();
  EXPECT_EQ(stato.exit_status, 1) << Describe(stato);  // the newest run was stopped
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < stato.out.size();) {
    const std::size_t end = stato.out.find('\n', at);
    lines.push_back(stato.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << stato.out;
  const char* words[] = {" interrotta (233, ", " arrestata (233, ", " fallita (233, ",
                         " completata (232, "};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(lines[i].find(std::string(" ") + kind.name + words[i]), std::string::npos)
        << lines[i];
  }
  EXPECT_NE(lines[2].find(failure), std::string::npos) << lines[2];
  for (const auto& [file, header] : kind.files) {
    EXPECT_NE(lines[3].find(file + " "), std::string::npos) << lines[3];
  }
  stato = Stato({"2"});
  EXPECT_EQ(stato.out, lines[0] + "\n" + lines[1] + "\n") << stato.out;

  // A completed run mends it.
  install_.SetTabX(kind.triggers.front(), http_.BaseUrl() + "/import/di-nuovo.php");
  ASSERT_EQ(Run(kind.args).exit_status, kStatusCompleted);
  EXPECT_EQ(Stato().exit_status, 0);
  const std::optional<PrometheusFile> prom = Prom(status_.Path(), kind.name);
  ASSERT_TRUE(prom);
  EXPECT_GT(*prom->Value("exporttotale_last_success_timestamp_seconds", {{"run", kind.name}}),
            success);
}

// Without EXPORTTOTALE_STATUS_DIR the status goes into the export
// directory; nothing in it holds a password or a URL's credentials.
TEST_F(RunStatus, TheExportDirectoryByDefaultAndNoSecretInIt) {
  install_.SetTabX("CAT_PWDFTP", "Segreta77");  // a refused log-in: in the run log
  install_.SetTabX("CAT_SCRIPTGIACENZE",
                   "http://importa:Segreta77@127.0.0.1:" + std::to_string(test::ClosedPort()) +
                       "/import/giacenze.php");
  install_.SetTabX("CAT_URL_MONITORAGGIO",
                   "http://hc:Segreta77@127.0.0.1:" + std::to_string(http_.Port()) + kPingPath);
  const ProcessResult r = Run({}, {}, /*status_dir=*/false);
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);  // the stock run goes on
  EXPECT_EQ(LastPings(), (std::vector<std::string>{"/start", ""}));

  const std::string dir = install_.ExportDir();
  const std::optional<PrometheusFile> prom = Prom(dir, "giacenze");
  ASSERT_TRUE(prom);
  EXPECT_EQ(
      prom->Value("exporttotale_file_uploaded", {{"run", "giacenze"}, {"file", "ESTRAZQ.CSV"}}), 0);
  EXPECT_EQ(prom->Value("exporttotale_trigger_ok",
                        {{"run", "giacenze"}, {"trigger", "CAT_SCRIPTGIACENZE"}}),
            0);
  const std::vector<nlohmann::json> history = History(dir);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_NE(history[0]
                .at("files")
                .at(0)
                .at("upload_error")
                .get<std::string>()
                .find("Connessione FTP non riuscita"),
            std::string::npos)
      << history[0];
  EXPECT_FALSE(history[0].at("triggers").at(0).at("error").get<std::string>().empty());
  for (const char* name : {"exporttotale_giacenze.prom", "exporttotale_runs.jsonl"}) {
    const std::string text = test::ReadFile(dir + name);
    EXPECT_EQ(text.find("Segreta77"), std::string::npos) << name << ":\n" << text;
    EXPECT_EQ(text.find("importa:"), std::string::npos) << name << ":\n" << text;
  }
  EXPECT_FALSE(fs::exists(status_.File("exporttotale_runs.jsonl")));

  // stato finds the history through the settings table when the variable is
  // not set.
  RunOptions options;
  options.unset_env = {"EXPORTTOTALE_STATUS_DIR"};
  const ProcessResult stato =
      test::RunProcess(test::BuiltAdmin(), {"--dir", install_.BinDir(), "stato"}, options);
  EXPECT_EQ(stato.exit_status, 0) << Describe(stato);
  EXPECT_EQ(std::count(stato.out.begin(), stato.out.end(), '\n'), 1) << stato.out;
  EXPECT_NE(stato.out.find(" giacenze completata (232, "), std::string::npos) << stato.out;
  EXPECT_EQ(stato.out.find("Segreta77"), std::string::npos) << stato.out;
}

// A monitoring service that never answers costs each ping its limit and
// nothing else: the run completes with its usual output.
TEST_F(RunStatus, APingServerThatNeverAnswersDoesNotHoldTheRunUp) {
  install_.SetTabX("CAT_URL_MONITORAGGIO", http_.BaseUrl() + "/silent/hc");
  const ProcessResult r = Run({});
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(r.out, "");
  // Each ping gives up at its own limit, with the library's word for it.
  for (const char* ping : {"start", "success"}) {
    const std::string line = std::string("Ping di monitoraggio ") + ping + " non riuscito: ";
    const std::size_t at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.substr(at, r.err.find('\n', at) - at).find("imed out"), std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(ftp_.HasFile("catalogo/ESTRAZQ.CSV"));
  const std::optional<PrometheusFile> prom = Prom(status_.Path(), "giacenze");
  ASSERT_TRUE(prom);
  EXPECT_EQ(prom->Value("exporttotale_ping_ok", {{"run", "giacenze"}, {"ping", "start"}}), 0);
  EXPECT_EQ(prom->Value("exporttotale_ping_ok", {{"run", "giacenze"}, {"ping", "success"}}), 0);
  EXPECT_EQ(prom->Value("exporttotale_last_run_exit_status", {{"run", "giacenze"}}), 232);
  const std::vector<nlohmann::json> history = History(status_.Path());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_FALSE(history[0].at("pings").at(0).at("error").get<std::string>().empty());
}

// The guard on the stock file: the first run publishes, a drop beyond the
// limit is held back (nothing uploaded, no trigger, 233), a drop within it
// is published, and the override publishes a collapsed file once.
TEST_F(RunStatus, TheGuardHoldsBackACollapsedFileAndTheOverridePublishesIt) {
  {
    test::BusinessDb db = install_.Business();
    db.Exec("DELETE FROM PROGMAG");
    for (const char* code : {"G1", "G2", "G3", "G4"}) {
      db.AddStock({.magazzino = 1, .codice = code, .idapertura = 3, .quantitapresente = 5});
    }
    db.SetTabX("CAT_CALO_MASSIMO", "50");
  }
  const auto stores = [&] {
    const auto commands = ftp_.Commands();
    return std::count_if(commands.begin(), commands.end(),
                         [](const std::string& c) { return c.rfind("STOR", 0) == 0; });
  };
  const auto triggered = [&] {
    return std::count(LastRequests().begin(), LastRequests().end(), "/import/giacenze.php");
  };

  ProcessResult r = Run({});
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  const std::string four_lines = ftp_.ReadReceived("catalogo/ESTRAZQ.CSV");
  EXPECT_EQ(DataLines(install_.ExportDir() + "ESTRAZQ.CSV", 0), 4);

  // 4 -> 1: a drop of 75%.
  install_.Business().Exec("DELETE FROM PROGMAG WHERE CODICE <> 'G1'");
  const auto stores_before = stores();
  r = Run({});
  EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  const std::string reason =
      "File ESTRAZQ.CSV non pubblicato: 1 righe di dati contro 4 dell'ultimo caricamento "
      "riuscito (calo oltre il 50%)";
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(stores(), stores_before);
  EXPECT_EQ(ftp_.ReadReceived("catalogo/ESTRAZQ.CSV"), four_lines);
  EXPECT_EQ(triggered(), 0);
  EXPECT_EQ(LastPings(), (std::vector<std::string>{"/start", "/fail"}));
  EXPECT_NE(test::ReadFile(install_.ExportDir() + "logQuorvandelix.txt").find(reason),
            std::string::npos);
  std::optional<PrometheusFile> prom = Prom(status_.Path(), "giacenze");
  ASSERT_TRUE(prom);
  EXPECT_EQ(
      prom->Value("exporttotale_file_uploaded", {{"run", "giacenze"}, {"file", "ESTRAZQ.CSV"}}), 0);
  EXPECT_EQ(prom->Value("exporttotale_file_lines", {{"run", "giacenze"}, {"file", "ESTRAZQ.CSV"}}),
            1);
  EXPECT_TRUE(prom->Samples("exporttotale_trigger_ok").empty());
  std::vector<nlohmann::json> history = History(status_.Path());
  EXPECT_EQ(history.back().at("outcome"), "failed");
  EXPECT_EQ(history.back().at("message"), reason);
  EXPECT_EQ(history.back().at("files").at(0).at("upload_error"), reason);

  // 4 -> 2: a drop of exactly the limit is published.
  install_.Business().AddStock(
      {.magazzino = 1, .codice = "G2", .idapertura = 3, .quantitapresente = 5});
  r = Run({});
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(stores(), stores_before + 1);
  EXPECT_EQ(triggered(), 1);

  // 2 -> 0, held back; the override publishes it, and says so.
  install_.Business().Exec("DELETE FROM PROGMAG");
  r = Run({});
  EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  EXPECT_NE(r.err.find("0 righe di dati contro 2"), std::string::npos) << r.err;
  r = Run({}, {{kPublishAnyway, "1"}});
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_NE(r.err.find("Pubblicato comunque (EXPORTTOTALE_PUBBLICA_COMUNQUE=1): File ESTRAZQ.CSV"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ftp_.ReadReceived("catalogo/ESTRAZQ.CSV"), "");
  EXPECT_EQ(triggered(), 1);
  EXPECT_EQ(LastPings(), (std::vector<std::string>{"/start", ""}));
  // What the override published is the new measure.
  r = Run({});
  EXPECT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
}

// Only a file that got through becomes the guard's measure: a run whose
// upload failed leaves the last published count in place.
TEST_F(RunStatus, AFailedUploadIsNoNewMeasureForTheGuard) {
  const auto stock_rows = [&](int count) {
    test::BusinessDb db = install_.Business();
    db.Exec("DELETE FROM PROGMAG");
    for (int i = 0; i < count; ++i)
      db.AddStock({.magazzino = 1,
                   .codice = "G" + std::to_string(i),
                   .idapertura = 3,
                   .quantitapresente = 5});
  };
  const std::string record = install_.ExportDir() + ".exporttotale_published.json";
  const auto measure = [&] {
    return nlohmann::json::parse(test::ReadFile(record)).at("giacenze").at("ESTRAZQ.CSV");
  };
  install_.SetTabX("CAT_CALO_MASSIMO", "50");
  stock_rows(4);
  ProcessResult r = Run({});
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(measure(), 4);

  // Ten lines that the server refuses: the measure stays 4.
  stock_rows(10);
  install_.SetTabX("CAT_PWDFTP", "sbagliata");
  r = Run({});
  EXPECT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(History(status_.Path()).back().at("files").at(0).at("uploaded"), false);
  EXPECT_EQ(measure(), 4);

  // Four lines again: no drop from 4 (from 10 it would be 60%).
  stock_rows(4);
  install_.SetTabX("CAT_PWDFTP", FtpServer::kPassword);
  r = Run({});
  EXPECT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(r.err.find("non pubblicato"), std::string::npos) << r.err;
  EXPECT_EQ(History(status_.Path()).back().at("files").at(0).at("uploaded"), true);
}

// A record of the published lines that cannot be read turns nothing off:
// the file is held back with the reason on standard error, in the run log
// and the status, the server's copy untouched; the override publishes it
// and writes a fresh record, which the next run compares with.
TEST_F(RunStatus, ADamagedGuardRecordHoldsTheFileBackUntilTheOverride) {
  install_.SetTabX("CAT_CALO_MASSIMO", "50");
  ProcessResult r = Run({});
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  const std::string published = ftp_.ReadReceived("catalogo/ESTRAZQ.CSV");
  const std::string record = install_.ExportDir() + ".exporttotale_published.json";
  ASSERT_TRUE(fs::exists(record));
  test::WriteFile(record, "{\"giacenze\": {\"ESTRAZQ.CSV\": 4");  // cut short

  r = Run({});
  EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  const std::string reason = "File ESTRAZQ.CSV non pubblicato: registro delle righe pubblicate " +
                             record + " illeggibile (";
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  EXPECT_NE(test::ReadFile(install_.ExportDir() + "logQuorvandelix.txt").find(reason),
            std::string::npos);
  std::vector<nlohmann::json> history = History(status_.Path());
  EXPECT_EQ(history.back().at("outcome"), "failed");
  EXPECT_EQ(history.back().at("files").at(0).at("uploaded"), false);
  EXPECT_EQ(history.back().at("files").at(0).at("upload_error").get<std::string>().rfind(reason, 0),
            0u);
  EXPECT_EQ(ftp_.ReadReceived("catalogo/ESTRAZQ.CSV"), published);
  EXPECT_EQ(std::count(LastRequests().begin(), LastRequests().end(), "/import/giacenze.php"), 0);

  r = Run({}, {{kPublishAnyway, "1"}});
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_NE(r.err.find("Pubblicato comunque (EXPORTTOTALE_PUBBLICA_COMUNQUE=1): " + reason),
            std::string::npos)
      << r.err;
  const nlohmann::json fresh = nlohmann::json::parse(test::ReadFile(record));
  EXPECT_EQ(fresh.at("giacenze").at("ESTRAZQ.CSV"),
            DataLines(install_.ExportDir() + "ESTRAZQ.CSV", 0));
  r = Run({});
  EXPECT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  EXPECT_EQ(r.err, "");
}

// In the price-list run a held-back file loses its own trigger only: the
// other file is uploaded and triggered, and the run fails without a failure
// line on standard output.
TEST_F(RunStatus, APriceListFileHeldBackKeepsTheCustomersFile) {
  install_.SetTabX("CAT_CALO_MASSIMO", "10");
  test::WriteFile(install_.ExportDir() + ".exporttotale_published.json",
                  R"({"listini": {"listini.csv": 1000}})");
  const ProcessResult r = Run({"-p"});
  EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("File listini.csv non pubblicato: "), std::string::npos) << r.err;
  EXPECT_FALSE(ftp_.HasFile("catalogo/listini.csv"));
  EXPECT_TRUE(ftp_.HasFile("catalogo/clienti.csv"));
  EXPECT_EQ(std::count(LastRequests().begin(), LastRequests().end(), "/import/listini.php"), 0);
  EXPECT_EQ(std::count(LastRequests().begin(), LastRequests().end(), "/import/clienti.php"), 1);
  const std::optional<PrometheusFile> prom = Prom(status_.Path(), "listini");
  ASSERT_TRUE(prom);
  EXPECT_EQ(
      prom->Value("exporttotale_file_uploaded", {{"run", "listini"}, {"file", "listini.csv"}}), 0);
  EXPECT_EQ(
      prom->Value("exporttotale_file_uploaded", {{"run", "listini"}, {"file", "clienti.csv"}}), 1);
  EXPECT_EQ(prom->Value("exporttotale_trigger_ok",
                        {{"run", "listini"}, {"trigger", "CAT_EXPPRVEN_SCRIPT2"}}),
            1);
  EXPECT_FALSE(prom->Value("exporttotale_trigger_ok",
                           {{"run", "listini"}, {"trigger", "CAT_EXPPRVEN_SCRIPT"}}));

  // The override publishes it, with both triggers, and it becomes the
  // measure.
  const ProcessResult anyway = Run({"-p"}, {{kPublishAnyway, "1"}});
  EXPECT_EQ(anyway.exit_status, kStatusCompleted) << Describe(anyway);
  EXPECT_NE(anyway.err.find("Pubblicato comunque (EXPORTTOTALE_PUBBLICA_COMUNQUE=1): File "
                            "listini.csv non pubblicato: "),
            std::string::npos)
      << anyway.err;
  EXPECT_EQ(ftp_.ReadReceived("catalogo/listini.csv"),
            test::ReadFile(install_.ExportDir() + "listini.csv"));
  EXPECT_EQ(std::count(LastRequests().begin(), LastRequests().end(), "/import/listini.php"), 1);
  EXPECT_EQ(std::count(LastRequests().begin(), LastRequests().end(), "/import/clienti.php"), 1);
  const ProcessResult next = Run({"-p"});
  EXPECT_EQ(next.exit_status, kStatusCompleted) << Describe(next);
  EXPECT_EQ(next.err.find("non pubblicato"), std::string::npos) << next.err;
}

// The promo run measured by its own earlier upload: a real drop holds its
// file back and requests no trigger; the server keeps the last file.
TEST_F(RunStatus, APromoFileThatDroppedIsHeldBack) {
  install_.SetTabX("CAT_CALO_MASSIMO", "10");
  ProcessResult r = Run({"-s"});
  ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
  const std::string published = ftp_.ReadReceived("catalogo/promostock.csv");
  ASSERT_FALSE(published.empty());

  // Two promotional lines become one: a drop of 50%.
  install_.Business().Exec("DELETE FROM LISTSCDTNET WHERE CODICEARTICOLO = 'B200'");
  r = Run({"-s"});
  EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
  EXPECT_NE(r.err.find("File promostock.csv non pubblicato: 1 righe di dati contro 2 "
                       "dell'ultimo caricamento riuscito (calo oltre il 10%)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ftp_.ReadReceived("catalogo/promostock.csv"), published);
  EXPECT_EQ(std::count(LastRequests().begin(), LastRequests().end(), "/import/promo.php"), 0);
  EXPECT_EQ(History(status_.Path()).back().at("outcome"), "failed");
}

// A status that cannot be written (a folder where the history goes) is one
// line on standard error and never changes how the run ends.
TEST_F(RunStatus, AStatusThatCannotBeWrittenIsOneLineAndChangesNoOutcome) {
  fs::create_directory(status_.Path() + "/exporttotale_runs.jsonl");
  struct Case {
    const char* label;
    const char* remote_directory;  // CAT_DIRFTP
    int exit_status;
  };
  const Case cases[] = {
      {"completed", "catalogo", kStatusCompleted},
      {"halted at a refused remote directory", FtpServer::kDeniedDir, kStatusNotCompleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    install_.SetTabX("CAT_DIRFTP", c.remote_directory);
    const ProcessResult r = Run({});
    EXPECT_EQ(r.exit_status, c.exit_status) << Describe(r);
    std::size_t status_lines = 0;
    for (std::size_t at = r.err.find("Stato dell'esecuzione non scritto in " + status_.Path());
         at != std::string::npos;
         at = r.err.find("Stato dell'esecuzione non scritto in ", at + 1)) {
      ++status_lines;
    }
    EXPECT_EQ(status_lines, 1u) << r.err;
  }
}

// A guard setting that is no percentage stops the run at its settings.
TEST_F(RunStatus, AMaxDropThatIsNoPercentageIsASettingsError) {
  for (const char* bad : {"0", "101", "abc", "-5"}) {
    SCOPED_TRACE(bad);
    install_.SetTabX("CAT_CALO_MASSIMO", bad);
    const std::string message = std::string("CAT_CALO_MASSIMO ") + bad +
                                " non valido: serve un numero intero di percento da 1 a 100";
    ProcessResult r = Run({"-s"});
    EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
    EXPECT_EQ(r.out, message + "\r\n");
    r = Run({});
    EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(LastPings(), (std::vector<std::string>{"/start", "/fail"}));
  }
}

}  // namespace
}  // namespace et
