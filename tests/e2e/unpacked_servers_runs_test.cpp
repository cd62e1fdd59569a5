// The stock run of the built program against the servers that hosting
// providers run besides vsftpd, from their unpacked Debian packages:
// pure-ftpd that renames on collision or keeps every file, proftpd that
// refuses renames and deletions, speaks only TLS 1.3 or holds two SSH host
// keys. Each case starts from yesterday's file of another size on the
// server, and checks what the server holds under each name byte for byte,
// the exit status, standard error, the run log and the history's word on
// the file.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/proftpd_server.h"
#include "support/pureftpd_server.h"
#include "support/servers.h"
#include "tests/e2e/e2e.h"

namespace et::test {
namespace {

constexpr const char* kFile = "ESTRAZQ.CSV";

// CR LF as LF: what both servers store of an FTP upload in ASCII type.
std::string WithLfLineEnds(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// A server started for one case, and the settings that reach it.
struct Site {
  std::unique_ptr<UploadSite> server;
  std::vector<std::pair<std::string, std::string>> settings;  // TABX keys
  bool converts_line_ends = true;                             // false over SFTP
};

struct Case {
  const char* label;
  std::function<Site()> start;
  // A leftover of a killed run on the server besides yesterday's file.
  bool leftover = false;
  std::vector<std::string> notices;  // standard error, line by line
  std::vector<std::string> log;      // the run log's outcomes
  // Every file left on the server besides ESTRAZQ.CSV, with its bytes.
  std::vector<std::pair<std::string, std::string>> others;
  std::vector<std::string> warnings;  // the history's upload_warnings
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

const std::string kYesterday = "previous;ESTRAZQ.CSV;of another size\r\n";
// In Case::others: the bytes of the file just written, as the server stores
// them.
const std::string kTonight = "(tonight's file)";
const std::string kLeftover = "resto di un'esecuzione interrotta\n";

Site PureFtpd(PureFtpdServer::Options options) {
  auto server = std::make_unique<PureFtpdServer>(options);
  Site site;
  site.settings = {{"CAT_HOSTFTP", server->HostAndPort()}};
  site.server = std::move(server);
  return site;
}

Site Proftpd(ProftpdServer::Options options) {
  auto server = std::make_unique<ProftpdServer>(options);
  Site site;
  site.settings = {{"CAT_HOSTFTP", server->HostAndPort()}};
  if (!options.tls_protocol.empty()) {
    site.settings.emplace_back("CAT_FTP_TLS", "2");
    site.settings.emplace_back("CAT_FTP_CERTIFICATO", server->CertificateFile());
  }
  if (!options.sftp_host_keys.empty()) {
    site.settings = {{"CAT_HOSTFTP", "sftp://" + server->HostAndPort()},
                     {"CAT_SFTP_IMPRONTA", server->Fingerprint(options.sftp_host_keys.front())}};
    site.converts_line_ends = false;
  }
  site.server = std::move(server);
  return site;
}

const Case kCases[] = {
    // The direct store lands as ESTRAZQ.CSV.1: yesterday's file makes room
    // and, renames being refused, the file is sent again under its name.
    {"pure-ftpd -r -G",
     [] { return PureFtpd({.autorename = true, .no_rename = true}); },
     false,
     {"Upload FTP di ESTRAZQ.CSV: RNFR .ESTRAZQ.CSV.part: 550 Rename/move failure; caricamento "
      "diretto come ESTRAZQ.CSV (CAT_FTP_CARICAMENTODIRETTO=1 lo fa subito)",
      "Upload FTP di ESTRAZQ.CSV: STOR ESTRAZQ.CSV: il server ha salvato il file come "
      "ESTRAZQ.CSV.1 invece di sostituire ESTRAZQ.CSV; ESTRAZQ.CSV precedente cancellato e file "
      "inviato di nuovo come ESTRAZQ.CSV"},
     {},
     {},
     {}},
    // The same, the copy renamed.
    {"pure-ftpd -r direct",
     [] {
       Site site = PureFtpd({.autorename = true});
       site.settings.emplace_back("CAT_FTP_CARICAMENTODIRETTO", "1");
       return site;
     },
     false,
     {"Upload FTP di ESTRAZQ.CSV: STOR ESTRAZQ.CSV: il server ha salvato il file come "
      "ESTRAZQ.CSV.1 invece di sostituire ESTRAZQ.CSV; ESTRAZQ.CSV precedente cancellato e "
      "ESTRAZQ.CSV.1 rinominato in ESTRAZQ.CSV"},
     {},
     {},
     {}},
    // The leftover can be neither deleted nor replaced: the store beside it
    // is given up (and named, as it cannot be deleted either) for
    // ESTRAZQ.CSV.part, whose rename still replaces yesterday's file.
    {"pure-ftpd -r -K with a leftover",
     [] { return PureFtpd({.autorename = true, .keep_all_files = true}); },
     true,
     {"Upload FTP: copia .ESTRAZQ.CSV.part.1 non cancellato dal server (DELE "
      ".ESTRAZQ.CSV.part.1: 550 Could not delete .ESTRAZQ.CSV.part.1: Operation not permitted): "
      "da cancellare a mano",
      "Upload FTP di ESTRAZQ.CSV: STOR .ESTRAZQ.CSV.part: il server ha salvato il file come "
      ".ESTRAZQ.CSV.part.1 (.ESTRAZQ.CSV.part esistente non cancellabile n\xC3\xA9 "
      "sostituibile); nuovo tentativo come ESTRAZQ.CSV.part"},
     {"Upload FTP: copia .ESTRAZQ.CSV.part.1 non cancellato dal server (DELE "
      ".ESTRAZQ.CSV.part.1: 550 Could not delete .ESTRAZQ.CSV.part.1: Operation not permitted): "
      "da cancellare a mano"},
     {{".ESTRAZQ.CSV.part", kLeftover}, {".ESTRAZQ.CSV.part.1", kTonight}},
     {"copia .ESTRAZQ.CSV.part.1 non cancellato dal server (DELE .ESTRAZQ.CSV.part.1: 550 Could "
      "not delete .ESTRAZQ.CSV.part.1: Operation not permitted): da cancellare a mano"}},
    // The temporary file that cannot be renamed cannot be deleted either:
    // it is named everywhere.
    {"proftpd Limit RNFR RNTO DELE",
     [] {
       return Proftpd({.denied_commands = {"RNFR", "RNTO", "DELE"}});
     },
     false,
     {"Upload FTP di ESTRAZQ.CSV: RNFR .ESTRAZQ.CSV.part: 550 .ESTRAZQ.CSV.part: Operation not "
      "permitted; caricamento diretto come ESTRAZQ.CSV (CAT_FTP_CARICAMENTODIRETTO=1 lo fa "
      "subito)",
      "Upload FTP: file temporaneo .ESTRAZQ.CSV.part non cancellato dal server (DELE "
      ".ESTRAZQ.CSV.part: 550 .ESTRAZQ.CSV.part: Operation not permitted): da cancellare a mano"},
     {"Upload FTP: file temporaneo .ESTRAZQ.CSV.part non cancellato dal server (DELE "
      ".ESTRAZQ.CSV.part: 550 .ESTRAZQ.CSV.part: Operation not permitted): da cancellare a mano"},
     {{".ESTRAZQ.CSV.part", kTonight}},
     {"file temporaneo .ESTRAZQ.CSV.part non cancellato dal server (DELE .ESTRAZQ.CSV.part: 550 "
      ".ESTRAZQ.CSV.part: Operation not permitted): da cancellare a mano"}},
    // CAT_FTP_TLS=2 with the server's certificate.
    {"proftpd TLS 1.3 only",
     [] { return Proftpd({.tls_protocol = "TLSv1.3"}); },
     false,
     {},
     {},
     {},
     {}},
    // The RSA key pinned, which the server does not present first.
    {"proftpd mod_sftp RSA key pinned",
     [] {
       return Proftpd({.sftp_host_keys = {"rsa", "ed25519"}});
     },
     false,
     {},
     {},
     {},
     {}},
};

class UnpackedServersRuns : public ::testing::TestWithParam<Case> {};

TEST_P(UnpackedServersRuns, TheFileReachesItsNameOrTheRunSaysWhy) {
  const Case& c = GetParam();
  Site site = c.start();
  UploadSite& server = *site.server;
  server.PutFile(kFile, kYesterday);
  if (c.leftover) server.PutFile(std::string(".") + kFile + ".part", kLeftover);
  HttpServer http;
  Installation install(BuiltProgram());
  {
    BusinessDb db = install.Business();
    AddSampleData(db);
    db.SetTabX("CAT_USERFTP", UploadSite::kUser);
    db.SetTabX("CAT_PWDFTP", UploadSite::kPassword);
    db.SetTabX("CAT_DIRFTP", UploadSite::kDirectory);
    db.SetTabX("CAT_SCRIPTGIACENZE", http.BaseUrl() + "/import/giacenze.php");
    for (const auto& [key, value] : site.settings) db.SetTabX(key, value);
  }
  RunOptions options;
  options.env = {{"LANG", "C"}};
  options.unset_env = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "EXPORTTOTALE_STATUS_DIR",
                       "EXPORTTOTALE_PUBBLICA_COMUNQUE"};
  const ProcessResult r = RunInstalled(install, {}, options);
  SCOPED_TRACE(Describe(r));

  EXPECT_EQ(r.exit_status, kStatusCompleted);
  EXPECT_EQ(r.out, "");
  const std::string written = ReadFile(install.ExportDir() + kFile);
  ASSERT_FALSE(written.empty());
  const std::string stored = site.converts_line_ends ? WithLfLineEnds(written) : written;
  EXPECT_EQ(server.ReadReceived(kFile), stored);
  std::vector<std::pair<std::string, std::string>> others;
  for (const std::string& name : server.Files())
    if (name != kFile) others.emplace_back(name, server.ReadReceived(name));
  std::vector<std::pair<std::string, std::string>> expected_others = c.others;
  for (auto& [name, bytes] : expected_others)
    if (bytes == kTonight) bytes = stored;
  EXPECT_EQ(others, expected_others);
  EXPECT_EQ(Lines(r.err, "\n"), c.notices);

  const std::vector<std::string> log = RunLogOutcomes(install.ExportDir());
  EXPECT_EQ(log, c.log);

  const std::vector<std::string> history =
      Lines(ReadFile(install.ExportDir() + "exporttotale_runs.jsonl"), "\n");
  ASSERT_EQ(history.size(), 1u);
  const nlohmann::json last = nlohmann::json::parse(history.back());
  ASSERT_EQ(last["files"].size(), 1u) << last.dump();
  EXPECT_EQ(last["files"][0]["uploaded"], true) << last.dump();
  EXPECT_EQ(last["files"][0].value("upload_warnings", std::vector<std::string>{}), c.warnings)
      << last.dump();
  ASSERT_EQ(http.Requests().size(), 1u);
  EXPECT_EQ(http.Requests()[0].path, "/import/giacenze.php");
}

INSTANTIATE_TEST_SUITE_P(Servers, UnpackedServersRuns, ::testing::ValuesIn(kCases),
                         [](const auto& case_info) {
                           std::string name;
                           for (const char ch : std::string(case_info.param.label))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace et::test
