// The history of the runs: one JSON line per run, read back as it was
// written, kept to its length, replaced atomically and without credentials.
#include "status/run_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/error.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"

namespace et {
namespace {

namespace fs = std::filesystem;

RunRecord StockRun(int n, RecordedOutcome outcome = RecordedOutcome::kCompleted) {
  RunRecord r;
  r.run = kStockRunName;
  r.start = WallTime(std::chrono::seconds(1765332000 + n * 86400));
  r.end = r.start + std::chrono::milliseconds(12345);
  r.outcome = outcome;
  r.exit_status = outcome == RecordedOutcome::kCompleted ? 232 : 233;
  if (outcome != RecordedOutcome::kCompleted) r.message = "errore " + std::to_string(n);
  FileRecord& f = r.File("ESTRAZQ.CSV");
  f.lines = 60000 + n;
  f.bytes = 1200000;
  f.uploaded = outcome == RecordedOutcome::kCompleted;
  if (!f.uploaded) f.upload_error = "Upload FTP non riuscito";
  f.upload_attempts = 1 + n % 3;
  r.triggers.push_back({"CAT_SCRIPTGIACENZE", f.uploaded, f.uploaded ? "" : "HTTP/1.1 500"});
  r.pings.push_back({"start", true, ""});
  r.pings.push_back({f.uploaded ? "success" : "fail", false, "timeout"});
  return r;
}

std::vector<std::string> HistoryLines(const test::TempDir& dir) {
  std::vector<std::string> lines;
  const std::string text = test::ReadFile(dir.File(kRunHistoryFileName));
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

void ExpectSameRun(const RunRecord& a, const RunRecord& b) {
  EXPECT_EQ(a.run, b.run);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(a.end - a.start),
            std::chrono::duration_cast<std::chrono::milliseconds>(b.end - b.start));
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.exit_status, b.exit_status);
  EXPECT_EQ(a.message, b.message);
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    EXPECT_EQ(a.files[i].name, b.files[i].name);
    EXPECT_EQ(a.files[i].lines, b.files[i].lines);
    EXPECT_EQ(a.files[i].bytes, b.files[i].bytes);
    EXPECT_EQ(a.files[i].uploaded, b.files[i].uploaded);
    EXPECT_EQ(a.files[i].upload_error, b.files[i].upload_error);
    EXPECT_EQ(a.files[i].upload_attempts, b.files[i].upload_attempts);
  }
  ASSERT_EQ(a.triggers.size(), b.triggers.size());
  for (std::size_t i = 0; i < a.triggers.size(); ++i) {
    EXPECT_EQ(a.triggers[i].key, b.triggers[i].key);
    EXPECT_EQ(a.triggers[i].ok, b.triggers[i].ok);
    EXPECT_EQ(a.triggers[i].error, b.triggers[i].error);
  }
  ASSERT_EQ(a.pings.size(), b.pings.size());
  for (std::size_t i = 0; i < a.pings.size(); ++i) {
    EXPECT_EQ(a.pings[i].ping, b.pings[i].ping);
    EXPECT_EQ(a.pings[i].ok, b.pings[i].ok);
    EXPECT_EQ(a.pings[i].error, b.pings[i].error);
  }
}

TEST(RunHistory, ALineHoldsTheWholeRunAndReadsBackAsWritten) {
  const test::ScopedTimeZone rome("Europe/Rome");
  const RunRecord record = StockRun(3, RecordedOutcome::kFailed);
  const std::string line = RunRecordToJson(record);
  EXPECT_EQ(line.find('\n'), std::string::npos);

  const nlohmann::json json = nlohmann::json::parse(line);
  EXPECT_EQ(json.at("start"), "2025-12-13T03:00:00+01:00");
  EXPECT_EQ(json.at("end"), "2025-12-13T03:00:12+01:00");
  EXPECT_EQ(json.at("run"), "giacenze");
  EXPECT_EQ(json.at("outcome"), "failed");
  EXPECT_EQ(json.at("exit_status"), 233);
  EXPECT_EQ(json.at("message"), "errore 3");
  EXPECT_EQ(json.at("files").at(0).at("name"), "ESTRAZQ.CSV");
  EXPECT_EQ(json.at("files").at(0).at("lines"), 60003);
  EXPECT_EQ(json.at("files").at(0).at("uploaded"), false);
  EXPECT_EQ(json.at("files").at(0).at("upload_error"), "Upload FTP non riuscito");
  EXPECT_EQ(json.at("triggers").at(0).at("key"), "CAT_SCRIPTGIACENZE");
  EXPECT_EQ(json.at("triggers").at(0).at("ok"), false);

  const std::optional<RunRecord> back = RunRecordFromJson(line);
  ASSERT_TRUE(back);
  ExpectSameRun(*back, record);
}

TEST(RunHistory, LinesThatAreNoRunAreCountedAndSkipped) {
  for (const char* line : {"", "{", "[]", "{\"run\":\"giacenze\"}",
                           "{\"start\":\"ieri\",\"end\":\"oggi\",\"run\":\"giacenze\","
                           "\"outcome\":\"completed\",\"exit_status\":232}",
                           "{\"start\":\"2026-12-10T02:00:00+01:00\",\"end\":\"2026-12-10T02:00:"
                           "01+01:00\",\"run\":\"giacenze\",\"outcome\":\"finita\",\"exit_"
                           "status\":232}"}) {
    EXPECT_FALSE(RunRecordFromJson(line)) << line;
  }
  test::TempDir dir;
  AppendRunHistory(dir.Path(), StockRun(1));
  test::WriteFile(dir.File(kRunHistoryFileName),
                  test::ReadFile(dir.File(kRunHistoryFileName)) + "riga rovinata\n");
  AppendRunHistory(dir.Path(), StockRun(2));
  const RunHistory history = ReadRunHistory(dir.Path());
  ASSERT_EQ(history.runs.size(), 2u);
  EXPECT_EQ(history.unreadable_lines, 1u);
  ExpectSameRun(history.runs[0], StockRun(1));
  ExpectSameRun(history.runs[1], StockRun(2));
}

// A line far too long for a record (50 MB of garbage) is skipped as it is
// read, never kept whole, and the next append drops it; a FIFO at the
// history's name is refused instead of waited on.
TEST(RunHistory, ALineTooLongForARecordIsSkippedAndDropped) {
  test::TempDir dir;
  AppendRunHistory(dir.Path(), StockRun(1));
  const std::string path = dir.File(kRunHistoryFileName);
  test::WriteFile(path, test::ReadFile(path) + std::string(50 * 1024 * 1024, 'x') + "\n");
  AppendRunHistory(dir.Path(), StockRun(2));
  EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
  const RunHistory history = ReadRunHistory(dir.Path());
  ASSERT_EQ(history.runs.size(), 2u);
  EXPECT_EQ(history.unreadable_lines, 0u);
  ExpectSameRun(history.runs[1], StockRun(2));

  test::WriteFile(path, test::ReadFile(path) + std::string(20 * 1024, 'y'));  // no line end
  EXPECT_EQ(ReadRunHistory(dir.Path()).unreadable_lines, 1u);

  test::TempDir fifo_dir;
  ASSERT_EQ(::mkfifo(fifo_dir.File(kRunHistoryFileName).c_str(), 0600), 0);
  EXPECT_THROW(ReadRunHistory(fifo_dir.Path()), IoError);
  EXPECT_THROW(AppendRunHistory(fifo_dir.Path(), StockRun(3)), IoError);
}

TEST(RunHistory, KeepsOnlyTheNewestRuns) {
  test::TempDir dir;
  for (int n = 0; n < 7; ++n) AppendRunHistory(dir.Path(), StockRun(n), 3);
  const RunHistory history = ReadRunHistory(dir.Path());
  ASSERT_EQ(history.runs.size(), 3u);
  for (int i = 0; i < 3; ++i)
    ExpectSameRun(history.runs[static_cast<std::size_t>(i)], StockRun(4 + i));
}

TEST(RunHistory, TheDefaultLengthIsAThousandRuns) {
  test::TempDir dir;
  std::string text;
  for (int n = 0; n < 1000; ++n) text += RunRecordToJson(StockRun(n)) + "\n";
  test::WriteFile(dir.File(kRunHistoryFileName), text);
  AppendRunHistory(dir.Path(), StockRun(1000));
  const std::vector<std::string> lines = HistoryLines(dir);
  ASSERT_EQ(lines.size(), 1000u);
  ExpectSameRun(*RunRecordFromJson(lines.front()), StockRun(1));
  ExpectSameRun(*RunRecordFromJson(lines.back()), StockRun(1000));
}

TEST(RunHistory, RunsEndingTogetherLoseNoLine) {
  test::TempDir dir;
  std::vector<std::thread> writers;
  for (int w = 0; w < 6; ++w) {
    writers.emplace_back([&dir, w] {
      for (int n = 0; n < 8; ++n) AppendRunHistory(dir.Path(), StockRun(w * 100 + n));
    });
  }
  for (std::thread& t : writers) t.join();
  const RunHistory history = ReadRunHistory(dir.Path());
  EXPECT_EQ(history.runs.size(), 48u);
  EXPECT_EQ(history.unreadable_lines, 0u);
  // Neither the lock file nor a temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{kRunHistoryFileName});
}

TEST(RunHistory, NoUrlCredentialsReachTheFile) {
  test::TempDir dir;
  RunRecord r = StockRun(1, RecordedOutcome::kFailed);
  r.message = "Could not connect to https://catalogo:Segreta99@www.example.com/import/";
  r.files[0].upload_error = "ftp://utente:Segreta99@ftp.example.com/ refused";
  r.triggers[0].error = "http://a:Segreta99@h:8080/x?y=1 failed";
  r.pings[1].error = "https://:Segreta99@hc.example.com/ping/abc";
  AppendRunHistory(dir.Path(), r);
  const std::string text = test::ReadFile(dir.File(kRunHistoryFileName));
  EXPECT_EQ(text.find("Segreta99"), std::string::npos) << text;
  EXPECT_NE(text.find("https://www.example.com/import/"), std::string::npos) << text;
  EXPECT_NE(text.find("http://h:8080/x?y=1 failed"), std::string::npos) << text;
}

TEST(RunHistory, BytesThatAreNotUtf8DoNotLoseTheRun) {
  test::TempDir dir;
  RunRecord r = StockRun(1, RecordedOutcome::kHalted);
  r.message = "citt\xE0 non valida";  // Windows-1252, as an engine message may come
  AppendRunHistory(dir.Path(), r);
  const RunHistory history = ReadRunHistory(dir.Path());
  ASSERT_EQ(history.runs.size(), 1u);
  EXPECT_EQ(history.runs[0].message.rfind("citt", 0), 0u);
}

TEST(RunHistory, AMissingHistoryIsEmpty) {
  test::TempDir dir;
  const RunHistory history = ReadRunHistory(dir.Path());
  EXPECT_TRUE(history.runs.empty());
  EXPECT_EQ(history.unreadable_lines, 0u);
}

}  // namespace
}  // namespace et
