// The uploader against OpenSSH's sshd serving SFTP: the log-ins it offers,
// the host key pinned before anything is sent, and the fallbacks its
// refusals force, with what arrived byte for byte.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/stop_signals.h"
#include "publish/errors.h"
#include "publish/ftp_uploader.h"
#include "support/sshd_server.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace et {
namespace {

using test::SshdServer;
using Method = FtpUploader::UploadMethod;

// SFTP stores bytes as they are: CR LF, a lone LF, bytes above 0x7F.
const std::string kContent = "A001;Caff\xE8;12,50\r\nA002;riga\nspezzata;1\r\n";

FtpSettings SettingsFor(const SshdServer& server) {
  return FtpSettings{.host = "sftp://" + server.HostAndPort(),
                     .user = SshdServer::kUser,
                     .password = SshdServer::kPassword,
                     .host_fingerprint = server.Fingerprint()};
}

// True when any single line of sshd's log contains text as a substring. The log is read anew on
// every call, so a line written later needs another call.
bool LogHas(const SshdServer& server, const std::string& text) {
  const std::vector<std::string> lines = server.LogLines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// SetUp writes kContent into a fresh temporary directory for each test, so every upload starts
// from the same local bytes.
class SftpUploadTest : public testing::Test {
 protected:
  void SetUp() override { test::WriteFile(path_, kContent); }

  test::TempDir local_;
  // path_ is built from local_, so local_ must stay declared above it: members are initialised in
  // declaration order.
  const std::string path_ = local_.File("ESTRAZQ.CSV");
};

// A single server serves all three cases. Each case seeds the previous file and a leftover again,
// so the final Files check proves that this upload removed both.
TEST_F(SftpUploadTest, EachWayToLogInReplacesThePreviousFile) {
  SshdServer server;
  struct Case {
    const char* label;
    std::string key_file;
    std::string password;
    std::string directory;
    std::string accepted;  // sshd's log line
  };
  // The password field carries either the account password or, for the encrypted key, that key's
  // passphrase. An empty key_file means a password log-in. Both a relative and an absolute
  // directory are covered.
  const Case cases[] = {
      {"password, relative directory", "", SshdServer::kPassword, "catalogo",
       "Accepted password for exporttotale-sftp"},
      {"key without passphrase, absolute directory", server.ClientKeyFile(), "", "/catalogo",
       "Accepted publickey for exporttotale-sftp"},
      {"key with its passphrase", server.EncryptedClientKeyFile(), SshdServer::kKeyPassphrase,
       "catalogo", "Accepted publickey for exporttotale-sftp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Old content under the final name, which the upload must replace in full.
    server.PutFile("ESTRAZQ.CSV", "previous\r\n");
    // A killed run's leftover goes first.
    server.PutFile(".ESTRAZQ.CSV.part", "cut sh");
    FtpSettings settings = SettingsFor(server);
    settings.ssh_key = c.key_file;
    settings.password = c.password;
    std::vector<std::string> notices;
    FtpUploader uploader(settings, [&](const std::string& line) { notices.push_back(line); });
    ASSERT_NO_THROW(uploader.Connect());
    // Protection must name the key type and the exact fingerprint the server presented.
    EXPECT_EQ(uploader.Protection(), "SSH, chiave host ssh-ed25519 " + server.Fingerprint());
    ASSERT_NO_THROW(uploader.ChangeDirectory(c.directory));
    std::optional<Method> method;
    ASSERT_NO_THROW(method = uploader.Upload(path_));
    // kHiddenTemporary means the bytes went to a dot-prefixed temporary name first and were then
    // renamed. Only ESTRAZQ.CSV remaining afterwards shows that the leftover was overwritten and
    // that nothing else stayed behind.
    EXPECT_EQ(method, Method::kHiddenTemporary);
    EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), kContent);
    EXPECT_EQ(server.Files(), std::vector<std::string>{"ESTRAZQ.CSV"});
    // The stale .part is replaced without any notice being emitted.
    EXPECT_EQ(notices, std::vector<std::string>{});
    // A successful Connect alone does not show which method logged in. sshd's own "Accepted ..."
    // line does.
    EXPECT_TRUE(LogHas(server, c.accepted));
    // After Disconnect, IsConnected must report false before the next case reuses the server.
    uploader.Disconnect();
    EXPECT_FALSE(uploader.IsConnected());
  }
}

// Options take effect only when the server is constructed, so each case starts its own sshd.
TEST_F(SftpUploadTest, FallbacksForcedByTheServer) {
  struct Case {
    const char* label;
    std::string denied_requests;
    bool root_owned_leftover;
    Method method;
    std::vector<std::string> notice_starts;
    std::vector<std::string> files;  // in the upload folder afterwards
  };
  // Expected outcomes. A root-owned .part that the uploader can neither overwrite nor remove
  // pushes it to kTemporary, and that leftover stays. A server denying rename, posix-rename and
  // remove ends in kDirect with two notices, and the undeletable temporary file stays.
  const Case cases[] = {
      // A leftover that the account may neither remove nor overwrite.
      {"root-owned .ESTRAZQ.CSV.part",
       "",
       true,
       Method::kTemporary,
       {"Upload FTP di ESTRAZQ.CSV: put .ESTRAZQ.CSV.part: "},
       {".ESTRAZQ.CSV.part", "ESTRAZQ.CSV"}},
      // Nothing may be renamed or removed: the file goes under its name,
      // and the temporary one stays.
      {"-P rename,posix-rename,remove",
       "rename,posix-rename,remove",
       false,
       Method::kDirect,
       {"Upload FTP di ESTRAZQ.CSV: rename .ESTRAZQ.CSV.part ESTRAZQ.CSV: ",
        "Upload FTP: file temporaneo .ESTRAZQ.CSV.part non cancellato dal server (rm "},
       {".ESTRAZQ.CSV.part", "ESTRAZQ.CSV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SshdServer::Options options;
    options.denied_requests = c.denied_requests;
    SshdServer server(options);
    server.PutFile("ESTRAZQ.CSV", "previous\r\n");
    // The leftover is owned by root, so the SFTP account cannot overwrite or delete it.
    if (c.root_owned_leftover) server.PutRootOwnedFile(".ESTRAZQ.CSV.part", "old");
    std::vector<std::string> notices;
    FtpUploader uploader(SettingsFor(server),
                         [&](const std::string& line) { notices.push_back(line); });
    ASSERT_NO_THROW(uploader.Connect());
    ASSERT_NO_THROW(uploader.ChangeDirectory(SshdServer::kDirectory));
    std::optional<Method> method;
    ASSERT_NO_THROW(method = uploader.Upload(path_));
    EXPECT_EQ(method, c.method);
    EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), kContent);
    // The counts must match before the prefix loop runs. Otherwise c.notice_starts[i] could index
    // past its end. PrintToString shows every notice when the counts differ.
    ASSERT_EQ(notices.size(), c.notice_starts.size()) << testing::PrintToString(notices);
    for (size_t i = 0; i < notices.size(); ++i)
      EXPECT_EQ(notices[i].rfind(c.notice_starts[i], 0), 0u) << notices[i];
    // Expected names are listed in byte order, where '.' comes before 'E'.
    EXPECT_EQ(server.Files(), c.files);
  }
}

// sshd serves read-only here, so every write is refused and Upload must throw FtpError.
TEST_F(SftpUploadTest, ReadOnlyServerFailsWithTheRefusedCommand) {
  SshdServer::Options read_only;
  read_only.read_only = true;
  SshdServer server(read_only);
  FtpUploader uploader(SettingsFor(server));
  ASSERT_NO_THROW(uploader.Connect());
  ASSERT_NO_THROW(uploader.ChangeDirectory(SshdServer::kDirectory));
  try {
    uploader.Upload(path_);
    // ADD_FAILURE records the failure but lets the connection and file checks below still run.
    ADD_FAILURE() << "the upload passed";
  } catch (const FtpError& e) {
    // The message must start with the put of ESTRAZQ.CSV itself, not of a temporary name.
    EXPECT_EQ(std::string(e.what()).rfind("put ESTRAZQ.CSV: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(uploader.IsConnected()) << "a failed upload ends its connection";
  // No file of any name was left in the folder.
  EXPECT_EQ(server.Files(), std::vector<std::string>{});
}

TEST_F(SftpUploadTest, AMissingDirectoryIsRefused) {
  SshdServer server;
  FtpUploader uploader(SettingsFor(server));
  ASSERT_NO_THROW(uploader.Connect());
  // A directory that does not exist on the server makes ChangeDirectory throw FtpError.
  EXPECT_THROW(uploader.ChangeDirectory("non-esiste"), FtpError);
}

// A stop while the file goes over deletes the temporary file over a fresh
// session, and the previous file stays.
TEST_F(SftpUploadTest, AStopDuringTheTransferDeletesTheTemporaryFile) {
  SshdServer server;
  server.PutFile("ESTRAZQ.CSV", "previous\r\n");
  // Large enough that the transfer is still going when the stop comes.
  const std::string big = local_.File("big/ESTRAZQ.CSV");
  std::filesystem::create_directories(local_.File("big"));
  // 64u << 20 is 67,108,864 bytes of 'x'.
  test::WriteFile(big, std::string(64u << 20, 'x'));
  FtpUploader uploader(SettingsFor(server));
  ASSERT_NO_THROW(uploader.Connect());
  ASSERT_NO_THROW(uploader.ChangeDirectory(SshdServer::kDirectory));
  // The stopper polls every 5 ms until the server-side .part has some bytes, so the stop lands
  // mid-transfer. After 60 s it stops anyway, and the upload then fails with the wrong outcome
  // instead of hanging.
  std::thread stopper([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      std::error_code error;
      // The error_code overload keeps a not-yet-created .part from throwing inside the thread.
      const auto size = std::filesystem::file_size(server.PathOf(".ESTRAZQ.CSV.part"), error);
      if ((!error && size > 0) || std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // As a signal would: the transfer sees the stop within its progress
    // callback.
    RequestStopForTesting(SIGTERM, 0);
    // Any StopRequestedError raised on this thread is caught here. An exception escaping a
    // std::thread function calls std::terminate.
    try {
      ThrowIfStopRequested();
    } catch (const StopRequestedError&) {
    }
  });
  // The upload on the main thread must end with StopRequestedError, not finish.
  EXPECT_THROW(uploader.Upload(big), StopRequestedError);
  stopper.join();
  // Resets the stop request so it does not reach later code.
  ClearStopForTesting();
  // The .part is gone, and the previous file keeps its old bytes.
  EXPECT_EQ(server.Files(), std::vector<std::string>{"ESTRAZQ.CSV"});
  EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), "previous\r\n");
}

// The host key is checked before the log-in: a server presenting another
// key sees neither the user name nor a password or key.
TEST_F(SftpUploadTest, LogInFailuresNameTheirCause) {
  // A fingerprint in the same format that belongs to no key of this server.
  const std::string other = "SHA256:GhRJOB8l5358Zu5g1ya0ZdU0UPm6kWfXZWYGdbDXIlk";
  // Flips the case of ASCII letters only, for example "SHA256:aB" becomes "sha256:Ab". The third
  // case expects that result to be refused, so the fingerprint comparison is case-sensitive.
  const auto swapped_case = [](std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return text;
  };
  struct Case {
    const char* label;
    // The pinned fingerprint and the log-in, from the server of the case.
    std::function<void(const SshdServer&, FtpSettings&)> settings;
    std::function<std::string(const SshdServer&)> message_part;
    // Every case sets a value. The check below tests whether the optional holds a value, so the
    // false cases are verified as well.
    std::optional<bool> authentication_attempted;
  };
  const std::vector<Case> cases = {
      {"no fingerprint", [](const SshdServer&, FtpSettings& s) { s.host_fingerprint = ""; },
       [](const SshdServer& server) {
         return "CAT_SFTP_IMPRONTA mancante: il server presenta la chiave host ssh-ed25519 " +
                server.Fingerprint() + " (";
       },
       false},
      {"another fingerprint",
       [&](const SshdServer&, FtpSettings& s) { s.host_fingerprint = other; },
       [&](const SshdServer& server) {
         return "chiave host diversa da CAT_SFTP_IMPRONTA " + other +
                ": il server presenta la chiave ssh-ed25519 " + server.Fingerprint() +
                ", nessun dato inviato";
       },
       false},
      {"fingerprint in another case",
       [&](const SshdServer& server, FtpSettings& s) {
         s.host_fingerprint = swapped_case(server.Fingerprint());
       },
       [](const SshdServer&) { return std::string("chiave host diversa da CAT_SFTP_IMPRONTA"); },
       false},
      {"wrong password", [](const SshdServer&, FtpSettings& s) { s.password = "sbagliata"; },
       [](const SshdServer&) { return std::string("Authentication failure"); }, true},
      {"key not authorized",
       [](const SshdServer& server, FtpSettings& s) {
         s.ssh_key = server.UnauthorizedKeyFile();
         s.password = "";
       },
       [](const SshdServer& server) {
         return "Authentication failure (CAT_SFTP_CHIAVE " + server.UnauthorizedKeyFile() +
                ": chiave rifiutata dal server per l'utente " + SshdServer::kUser;
       },
       true},
      {"wrong passphrase",
       [](const SshdServer& server, FtpSettings& s) {
         s.ssh_key = server.EncryptedClientKeyFile();
         s.password = "sbagliata";
       },
       [](const SshdServer& server) {
         return "CAT_SFTP_CHIAVE " + server.EncryptedClientKeyFile() +
                ": la chiave non si apre con la passphrase di CAT_PWDFTP (CAT_PWDFTP contiene "
                "la passphrase di CAT_SFTP_CHIAVE";
       },
       false},
      {"passphrase missing",
       [](const SshdServer& server, FtpSettings& s) {
         s.ssh_key = server.EncryptedClientKeyFile();
         s.password = "";
       },
       [](const SshdServer&) {
         return std::string("CAT_PWDFTP contiene la passphrase di CAT_SFTP_CHIAVE");
       },
       false},
      {"missing key file",
       [&](const SshdServer&, FtpSettings& s) { s.ssh_key = local_.File("manca"); },
       [&](const SshdServer&) {
         return "CAT_SFTP_CHIAVE " + local_.File("manca") + ": file della chiave non leggibile";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh sshd per case means AnyAuthenticationAttempted sees only this case's connection. Pin
    // failures and local key failures expect no attempt at all; wrong password and unauthorised
    // key expect one.
    SshdServer server;  // its log holds this case only
    FtpSettings settings = SettingsFor(server);
    c.settings(server, settings);
    FtpUploader uploader(settings);
    try {
      uploader.Connect();
      ADD_FAILURE() << "connected";
    } catch (const FtpError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.message_part(server)), std::string::npos) << message;
      // SettingsFor puts kPassword into every case's settings before the override, and it must
      // appear in no error message.
      EXPECT_EQ(message.find(SshdServer::kPassword), std::string::npos) << message;
    }
    // A failed Connect leaves the uploader disconnected.
    EXPECT_FALSE(uploader.IsConnected());
    if (c.authentication_attempted) {
      EXPECT_EQ(server.AnyAuthenticationAttempted(), *c.authentication_attempted);
    }
  }
}

// A server with an Ed25519 and an RSA host key presents one per connection;
// a pin of either works, and a pin of neither names both.
TEST_F(SftpUploadTest, APinOfAnyOfTheServersHostKeysWorks) {
  // This sshd holds both an Ed25519 and an RSA host key.
  SshdServer server(SshdServer::Options{.rsa_host_key = true});
  const std::string other = "SHA256:GhRJOB8l5358Zu5g1ya0ZdU0UPm6kWfXZWYGdbDXIlk";
  // In the messages the Ed25519 key is listed before the RSA key.
  const std::string both =
      "ssh-ed25519 " + server.Fingerprint() + ", ssh-rsa " + server.RsaFingerprint();
  struct Case {
    const char* label;
    std::string pin;
    std::string protection;  // empty: the connection fails
    std::string message_part;
  };
  // The server is shared across cases, and AnyAuthenticationAttempted checks its whole log. The
  // refusals must therefore run before any successful log-in.
  const Case cases[] = {
      // The failures first: the server's log then holds no log-in yet.
      {"neither key pinned", other, "",
       "chiave host diversa da CAT_SFTP_IMPRONTA " + other + ": il server presenta le chiavi " +
           both + ", nessun dato inviato"},
      {"nothing pinned", "", "",
       "CAT_SFTP_IMPRONTA mancante: il server presenta le chiavi host " + both + " ("},
      {"RSA key pinned", server.RsaFingerprint(),
       "SSH, chiave host ssh-rsa " + server.RsaFingerprint(), ""},
      {"Ed25519 key pinned", server.Fingerprint(),
       "SSH, chiave host ssh-ed25519 " + server.Fingerprint(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FtpSettings settings = SettingsFor(server);
    settings.host_fingerprint = c.pin;
    FtpUploader uploader(settings);
    if (c.protection.empty()) {
      try {
        uploader.Connect();
        ADD_FAILURE() << "connected";
      } catch (const FtpError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        // A pin mismatch is reported as not transient.
        EXPECT_FALSE(e.Transient());
      }
      EXPECT_FALSE(server.AnyAuthenticationAttempted());
      continue;
    }
    ASSERT_NO_THROW(uploader.Connect());
    EXPECT_EQ(uploader.Protection(), c.protection);
    // Each successful case seeds the previous file again so the replacement can be checked.
    server.PutFile("ESTRAZQ.CSV", "previous\r\n");
    ASSERT_NO_THROW(uploader.ChangeDirectory(SshdServer::kDirectory));
    ASSERT_NO_THROW(uploader.Upload(path_));
    EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), kContent);
    EXPECT_EQ(server.Files(), std::vector<std::string>{"ESTRAZQ.CSV"});
  }
}

}  // namespace
}  // namespace et
