// The uploader against vsftpd as web hosts configure it: the fallbacks its
// refusals force, on one connection, with what arrived byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/stop_signals.h"
#include "publish/errors.h"
#include "publish/ftp_uploader.h"
#include "publish/publisher.h"
#include "runs/fixed_clock.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/vsftpd_server.h"

namespace et {
namespace {

using test::VsftpdServer;
using Method = FtpUploader::UploadMethod;

// vsftpd is expected to store these bytes unchanged, including CR LF, a lone LF and 0xE8.
const std::string kContent = "A001;Caff\xE8;12,50\r\nA002;riga\nspezzata;1\r\n";

TEST(VsftpdUpload, FallbacksForcedByTheServer) {
  // Suffix of the notice emitted when a refused rename switches the upload to direct.
  const std::string kToDirect =
      "; caricamento diretto come ESTRAZQ.CSV (CAT_FTP_CARICAMENTODIRETTO=1 lo fa subito)";
  struct Case {
    const char* label;
    VsftpdServer::Options options;
    Method method;
    std::vector<std::string> notices;
    std::vector<std::string> files;  // in the upload folder afterwards
  };
  // The refusals stack up in sequence. A refused dot-file STOR retries as ESTRAZQ.CSV.part, a
  // refused RNFR switches to a direct upload, and a refused DELE leaves the temporary file behind,
  // named in a notice.
  const Case cases[] = {
      {"plain", {}, Method::kHiddenTemporary, {}, {"ESTRAZQ.CSV"}},
      {"deny_file={.*}",
       {.deny_dot_files = true},
       Method::kTemporary,
       {"Upload FTP di ESTRAZQ.CSV: STOR .ESTRAZQ.CSV.part: 550 Permission denied.; nuovo "
        "tentativo come ESTRAZQ.CSV.part"},
       {"ESTRAZQ.CSV"}},
      // The server lets nothing delete the temporary file.
      {"cmds_denied=RNFR,RNTO,DELE",
       {.deny_rename_delete = true},
       Method::kDirect,
       {"Upload FTP di ESTRAZQ.CSV: RNFR .ESTRAZQ.CSV.part: 550 Permission denied." + kToDirect,
        "Upload FTP: file temporaneo .ESTRAZQ.CSV.part non cancellato dal server (DELE "
        ".ESTRAZQ.CSV.part: 550 Permission denied.): da cancellare a mano"},
       {".ESTRAZQ.CSV.part", "ESTRAZQ.CSV"}},
      {"deny_file={.*} and cmds_denied=RNFR,RNTO,DELE",
       {.deny_dot_files = true, .deny_rename_delete = true},
       Method::kDirect,
       {"Upload FTP di ESTRAZQ.CSV: STOR .ESTRAZQ.CSV.part: 550 Permission denied.; nuovo "
        "tentativo come ESTRAZQ.CSV.part",
        "Upload FTP di ESTRAZQ.CSV: RNFR ESTRAZQ.CSV.part: 550 Permission denied." + kToDirect,
        "Upload FTP: file temporaneo ESTRAZQ.CSV.part non cancellato dal server (DELE "
        "ESTRAZQ.CSV.part: 550 Permission denied.): da cancellare a mano"},
       {"ESTRAZQ.CSV", "ESTRAZQ.CSV.part"}},
  };
  test::TempDir local;
  const std::string path = local.File("ESTRAZQ.CSV");
  test::WriteFile(path, kContent);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    VsftpdServer server(c.options);
    server.PutFile("ESTRAZQ.CSV", "previous\r\n");
    std::vector<std::string> notices;
    FtpUploader uploader(FtpSettings{.host = server.HostAndPort(),
                                     .user = VsftpdServer::kUser,
                                     .password = VsftpdServer::kPassword},
                         [&](const std::string& line) { notices.push_back(line); });
    ASSERT_NO_THROW(uploader.Connect());
    ASSERT_NO_THROW(uploader.ChangeDirectory(VsftpdServer::kDirectory));
    std::optional<Method> method;
    ASSERT_NO_THROW(method = uploader.Upload(path));
    EXPECT_EQ(method, c.method);
    EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), kContent);
    // The notices are compared whole, including the server's 550 reply text.
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(server.Files(), c.files);
    const auto commands = server.Commands();
    // Exactly one USER command shows that every fallback reused the first connection.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& s) { return s.rfind("USER ", 0) == 0; }),
              1)
        << "one connection";
  }
}

// The previous file's session ends on the server a moment after its QUIT;
// until then the next file's connection is refused with 421, a transient
// reply that the retry policy tries again.
TEST(VsftpdUpload, OneConnectionPerAddressLetsEveryFileOfARunIn) {
  // max_per_ip = 1 refuses a second connection from the same address while the previous session is
  // still ending.
  VsftpdServer server(VsftpdServer::Options{.deny_dot_files = true, .max_per_ip = 1});
  test::TempDir local;
  test::TempDir exports;
  const test::FixedClock clock(2026, 12, 11, 2, 0, 0);
  const RegionalSettings regional = RegionalSettings::Italian();
  const RunLog log(exports.Path(), clock, regional);
  // Ten attempts with a 200 ms pause between them give the server time to end the previous
  // session. The pause is waited through PauseUnlessStopped.
  RetryPolicy policy;
  policy.attempts = 10;
  policy.pauses = {std::chrono::milliseconds(200)};
  policy.wait = PauseUnlessStopped;
  Publisher publisher(FtpSettings{.host = server.HostAndPort(),
                                  .user = VsftpdServer::kUser,
                                  .password = VsftpdServer::kPassword,
                                  .directory = VsftpdServer::kDirectory},
                      log, 0, policy);
  for (const char* name : {"listini.csv", "clienti.csv", "promo.csv"}) {
    SCOPED_TRACE(name);
    // Each file's content ends with its own name, so a file stored under the wrong name would not
    // match.
    test::WriteFile(local.File(name), kContent + name);
    // Retry messages go to standard error. Capturing them keeps the output quiet, and each capture
    // must be ended by GetCapturedStderr.
    testing::internal::CaptureStderr();
    const UploadResult result = publisher.Upload(local.File(name));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result.uploaded) << result.error;
    EXPECT_EQ(server.ReadReceived(name), kContent + name);
  }
  // All three files arrived, listed in byte order.
  EXPECT_EQ(server.Files(), (std::vector<std::string>{"clienti.csv", "listini.csv", "promo.csv"}));
}

}  // namespace
}  // namespace et
