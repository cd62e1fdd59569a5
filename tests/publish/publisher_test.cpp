// The publisher's retry policy against real servers that fail on purpose:
// pyftpdlib answering transient or permanent replies the first times,
// dropping a connection in the middle of a transfer, or not listening at
// all; the HTTP server answering 503 or 429 with Retry-After. The pauses are
// recorded instead of waited.
#include "publish/publisher.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/stop_signals.h"
#include "publish/errors.h"
#include "runs/fixed_clock.h"
#include "support/servers.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace et {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::FtpServer;

// Lines of standard error that begin with prefix.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class PublisherTest : public testing::Test {
 protected:
  // The policy of CAT_FTP_TENTATIVI = attempts, its pauses recorded.
  RetryPolicy Policy(int attempts) {
    RetryPolicy policy;
    policy.attempts = attempts;
    policy.wait = [this](milliseconds pause) { pauses_.push_back(pause); };
    return policy;
  }

  std::string Local(const std::string& name, const std::string& bytes) {
    const std::string path = local_.File(name);
    test::WriteFile(path, bytes);
    return path;
  }

  std::string RunLogText() const { return test::ReadFile(log_.Path()); }

  test::TempDir local_;
  test::TempDir exports_;
  test::FixedClock clock_{2026, 12, 11, 2, 0, 0};
  RegionalSettings regional_ = RegionalSettings::Italian();
  RunLog log_{exports_.Path(), clock_, regional_};
  std::vector<milliseconds> pauses_;
};

TEST_F(PublisherTest, TransientFailuresAreTriedAgainAndPermanentOnesAreNot) {
  const std::string content(5000, 'x');
  struct Case {
    const char* label;
    FtpServer::Options options;
    int attempts;  // CAT_FTP_TENTATIVI
    bool uploaded;
    int tries;
    // The start of the run log's line; empty: none.
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"421 greeting twice", {.failures = {"GREETING:421:2"}}, 3, true, 3, ""},
      {"421 to USER twice", {.failures = {"USER:421:2"}}, 3, true, 3, ""},
      {"425 to STOR", {.failures = {"STOR:425:1"}}, 3, true, 2, ""},
      {"426 to STOR", {.failures = {"STOR:426:1"}}, 3, true, 2, ""},
      {"450 to STOR", {.failures = {"STOR:450:1"}}, 3, true, 2, ""},
      {"451 to STOR", {.failures = {"STOR:451:1"}}, 3, true, 2, ""},
      {"452 to STOR", {.failures = {"STOR:452:1"}}, 3, true, 2, ""},
      {"421 to RNFR", {.failures = {"RNFR:421:1"}}, 3, true, 2, ""},
      {"connection dropped during the transfer",
       {.drop_connection_once_after = 1000},
       3,
       true,
       2,
       ""},
      {"421 more often than the tries",
       {.failures = {"STOR:421:3"}},
       3,
       false,
       3,
       "Esito upload ftp = Upload FTP non riuscito:\rSTOR .ESTRAZQ.CSV.part: 421 "},
      {"one try only",
       {.failures = {"USER:421:1"}},
       1,
       false,
       1,
       "Esito upload ftp = Connessione FTP non riuscita:\r421 Service not available"},
      {"530 is permanent",
       {.failures = {"USER:530:1"}},
       3,
       false,
       1,
       "Esito upload ftp = Connessione FTP non riuscita:\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pauses_.clear();
    FtpServer server(c.options);
    server.PutFile("ESTRAZQ.CSV", "previous\r\n");
    Publisher publisher(FtpSettings{.host = server.HostAndPort(),
                                    .user = FtpServer::kUser,
                                    .password = FtpServer::kPassword},
                        log_, 0, Policy(c.attempts));
    const std::string before = RunLogText();
    testing::internal::CaptureStderr();
    const UploadResult result = publisher.Upload(Local("ESTRAZQ.CSV", content));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.uploaded, c.uploaded) << result.error;
    EXPECT_EQ(result.attempts, c.tries);
    EXPECT_EQ(server.ReadReceived("ESTRAZQ.CSV"), c.uploaded ? content : "previous\r\n");
    // One line per retry, with the pause that follows.
    const std::vector<std::string> retries = LinesStarting(err, "Upload FTP di ESTRAZQ.CSV: tent");
    ASSERT_EQ(retries.size(), static_cast<size_t>(c.tries - 1)) << err;
    const std::vector<std::string> pauses_said = {"nuovo tentativo tra 5 s",
                                                  "nuovo tentativo tra 30 s"};
    for (size_t i = 0; i < retries.size(); ++i) {
      EXPECT_TRUE(retries[i].starts_with("Upload FTP di ESTRAZQ.CSV: tentativo " +
                                         std::to_string(i + 1) + " di " +
                                         std::to_string(c.attempts) + " non riuscito: "))
          << retries[i];
      EXPECT_TRUE(retries[i].ends_with(pauses_said[i])) << retries[i];
    }
    std::vector<milliseconds> expected_pauses = {seconds(5), seconds(30)};
    expected_pauses.resize(retries.size());
    EXPECT_EQ(pauses_, expected_pauses);
    // Only the last failure is logged.
    const std::string logged = RunLogText().substr(before.size());
    if (c.logged.empty()) {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
      EXPECT_EQ(logged.find("Esito upload ftp", logged.find("Esito") + 1), std::string::npos);
    }
    // Every try connected afresh; none left a temporary file behind.
    EXPECT_FALSE(server.HasFile(".ESTRAZQ.CSV.part"));
  }
}

TEST_F(PublisherTest, RefusedConnectionIsTriedAsOftenAsAllowed) {
  Publisher publisher(
      FtpSettings{
          .host = "127.0.0.1:" + std::to_string(test::ClosedPort()), .user = "u", .password = "p"},
      log_, 0, Policy(4));
  testing::internal::CaptureStderr();
  const UploadResult result = publisher.Upload(Local("ESTRAZQ.CSV", "1\r\n"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result.uploaded);
  EXPECT_EQ(result.attempts, 4);
  // The last pause repeats.
  EXPECT_EQ(pauses_, (std::vector<milliseconds>{seconds(5), seconds(30), seconds(60)}));
  EXPECT_EQ(LinesStarting(err, "Upload FTP di ESTRAZQ.CSV: tentativo ").size(), 3u) << err;
  EXPECT_NE(err.find("nuovo tentativo tra 1 min"), std::string::npos) << err;
}

TEST_F(PublisherTest, AStopDuringThePauseEndsTheUploadAtOnce) {
  FtpServer server(FtpServer::Options{.failures = {"STOR:421:1"}});
  RetryPolicy policy;
  policy.pauses = {std::chrono::hours(1)};
  // The stop arrives once the pause has begun.
  policy.wait = [](milliseconds pause) {
    RequestStopForTesting(SIGTERM, 0);
    PauseUnlessStopped(pause);
  };
  Publisher publisher(
      FtpSettings{
          .host = server.HostAndPort(), .user = FtpServer::kUser, .password = FtpServer::kPassword},
      log_, 0, policy);
  testing::internal::CaptureStderr();
  EXPECT_THROW(publisher.Upload(Local("ESTRAZQ.CSV", "1\r\n")), StopRequestedError);
  testing::internal::GetCapturedStderr();
  ClearStopForTesting();
  EXPECT_FALSE(server.HasFile("ESTRAZQ.CSV"));
}

TEST_F(PublisherTest, TriggerIsTriedAgainOnlyWhenNoRequestReachedTheServerOrItSaidWhen) {
  test::HttpServer http;
  struct Case {
    const char* label;
    std::string url;  // after the base URL; empty: a closed port
    bool ok;
    size_t requests;
    std::vector<milliseconds> pauses;
  };
  const std::vector<Case> cases = {
      {"503 with Retry-After 0", "/busy/503/1/0/a.php", true, 2, {milliseconds(0)}},
      {"429 with Retry-After 7, twice", "/busy/429/2/7/b.php", true, 3, {seconds(7), seconds(7)}},
      {"503 with Retry-After 61", "/busy/503/1/61/c.php", false, 1, {}},
      {"503 without Retry-After", "/busy/503/1/-/d.php", false, 1, {}},
      {"500 with Retry-After 1", "/busy/500/1/1/e.php", false, 1, {}},
      {"503 more often than the tries",
       "/busy/503/3/0/f.php",
       false,
       3,
       {milliseconds(0), milliseconds(0)}},
      {"connection refused", "", false, 0, {seconds(5), seconds(30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pauses_.clear();
    const size_t before = http.Requests().size();
    Publisher publisher(FtpSettings{}, log_, 0, Policy(3));
    const std::string url = c.url.empty()
                                ? "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x"
                                : http.BaseUrl() + c.url;
    testing::internal::CaptureStderr();
    std::optional<std::string> failure;
    try {
      publisher.RequestTrigger(url);
    } catch (const Error& e) {
      failure = std::string(e.TypeName()) + ": " + e.what();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(!failure, c.ok) << failure.value_or("");
    EXPECT_EQ(http.Requests().size() - before, c.requests);
    EXPECT_EQ(pauses_, c.pauses);
    EXPECT_EQ(LinesStarting(err, "Richiesta dello script: tentativo ").size(), c.pauses.size())
        << err;
  }
}

TEST_F(PublisherTest, TriggerThatReachedTheServerIsNotTriedAgain) {
  // The script may be running: a time-out after the request was sent.
  test::HttpServer http;
  Publisher publisher(FtpSettings{}, log_, 1, Policy(3));
  EXPECT_THROW(publisher.RequestTrigger(http.BaseUrl() + "/silent/importa.php"), NetworkError);
  EXPECT_EQ(http.Requests().size(), 1u);
  EXPECT_EQ(pauses_, std::vector<milliseconds>{});
}

}  // namespace
}  // namespace et
