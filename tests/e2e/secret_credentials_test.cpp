// Secrets outside the business database: the FTP password given to a run as
// a systemd credential ($CREDENTIALS_DIRECTORY, as LoadCredential= makes it)
// or moved into the installation's store by "exporttotale-admin credential",
// and what check says of each source. Both programs run as subprocesses on
// one installation, against the suite's FTP and HTTP servers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/servers.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "tests/e2e/e2e.h"

namespace et::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWrongPassword = "sbagliata-in-tabx";
constexpr const char* kTabxWarning =
    "CAT_PWDFTP = *** (TABX: leggibile da chi apre il database gestionale) ... ATTENZIONE: "
    "spostarla in una credenziale con exporttotale-admin credential CAT_PWDFTP";
constexpr const char* kCredentialLine = "CAT_PWDFTP = *** (credenziale) ... ok";

bool RunsAsRootWithSystemdCreds() {
  return ::geteuid() == 0 &&
         (fs::exists("/usr/bin/systemd-creds") || fs::exists("/bin/systemd-creds"));
}

class SecretCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = std::make_unique<Installation>(BuiltProgram());
    BusinessDb db = install_->Business();
    SetStockRunSettings(db, ftp_, http_);
  }

  // The shared TABX value of `key`, "" for none.
  std::string TabX(const std::string& key) const {
    return install_->Business().QueryText(
        "SELECT COALESCE(MAX(TESTO), '') FROM TABX WHERE NOME = '" + key + "' AND UTENTE IS NULL");
  }

  std::string Store() const { return install_->BinDir() + "credentials/"; }

  // A program of the build on the installation; `env` on top of the C locale.
  ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {},
                    std::optional<std::string> input = std::nullopt) {
    RunOptions options;
    options.env = std::move(env);
    options.env["LANG"] = "C";
    options.env["EXPORTTOTALE_DIR"] = install_->BinDir();
    options.unset_env = {"LC_ALL", "CREDENTIALS_DIRECTORY"};
    if (options.env.count("CREDENTIALS_DIRECTORY")) options.unset_env = {"LC_ALL"};
    options.stdin_bytes = std::move(input);
    options.cwd = install_->Root();
    return RunProcess(program, args, options);
  }
  ProcessResult StockRun(std::map<std::string, std::string> env = {}) {
    return Run(BuiltProgram(), {}, std::move(env));
  }
  ProcessResult Admin(const std::vector<std::string>& args,
                      std::map<std::string, std::string> env = {},
                      std::optional<std::string> input = std::nullopt) {
    return Run(BuiltAdmin(), args, std::move(env), std::move(input));
  }

  // The text of every file of the installation but the databases and the
  // credential store, which is the secret's own place.
  std::string WrittenFiles() const {
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(install_->Root())) {
      const std::string path = entry.path().string();
      if (entry.is_regular_file() && entry.path().extension() != ".fdb" &&
          path.rfind(Store(), 0) != 0) {
        text += ReadFile(path);
      }
    }
    return text;
  }

  FtpServer ftp_;
  HttpServer http_;
  std::unique_ptr<Installation> install_;
};

TEST_F(SecretCredentialsTest, RunLogsInWithTheCredentialOverAWrongTabxValue) {
  install_->SetTabX("CAT_PWDFTP", kWrongPassword);
  TempDir service;  // what systemd makes of the units' LoadCredentialEncrypted= of the store
  // Both names a service may get: a drop-in's LoadCredential=CAT_PWDFTP:...,
  // and the units' load of the store.
  std::size_t triggers = 0;
  for (const std::string name : {"CAT_PWDFTP", "exporttotale_CAT_PWDFTP"}) {
    SCOPED_TRACE(name);
    fs::remove_all(service.Path());
    fs::create_directories(service.Path());
    WriteFile(service.File(name), std::string(FtpServer::kPassword) + "\n");
    const ProcessResult r = StockRun({{"CREDENTIALS_DIRECTORY", service.Path()}});
    ASSERT_EQ(r.exit_status, kStatusCompleted) << Describe(r);
    EXPECT_EQ(ftp_.ReadReceived("catalogo/ESTRAZQ.CSV"),
              ReadFile(install_->ExportDir() + "ESTRAZQ.CSV"));
    EXPECT_EQ(http_.Requests().size(), ++triggers);
    // Neither the status, the history, the run log nor the export holds it.
    EXPECT_EQ(WrittenFiles().find(FtpServer::kPassword), std::string::npos);
    EXPECT_EQ(r.out.find(FtpServer::kPassword), std::string::npos);
    EXPECT_EQ(r.err.find(FtpServer::kPassword), std::string::npos);
  }
  // Without the credential the table's wrong value is what the run has: its
  // log-in is refused and logged.
  const std::string log = install_->ExportDir() + "logQuorvandelix.txt";
  ASSERT_FALSE(fs::exists(log));
  const ProcessResult r = StockRun();
  EXPECT_TRUE(fs::exists(log) && !ReadFile(log).empty()) << Describe(r);
}

TEST_F(SecretCredentialsTest, UnreadableCredentialHaltsWithItsName) {
  TempDir service;
  // A credential there that is no readable file: a directory, and a link
  // that leads nowhere but to itself.
  fs::create_directories(service.File("CAT_PWDFTP"));
  fs::create_symlink("ISC_PASSWORD", service.File("ISC_PASSWORD"));
  for (const std::string name : {"CAT_PWDFTP", "ISC_PASSWORD"}) {
    SCOPED_TRACE(name);
    TempDir only;
    fs::rename(service.File(name), only.File(name));
    const ProcessResult r = StockRun({{"CREDENTIALS_DIRECTORY", only.Path()}});
    EXPECT_EQ(r.exit_status, kStatusNotCompleted) << Describe(r);
    EXPECT_NE(r.err.find("Credenziale " + name + " non leggibile (" + only.File(name)),
              std::string::npos)
        << Describe(r);
    EXPECT_FALSE(fs::exists(ftp_.Root() + "/catalogo/ESTRAZQ.CSV"));
    EXPECT_TRUE(http_.Requests().empty());
  }
}

TEST_F(SecretCredentialsTest, CredentialCommandMovesTheSecretAndTheRunUsesIt) {
  struct Case {
    std::string name;
    bool encrypted;  // systemd-creds on PATH
    std::optional<std::string> input;
    std::string expected_value;
  };
  const std::vector<Case> cases = {
      {"plain, the value of TABX", false, std::nullopt, FtpServer::kPassword},
      {"plain, from standard input", false, std::string(FtpServer::kPassword) + "\n",
       FtpServer::kPassword},
      {"encrypted with systemd-creds", true, std::nullopt, FtpServer::kPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.encrypted && !RunsAsRootWithSystemdCreds()) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root and systemd-creds\n";
      continue;
    }
    fs::remove_all(Store());
    fs::remove(ftp_.Root() + "/catalogo/ESTRAZQ.CSV");
    // With standard input the table's value is no secret to keep.
    install_->SetTabX("CAT_PWDFTP", c.input ? kWrongPassword : FtpServer::kPassword);
    // Without systemd-creds on PATH the store holds the value itself.
    std::map<std::string, std::string> env;
    if (!c.encrypted) env["PATH"] = "/nonexistent";

    const ProcessResult moved = Admin({"credential", "CAT_PWDFTP"}, env, c.input);
    ASSERT_EQ(moved.exit_status, 0) << Describe(moved);
    const std::string file = Store() + "CAT_PWDFTP";
    EXPECT_EQ(moved.out, "Credenziale CAT_PWDFTP scritta in " + file +
                             (c.encrypted ? " (cifrata con systemd-creds)"
                                          : " (in chiaro: systemd-creds non disponibile)") +
                             "; CAT_PWDFTP svuotata in TABX\n");
    EXPECT_EQ(moved.out.find(c.expected_value), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    const std::string stored = ReadFile(file);
    if (c.encrypted) {
      EXPECT_EQ(stored.find(c.expected_value), std::string::npos);
    } else {
      EXPECT_EQ(stored, c.expected_value);
    }
    EXPECT_EQ(TabX("CAT_PWDFTP"), "");

    // A run by hand reads the store as its service would.
    const ProcessResult run = StockRun(env);
    EXPECT_EQ(run.exit_status, kStatusCompleted) << Describe(run);
    EXPECT_TRUE(fs::exists(ftp_.Root() + "/catalogo/ESTRAZQ.CSV"));
    EXPECT_EQ(WrittenFiles().find(c.expected_value), std::string::npos);

    // And check names the source, never the value.
    const ProcessResult check = Admin({"check", "--senza-upload"}, env);
    EXPECT_EQ(check.exit_status, 0) << Describe(check);
    EXPECT_NE(check.out.find(std::string(kCredentialLine) + "\n"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find(c.expected_value), std::string::npos);
  }
}

TEST_F(SecretCredentialsTest, CheckSaysWhereEachSecretComesFrom) {
  const std::string web = http_.BaseUrl().substr(std::string("http://").size());
  const std::string script = "http://web:url-s3greta@" + web + "/import/giacenze.php";
  const std::string masked = "http://***@" + web + "/import/giacenze.php";
  install_->SetTabX("CAT_SCRIPTGIACENZE", script);
  const ProcessResult from_table = Admin({"check", "--senza-upload"});
  EXPECT_EQ(from_table.exit_status, 0) << Describe(from_table);
  EXPECT_NE(from_table.out.find(std::string(kTabxWarning) + "\n"), std::string::npos)
      << from_table.out;
  EXPECT_NE(from_table.out.find("CAT_SCRIPTGIACENZE = " + masked +
                                " (TABX: leggibile da chi apre il database gestionale) ... "
                                "ATTENZIONE: spostarla in una credenziale con "
                                "exporttotale-admin credential CAT_SCRIPTGIACENZE\n"),
            std::string::npos)
      << from_table.out;
  // A server without a password in it is no secret.
  EXPECT_NE(from_table.out.find("CAT_HOSTFTP = " + ftp_.HostAndPort() + " ... ok\n"),
            std::string::npos)
      << from_table.out;

  // The units' names for the store's files; the table keeps a wrong
  // password and a URL without one.
  TempDir service;
  WriteFile(service.File("exporttotale_CAT_PWDFTP"), FtpServer::kPassword);
  WriteFile(service.File("exporttotale_CAT_SCRIPTGIACENZE"), script);
  install_->SetTabX("CAT_PWDFTP", kWrongPassword);
  install_->SetTabX("CAT_SCRIPTGIACENZE", http_.BaseUrl() + "/altro.php");
  const ProcessResult from_credentials =
      Admin({"check"}, {{"CREDENTIALS_DIRECTORY", service.Path()}});
  EXPECT_EQ(from_credentials.exit_status, 0) << Describe(from_credentials);
  EXPECT_NE(from_credentials.out.find(std::string(kCredentialLine) + "\n"), std::string::npos)
      << from_credentials.out;
  EXPECT_NE(from_credentials.out.find("CAT_SCRIPTGIACENZE = " + masked + " (credenziale) ... ok\n"),
            std::string::npos)
      << from_credentials.out;
  for (const ProcessResult* r : {&from_table, &from_credentials}) {
    for (const std::string secret : {"s3greta", FtpServer::kPassword, kWrongPassword}) {
      EXPECT_EQ(r->out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(r->err.find(secret), std::string::npos) << secret;
    }
  }
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(SecretCredentialsTest, CredentialRefusesKeysThatAreNoSecretAndEmptyValues) {
  install_->SetTabX("CAT_PWDFTP", "");
  const ProcessResult not_secret = Admin({"credential", "CAT_DIRFTP"});
  EXPECT_EQ(not_secret.exit_status, 2) << Describe(not_secret);
  EXPECT_NE(not_secret.err.find("CAT_DIRFTP non è una chiave segreta"), std::string::npos)
      << not_secret.err;
  EXPECT_EQ(TabX("CAT_DIRFTP"), "catalogo");

  const ProcessResult empty = Admin({"credential", "CAT_PWDFTP"}, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(empty.exit_status, 1) << Describe(empty);
  EXPECT_NE(empty.err.find("Nessun valore per CAT_PWDFTP"), std::string::npos) << empty.err;
  EXPECT_FALSE(fs::exists(Store() + "CAT_PWDFTP"));
}

}  // namespace
}  // namespace et::test
