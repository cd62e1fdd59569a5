// The uploader against proftpd from its unpacked Debian packages where the
// defaults of older clients fail: mod_tls speaking TLS 1.3 only, and
// mod_sftp holding an RSA and an Ed25519 host key, of which it presents the
// Ed25519 one unless asked for the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "publish/errors.h"
#include "publish/ftp_uploader.h"
#include "support/proftpd_server.h"
#include "support/temp_dir.h"

namespace et {
namespace {

using test::ProftpdServer;
using test::UploadSite;

const std::string kContent = "A001;Caff\xE8;12,50\r\nA002;riga;1\r\n";

class ProftpdTls13AndHostKeys : public testing::Test {
 protected:
  void SetUp() override { test::WriteFile(path_, kContent); }

  test::TempDir local_;
  const std::string path_ = local_.File("ESTRAZQ.CSV");
};

TEST_F(ProftpdTls13AndHostKeys, TlsOneThreeOnlyReceivesTheFileWithTlsRequired) {
  struct Case {
    const char* protocols;  // TLSProtocol
    const char* used;
  };
  for (const Case& c : {Case{"TLSv1.3", "TLSv1.3, "}, Case{"TLSv1.2 TLSv1.3", "TLSv1.2, "}}) {
    SCOPED_TRACE(c.protocols);
    ProftpdServer server(ProftpdServer::Options{.tls_protocol = c.protocols});
    server.PutFile("ESTRAZQ.CSV", "previous\n");
    FtpUploader uploader(FtpSettings{.host = server.HostAndPort(),
                                     .user = UploadSite::kUser,
                                     .password = UploadSite::kPassword,
                                     .tls = 2,
                                     .certificate = server.CertificateFile()});
    ASSERT_NO_THROW(uploader.Connect());
    // TLS 1.2 where the server speaks it, else 1.3, as check shows it.
    EXPECT_TRUE(uploader.Protection().starts_with(c.used)) << uploader.Protection();
    ASSERT_NO_THROW(uploader.ChangeDirectory(UploadSite::kDirectory));
    ASSERT_NO_THROW(uploader.Upload(path_));
    // proftpd turns CR LF into LF on an ASCII upload.
    EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), "A001;Caff\xE8;12,50\nA002;riga;1\n");
    EXPECT_EQ(server.Files(), std::vector<std::string>{"ESTRAZQ.CSV"});
    // Nothing went in clear; the refused handshake sent nothing else.
    const std::vector<std::string> commands = server.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_TRUE(commands.front().starts_with("AUTH TLS")) << commands.front();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& command) { return command.starts_with("PASS"); }),
              1);
  }
}

TEST_F(ProftpdTls13AndHostKeys, APinOfEitherHostKeyOfModSftpWorks) {
  ProftpdServer server(ProftpdServer::Options{.sftp_host_keys = {"rsa", "ed25519"}});
  const std::string rsa = server.Fingerprint("rsa");
  const std::string ed25519 = server.Fingerprint("ed25519");
  const std::string other = "SHA256:GhRJOB8l5358Zu5g1ya0ZdU0UPm6kWfXZWYGdbDXIlk";
  struct Case {
    const char* label;
    std::string pin;
    std::string protection;  // empty: the connection fails
    std::string message_part;
  };
  const Case cases[] = {
      {"RSA key pinned", rsa, "SSH, chiave host ssh-rsa " + rsa, ""},
      {"Ed25519 key pinned", ed25519, "SSH, chiave host ssh-ed25519 " + ed25519, ""},
      {"neither pinned", other, "",
       "chiave host diversa da CAT_SFTP_IMPRONTA " + other + ": il server presenta le chiavi "},
      {"nothing pinned", "", "", "CAT_SFTP_IMPRONTA mancante: il server presenta le chiavi host "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    server.PutFile("ESTRAZQ.CSV", "previous\n");
    FtpUploader uploader(FtpSettings{.host = "sftp://" + server.HostAndPort(),
                                     .user = UploadSite::kUser,
                                     .password = UploadSite::kPassword,
                                     .host_fingerprint = c.pin});
    if (c.protection.empty()) {
      try {
        uploader.Connect();
        ADD_FAILURE() << "connected";
      } catch (const FtpError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
        // Every key the server holds, by type and fingerprint.
        EXPECT_NE(message.find("ssh-ed25519 " + ed25519), std::string::npos) << message;
        EXPECT_NE(message.find("ssh-rsa " + rsa), std::string::npos) << message;
      }
      EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), "previous\n");
      continue;
    }
    ASSERT_NO_THROW(uploader.Connect());
    EXPECT_EQ(uploader.Protection(), c.protection);
    ASSERT_NO_THROW(uploader.ChangeDirectory(UploadSite::kDirectory));
    ASSERT_NO_THROW(uploader.Upload(path_));
    EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), kContent);
    EXPECT_EQ(server.Files(), std::vector<std::string>{"ESTRAZQ.CSV"});
  }
}

}  // namespace
}  // namespace et
