// The uploader against pure-ftpd and proftpd as they come in Debian, run
// from their unpacked packages, on the configurations hosts use every day:
// what arrived byte for byte and what is left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "publish/ftp_uploader.h"
#include "support/proftpd_server.h"
#include "support/pureftpd_server.h"
#include "support/temp_dir.h"

namespace et {
namespace {

using test::ProftpdServer;
using test::PureFtpdServer;
using test::UploadSite;
using Method = FtpUploader::UploadMethod;

// Both servers turn CR LF into LF on an ASCII upload.
const std::string kContent = "A001;Caff\xE8;12,50\r\nA002;riga;1\r\n";
// kContent with each CR LF turned into LF. The 0xE8 byte is kept.
const std::string kStored = "A001;Caff\xE8;12,50\nA002;riga;1\n";

// The method stays empty when anything throws, and error holds that exception's message.
struct Outcome {
  std::optional<Method> method;
  std::string error;
};

// Runs Connect, ChangeDirectory and Upload in that order. Any std::exception becomes the Outcome's
// error text, so an EXPECT can report it instead of the test aborting.
Outcome UploadTo(const FtpSettings& settings, const std::string& path) {
  FtpUploader uploader(settings);
  Outcome outcome;
  try {
    uploader.Connect();
    uploader.ChangeDirectory(UploadSite::kDirectory);
    outcome.method = uploader.Upload(path);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

// SetUp writes kContent to a fresh local file for every test.
class UnpackedServersUpload : public testing::Test {
 protected:
  void SetUp() override { test::WriteFile(path_, kContent); }

  test::TempDir local_;
  const std::string path_ = local_.File("ESTRAZQ.CSV");
};

// pure-ftpd with its defaults accepts the hidden temporary name. With -x it refuses dot files, so
// the upload falls back to kTemporary.
TEST_F(UnpackedServersUpload, PureFtpdReplacesThePreviousFile) {
  struct Case {
    const char* label;
    PureFtpdServer::Options options;
    Method method;
  };
  const Case cases[] = {
      {"defaults", {}, Method::kHiddenTemporary},
      {"-x", {.deny_dot_files = true}, Method::kTemporary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PureFtpdServer server(c.options);
    server.PutFile("ESTRAZQ.CSV", "previous\n");
    const Outcome outcome = UploadTo({.host = server.HostAndPort(),
                                      .user = UploadSite::kUser,
                                      .password = UploadSite::kPassword},
                                     path_);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.method, c.method);
    EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), kStored);
    EXPECT_EQ(server.Files(), std::vector<std::string>{"ESTRAZQ.CSV"});
    // back() on an empty vector is undefined, so emptiness is asserted first.
    ASSERT_FALSE(server.Uploads().empty());
    // The last upload the server recorded is the temporary name of the method used. This shows the
    // final name was reached by a rename, not by a second transfer.
    EXPECT_EQ(server.Uploads().back().name,
              std::string(UploadSite::kDirectory) + "/" +
                  FtpUploader::TemporaryName(c.method, "ESTRAZQ.CSV"));
  }
}

TEST_F(UnpackedServersUpload, ProftpdOverFtpFtpsAndSftp) {
  // Three servers are started once: plain FTP, FTPS requiring TLSv1.2, and SFTP with only an
  // Ed25519 host key.
  ProftpdServer ftp;
  ProftpdServer ftps(ProftpdServer::Options{.tls_protocol = "TLSv1.2"});
  ProftpdServer sftp(ProftpdServer::Options{.sftp_host_keys = {"ed25519"}});
  struct Case {
    const char* label;
    // A reference to one of the servers above. They are declared earlier in the same scope, so
    // they outlive cases.
    const ProftpdServer& server;
    FtpSettings settings;
    std::string first_command;  // of the extended log
  };
  // tls = 2 means TLS is required and the certificate is verified, with the server's own
  // certificate file supplied.
  const Case cases[] = {
      {"FTP", ftp, {.host = ftp.HostAndPort()}, "USER exporttotale-ftp"},
      {"FTPS, TLSv1.2 required",
       ftps,
       {.host = ftps.HostAndPort(), .tls = 2, .certificate = ftps.CertificateFile()},
       "AUTH TLS"},
      {"SFTP, host key pinned",
       sftp,
       {.host = "sftp://" + sftp.HostAndPort(), .host_fingerprint = sftp.Fingerprint("ed25519")},
       "KEXINIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.server.PutFile("ESTRAZQ.CSV", "previous\n");
    FtpSettings settings = c.settings;
    settings.user = UploadSite::kUser;
    settings.password = UploadSite::kPassword;
    const Outcome outcome = UploadTo(settings, path_);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.method, Method::kHiddenTemporary);
    EXPECT_EQ(c.server.Files(), std::vector<std::string>{"ESTRAZQ.CSV"});
    const std::string received = c.server.ReadReceived("ESTRAZQ.CSV");
    // FTP and FTPS store LF endings, while SFTP stores the bytes unchanged, so either form is
    // accepted.
    EXPECT_TRUE(received == kStored || received == kContent) << received;
    const auto commands = c.server.Commands();
    ASSERT_FALSE(commands.empty());
    // The first logged command shows which protocol was actually spoken: USER for plain FTP, AUTH
    // TLS before any log-in for FTPS, KEXINIT of the key exchange for SFTP.
    EXPECT_EQ(commands.front().substr(0, c.first_command.size()), c.first_command);
  }
}

// A second night's file of the same size as the first (or of another), on servers that
// rename on collision (-r), refuse renames (-G) or deletions (-K), or deny
// RNFR, RNTO and DELE: it reaches its name, or the upload fails, and every
// copy it made is deleted or named.
TEST_F(UnpackedServersUpload, SecondNightOnServersThatRenameOnCollisionOrKeepFiles) {
  // Same length as kStored, so comparing sizes alone cannot tell yesterday's file from the new
  // one.
  const std::string kYesterday = "A001;Vecch;99,99\nA002;riga;1\n";  // as long as kStored
  ASSERT_EQ(kYesterday.size(), kStored.size());
  struct Case {
    const char* label;
    PureFtpdServer::Options pure;  // used unless proftpd_denied is set
    std::vector<std::string> proftpd_denied;
    bool direct;
    std::vector<std::pair<std::string, std::string>> before;  // files on the server
    std::string error;                                        // empty: uploaded
    std::optional<Method> method;
    std::vector<std::pair<std::string, std::string>> after;  // every file, with its bytes
    std::vector<std::string> left_on_server;
  };
  const std::string kLeftover = "resto di un'esecuzione interrotta\n";
  // With -r the server stores an upload onto an existing name under another name, -G refuses
  // renames, and -K refuses deletions. For example, with -r -K and a leftover .part, the new
  // upload lands as .ESTRAZQ.CSV.part.1, still reaches ESTRAZQ.CSV, and .part.1 must be reported
  // as left.
  const Case cases[] = {
      {"pure-ftpd -r",
       {.autorename = true},
       {},
       false,
       {{"ESTRAZQ.CSV", kYesterday}},
       "",
       Method::kHiddenTemporary,
       {{"ESTRAZQ.CSV", kStored}},
       {}},
      {"pure-ftpd -r -G",
       {.autorename = true, .no_rename = true},
       {},
       false,
       {{"ESTRAZQ.CSV", kYesterday}},
       "",
       Method::kDirect,
       {{"ESTRAZQ.CSV", kStored}},
       {}},
      // Yesterday's file of another size: SIZE of the name tells its size,
      // not the new file's.
      {"pure-ftpd -r -G, yesterday's file longer",
       {.autorename = true, .no_rename = true},
       {},
       false,
       {{"ESTRAZQ.CSV", kYesterday + kYesterday}},
       "",
       Method::kDirect,
       {{"ESTRAZQ.CSV", kStored}},
       {}},
      {"pure-ftpd -r, CAT_FTP_CARICAMENTODIRETTO=1, yesterday's file longer",
       {.autorename = true},
       {},
       true,
       {{"ESTRAZQ.CSV", kYesterday + kYesterday}},
       "",
       Method::kDirect,
       {{"ESTRAZQ.CSV", kStored}},
       {}},
      {"pure-ftpd -r, CAT_FTP_CARICAMENTODIRETTO=1",
       {.autorename = true},
       {},
       true,
       {{"ESTRAZQ.CSV", kYesterday}},
       "",
       Method::kDirect,
       {{"ESTRAZQ.CSV", kStored}},
       {}},
      {"pure-ftpd -r -K, a leftover .ESTRAZQ.CSV.part",
       {.autorename = true, .keep_all_files = true},
       {},
       false,
       {{".ESTRAZQ.CSV.part", kLeftover}},
       "",
       Method::kTemporary,
       {{".ESTRAZQ.CSV.part", kLeftover},
        {".ESTRAZQ.CSV.part.1", kStored},
        {"ESTRAZQ.CSV", kStored}},
       {".ESTRAZQ.CSV.part.1"}},
      // A rename still replaces a file there.
      {"pure-ftpd -r -K, yesterday's file",
       {.autorename = true, .keep_all_files = true},
       {},
       false,
       {{"ESTRAZQ.CSV", kYesterday}},
       "",
       Method::kHiddenTemporary,
       {{"ESTRAZQ.CSV", kStored}},
       {}},
      {"proftpd <Limit RNFR RNTO DELE>",
       {},
       {"RNFR", "RNTO", "DELE"},
       false,
       {{"ESTRAZQ.CSV", kYesterday}},
       "",
       Method::kDirect,
       {{".ESTRAZQ.CSV.part", kStored}, {"ESTRAZQ.CSV", kStored}},
       {".ESTRAZQ.CSV.part"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Held through the UploadSite base, so one loop body drives either server. host is read before
    // the unique_ptr is moved.
    std::unique_ptr<UploadSite> site;
    std::string host;
    if (c.proftpd_denied.empty()) {
      auto server = std::make_unique<PureFtpdServer>(c.pure);
      host = server->HostAndPort();
      site = std::move(server);
    } else {
      auto server = std::make_unique<ProftpdServer>(
          ProftpdServer::Options{.denied_commands = c.proftpd_denied});
      host = server->HostAndPort();
      site = std::move(server);
    }
    // Seeds the files the case expects to find on the server before the upload.
    for (const auto& [name, bytes] : c.before) site->PutFile(name, bytes);
    std::vector<std::string> notices;
    FtpUploader uploader(FtpSettings{.host = host,
                                     .user = UploadSite::kUser,
                                     .password = UploadSite::kPassword,
                                     .direct_upload = c.direct},
                         [&](const std::string& line) { notices.push_back(line); });
    std::optional<Method> method;
    std::string error;
    try {
      uploader.Connect();
      uploader.ChangeDirectory(UploadSite::kDirectory);
      method = uploader.Upload(path_);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(method, c.method);
    std::vector<std::pair<std::string, std::string>> after;
    // Pairs every remaining name with its bytes, so a stray copy or wrong content fails a single
    // comparison.
    for (const std::string& name : site->Files())
      after.emplace_back(name, site->ReadReceived(name));
    EXPECT_EQ(after, c.after);
    // LeftOnServer must list exactly the copies the uploader could not delete.
    EXPECT_EQ(uploader.LeftOnServer(), c.left_on_server);
    for (const std::string& name : c.left_on_server) {
      // Each copy left behind must also be named in a notice containing " <name> non cancellato
      // dal server".
      const bool named = std::any_of(notices.begin(), notices.end(), [&](const std::string& line) {
        return line.find(" " + name + " non cancellato dal server") != std::string::npos;
      });
      EXPECT_TRUE(named) << name << " is not named on standard error";
    }
  }
}

}  // namespace
}  // namespace et
