// The uploader against pure-ftpd and proftpd as they come in Debian, run
// from their unpacked packages, on the configurations hosts use every day:
// what arrived byte for byte and what is left beside it.
#include <gtest/gtest.h>

#include <optional>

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
const std::string kStored = "A001;Caff\xE8;12,50\nA002;riga;1\n";

struct Outcome {
  std::optional<Method> method;
  std::string error;
};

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

class UnpackedServersUpload : public testing::Test {
 protected:
  void SetUp() override { test::WriteFile(path_, kContent); }

  test::TempDir local_;
  const std::string path_ = local_.File("ESTRAZQ.CSV");
};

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
    ASSERT_FALSE(server.Uploads().empty());
    EXPECT_EQ(server.Uploads().back().name,
              std::string(UploadSite::kDirectory) + "/" +
                  FtpUploader::TemporaryName(c.method, "ESTRAZQ.CSV"));
  }
}

TEST_F(UnpackedServersUpload, ProftpdOverFtpFtpsAndSftp) {
  ProftpdServer ftp;
  ProftpdServer ftps(ProftpdServer::Options{.tls_protocol = "TLSv1.2"});
  ProftpdServer sftp(ProftpdServer::Options{.sftp_host_keys = {"ed25519"}});
  struct Case {
    const char* label;
    const ProftpdServer& server;
    FtpSettings settings;
    std::string first_command;  // of the extended log
  };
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
    EXPECT_TRUE(received == kStored || received == kContent) << received;
    const auto commands = c.server.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().substr(0, c.first_command.size()), c.first_command);
  }
}

}  // namespace
}  // namespace et
